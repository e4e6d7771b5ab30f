#pragma once
// The base class of an effect: its capability answers, the registration and
// defaults of its parameters, its names, the output area a request needs and
// its render pipelines. Not a QObject.
#include <QString>

#include "filter/base/FilterParameters.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

template <typename T>
class RenderPipeline;

class Filter
{
public:
    Filter() = default;
    Filter(Filter const&) = delete;
    Filter& operator=(Filter const&) = delete;
    virtual ~Filter();

    // Capability answers; constant, may be asked from any thread.
    virtual bool Draws_Outside() const { return false; }
    virtual bool Requires_Explicit_Selection() const { return false; }
    virtual bool Requires_Shape() const { return true; }
    virtual bool Support_AutoSelecting() const { return false; }
    virtual bool Supports_CMYK() const { return true; }
    virtual bool Supports_Grayscale() const { return true; }
    virtual bool PreviewChannelPorts() const { return true; }
    virtual int MethodToDivideThreadBlocks() { return 0; }
    // Whether a render needs an input image before its first frame, and over
    // which area; the framework needs none and leaves area unchanged.
    virtual bool Require_PreRenderFrame_Input_Image(bool preview, FilterParameters const& parameters,
                                                    FilterParameters const& previous, IntRect& area) const
    {
        return false;
    }
    virtual bool Supports_Scripting() const { return true; }
    // 3: the preview zooms to fit each new image.
    virtual int GetPreviewStartHint() const { return 3; }
    // 0: the output cannot go to a new layer.
    virtual int GetOutputLayerSupport() const { return 0; }
    virtual bool OutputIntensityEnabled() const { return false; }
    // Minimum width and height of a selection; (0, 0) means no minimum.
    virtual Vector2<int> GetMinimumSelectionSize() const { return Vector2<int>(0, 0); }

    // The framework's defaults; an override calls this first.
    virtual void InitializeParameters(FilterParameters& parameters);
    // The area that must be rendered to answer request; the framework's is
    // the request itself.
    virtual void OutputAreaDesired(IntRect const& request, FilterParameters const& parameters, IntRect& out);

    // 7-bit text that identifies the effect to hosts.
    virtual const char* GetFilterUniqueString() const = 0;
    // Registers the effect's own keys, then calls RegisterFrameworkParameterTypes().
    virtual void RegisterParameterTypes() = 0;
    // The effect's folder name for settings.
    virtual QString GetInternalFilterName() const = 0;
    // The pipelines are owned by the filter and live as long as it.
    virtual RenderPipeline<unsigned char>* Get8BitRenderPipeline() = 0;
    virtual RenderPipeline<unsigned short>* Get16BitRenderPipeline() = 0;
    // Reads the text of a setting of the earlier release (or of this one)
    // into map, over the defaults of InitializeParameters; appends a line to
    // errors for every problem. False when the text cannot be read whole;
    // map is then of no use.
    virtual bool UpdateSetting(QString const& settingText, FilterParametersMap& map, QString& errors);
    // The folder of the earlier release's user settings.
    virtual QString GetPreviousUserSettingPath() = 0;
    // The dialog shows the in-preview region tools when true.
    virtual bool HasInPreviewControls() { return false; }

    // Registers the framework's keys in ParameterTypeRegistry::single: 'NLnl'
    // (and then 'Intn') only with new-layer support, then the setting keys.
    void RegisterFrameworkParameterTypes();

    // The parameters of the last final render that finished successfully.
    FilterParametersMap lastRenderParameters;
    // The filter index the filter was made for.
    int filterIndex = 0;
};
