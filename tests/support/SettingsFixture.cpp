/*
 * Puts a small test filter behind a GeneralFilter and gives it two fresh settings folders. The
 * constructor empties the folders, installs the filter factory and makes the host before it
 * creates the filter object, which is handed that host and index 0. The destructor deletes the
 * filter before it takes the factory out. WriteSetting works on the disk alone: it fills a
 * parameter map and saves it as a setting file, with the amount under the same key that
 * CurrentAmount reads from the live filter.
 */
#include "SettingsFixture.h"

#include <stdexcept>

#include <QDir>
#include <QVariantMap>

#include "FakeHostAdapter.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/XMLSettingWriter.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

class SettingsTestFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "Morvane Settings Test"; }
    void RegisterParameterTypes() override
    {
        ParameterTypeRegistry::single.AddParameter(SettingsFixture::amountKey, QMetaType::Int,
                                                   QStringLiteral("Test Amount"));
        RegisterFrameworkParameterTypes();
    }
    void InitializeParameters(FilterParameters& p) override
    {
        // The base class sets its parameters first and the amount goes on top. A new filter thus
        // starts at 50, while WriteSetting defaults to 0, so a test can tell an applied setting
        // from the start value.
        Filter::InitializeParameters(p);
        p.SetParameter(SettingsFixture::amountKey, 50);
    }
    QString GetInternalFilterName() const override { return QStringLiteral("Vorlen"); }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }
};

QString ProductSubfolder()
{
    return QStringLiteral("/Morvane/Vorlen 2");
}

void MakeEmpty(QString const& path)
{
    // mkpath also creates missing parents, so this works when the product folder does not exist
    // yet.
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot make a settings folder");
}

} // namespace

SettingsFixture::SettingsFixture()
{
    MakeEmpty(FactoryFolder());
    MakeEmpty(UserFolder());
    GeneralFilter::SetFilterFactory([](int index) -> boost::shared_ptr<::Filter> {
        if (index != 0)
            throw std::runtime_error("unknown filter");
        return boost::shared_ptr<::Filter>(new SettingsTestFilter);
    });
    host = std::make_unique<FakeHostAdapter>(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1,
                                             IntRect(0, 0, 8, 8));
    filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
    if (!filter)
        throw std::runtime_error("cannot create the filter object");
}

SettingsFixture::~SettingsFixture()
{
    // The host is a member, destroyed only after this body has run, so it is still alive while the
    // filter is deleted.
    DeleteGeneralFilter(filter);
    GeneralFilter::SetFilterFactory(nullptr);
}

QString SettingsFixture::FactoryFolder()
{
    return BaseGraphicsApplication::Instance()->GetCommonApplicationDataPath() + ProductSubfolder() +
           QStringLiteral("/Vorlen");
}

QString SettingsFixture::UserFolder()
{
    return BaseGraphicsApplication::Instance()->GetUserApplicationDataPath() + ProductSubfolder() +
           QStringLiteral("/Vorlen");
}

void SettingsFixture::RemoveFactoryFolder()
{
    QDir(BaseGraphicsApplication::Instance()->GetCommonApplicationDataPath() + ProductSubfolder())
        .removeRecursively();
}

QString SettingsFixture::WriteSetting(QString const& folder, QString const& fileName, QString const& name,
                                      QString const& category, QString const& description, int amount)
{
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::SettingName, name);
    map.SetParameter(ParameterKeys::SettingCategory, category);
    map.SetParameter(ParameterKeys::SettingDescription, description);
    // Each text is stored twice, plain and in a map from locale name to text, with the same string
    // in both.
    map.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
    map.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), category}});
    map.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), description}});
    map.SetParameter(amountKey, amount);
    const QString path = folder + u'/' + fileName;
    // The second name matches GetInternalFilterName of the test filter.
    XMLSettingWriter writer(SettingFileIdentity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")});
    if (!writer.WriteSettingsToFile(path, map))
        throw std::runtime_error("cannot write a setting file");
    return path;
}

int SettingsFixture::CurrentAmount() const
{
    return filter->currentParameters.GetParameter<int>(amountKey);
}
