#pragma once
// The object through which a host drives the engine: created with
// CreateGeneralFilter, used through IGeneralFilter, destroyed only with
// DeleteGeneralFilter (the interface has no virtual destructor). Exactly one
// exists at a time; pGenFilter points at it.
#include <cstdint>
#include <functional>

#include <boost/shared_ptr.hpp>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "filter/base/FilterParameters.h"
#include "filter/base/MVResult.h"
#include "image/pixels/PixelBuffer.h"
#include "image/geometry/Vector2.h"

class Filter;
class IHostAdapter;
class QDialog;
class QWidget;

class IGeneralFilter
{
public:
    virtual MVResult RunUserInterface() = 0;
    virtual MVResult Render() = 0;
    virtual MVResult UseTheseParameters(FilterParametersMap const& parameters) = 0;
    virtual MVResult GetCurrentParameters(FilterParametersMap& parameters) = 0;
    virtual QString GetFilterName() = 0;
    virtual QString GetFilterUniqueIdentifier() = 0;
    virtual QString GetFactorySettingsFolderPath() = 0;
    virtual QString GetUserSettingsFolderPath() = 0;
    virtual bool DrawsOutside() = 0;
    virtual bool SupportsAutoSelecting() = 0;
    virtual bool SupportsCMYK() = 0;
    virtual bool SupportsGrayscale() = 0;
    // Minimum width and height; (0, 0) means no minimum.
    virtual Vector2<int> GetMinimumSelectionSize() = 0;
    virtual bool RequiresShape() = 0;
    virtual bool RequiresExplicitSelection() = 0;
    virtual int32_t GetOutputLayerSupport() const = 0;

protected:
    ~IGeneralFilter() = default;
};

// Null when construction fails (nothing is left behind); never throws.
IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int filterIndex);
// Does nothing for null or for an object that is not a GeneralFilter.
void DeleteGeneralFilter(IGeneralFilter* filter);

class GeneralFilter : public QObject, public IGeneralFilter
{
    Q_OBJECT

public:
    // The filter library sits below the product's filter and dialog, so the
    // product installs how they are made (the host deliverables at start-up,
    // tests with their own). The filter factory only constructs; CreateFilter
    // sets the index and registers the parameter types. The dialog factory
    // constructs the dialog with its parent; the initialiser runs its Init().
    using FilterFactory = std::function<boost::shared_ptr<Filter>(int filterIndex)>;
    using FilterDialogFactory = std::function<boost::shared_ptr<QDialog>(QWidget* parent, int filterIndex)>;
    using FilterDialogInitializer = std::function<void(QDialog& dialog)>;
    // The final render of the host's image; MVProcess::ProcessImage unless
    // another is installed (null restores it).
    using RenderFunction = std::function<MVResult(IHostAdapter* host, GeneralFilter* filter)>;

    static void SetFilterFactory(FilterFactory factory);
    static void SetFilterDialogFactory(FilterDialogFactory factory, FilterDialogInitializer initializer);
    static void SetRenderFunction(RenderFunction render);
    // Whether a dialog factory is installed (a host without one cannot show
    // the filter's user interface).
    static bool FilterDialogFactoryInstalled();

    // Throws when construction fails; use CreateGeneralFilter.
    GeneralFilter(IHostAdapter* host, int filterIndex);
    ~GeneralFilter() override;

    MVResult RunUserInterface() override;
    MVResult Render() override;
    MVResult UseTheseParameters(FilterParametersMap const& parameters) override;
    MVResult GetCurrentParameters(FilterParametersMap& parameters) override;
    QString GetFilterName() override;
    QString GetFilterUniqueIdentifier() override;
    QString GetFactorySettingsFolderPath() override;
    QString GetUserSettingsFolderPath() override;
    bool DrawsOutside() override;
    bool SupportsAutoSelecting() override;
    bool SupportsCMYK() override;
    bool SupportsGrayscale() override;
    Vector2<int> GetMinimumSelectionSize() override;
    bool RequiresShape() override;
    bool RequiresExplicitSelection() override;
    int32_t GetOutputLayerSupport() const override;

    // "Morvane/" and the product folder name.
    QString GetProductSubpath() const;

    // The filter for the index, its parameter types registered.
    static boost::shared_ptr<Filter> CreateFilter(int filterIndex);
    static boost::shared_ptr<QDialog> CreateFilterDialog(QWidget* parent, int filterIndex);

    // The map form of a text in which every field of every entry (key, Qt
    // type name, value text) is joined by " -=- ".
    static QVariantMap MapFromText(QString const& text);

    boost::shared_ptr<Filter> filter;
    FilterParametersMap currentParameters;
    IHostAdapter* host = nullptr;

signals:
    void newSettingLoaded();

private:
    // The setting file a four-entry map names, or -1 with work untouched.
    MVResult LoadNamedSetting(FilterParametersMap const& given, FilterParametersMap& work);
};

// The one filter object, null while none exists.
extern GeneralFilter* pGenFilter;

// The colour hook of the filter object: the host adapter's ConvertColor;
// leaves out unchanged while no filter object exists.
void GeneralFilterConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out);
