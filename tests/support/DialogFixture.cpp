/*
 * Sets up a filter object with two parameters of its own and, on request, a dialog on top of it,
 * for tests that control time and screens themselves. The constructor resets the settings and both
 * setting folders and then creates the filter; Open builds the dialog and Close removes it while
 * the filter object stays. The redraw timer is replaced by hooks into the fixture, so a timeout
 * comes from Tick and not from real waiting. WriteSetting puts setting files into a folder for the
 * dialog to find.
 */
#include "DialogFixture.h"

#include <stdexcept>

#include <QDir>
#include <QSettings>
#include <QTest>
#include <QVariantMap>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/XMLSettingWriter.h"
#include "support/TestSupport.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/SliderControl.h"

namespace DialogTest {

void DialogTestFilter::RegisterParameterTypes()
{
    ParameterTypeRegistry::single.AddParameter(amountKey, QMetaType::Int, QStringLiteral("Test Amount"));
    ParameterTypeRegistry::single.AddParameter(switchKey, QMetaType::Bool, QStringLiteral("Test Switch"));
    RegisterFrameworkParameterTypes();
}

// The base class fills in its values first, so the ones set here win. The new-layer parameter is
// set only when the filter has layer support.
void DialogTestFilter::InitializeParameters(FilterParameters& parameters)
{
    Filter::InitializeParameters(parameters);
    parameters.SetParameter(amountKey, 50);
    parameters.SetParameter(switchKey, false);
    if (layerSupport != 0)
        parameters.SetParameter(ParameterKeys::NewLayer, false);
}

// The slider goes into a group box and the checkbox straight onto the page, so both ways of
// placing a control are used.
void TestDialog::InitParameterControls()
{
    page = AddStandardTabPage(QStringLiteral("Test"));
    AddNewLayerControlsToStandardTabPage(page);
    QGroupBox* group = AddStandardGroupBoxToStandardTabPage(QStringLiteral("Group"), page);
    slider = new IntSliderControl(amountKey, QStringLiteral("Amount"), QStringLiteral("How much"), 0, 100);
    AddParameterControlToStandardGroupBox(slider, group);
    box = new CheckboxControl(switchKey, QStringLiteral("Switch"), QStringLiteral("On or off"));
    AddParameterControlToStandardTabPage(box, page);
}

// The key is noted before the base class acts, so nested calls appear after the call that caused
// them.
void TestDialog::UpdateUIState(int key, QVariant value)
{
    uiStateKeys << key;
    FilterDialog::UpdateUIState(key, value);
}

void TestDialog::ManageinPreviewControlVisibility()
{
    ++visibilityCalls;
    FilterDialog::ManageinPreviewControlVisibility();
}

namespace {

// Files left by an earlier test would otherwise show up as settings in the next one. mkpath also
// creates missing parent folders.
void MakeEmpty(QString const& path)
{
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot make a settings folder");
}

} // namespace

DialogFixture::DialogFixture(Options options)
    : host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, 160, 120))
{
    // Clearing must come before the two values below are written, and all of it before the filter
    // is created.
    QSettings().clear();
    // No request to the messages service.
    QSettings().setValue(QStringLiteral("%1/%2").arg(QLatin1String(KESTRIN_GROUP), QLatin1String(MESSAGE_CHECK_FREQ_STR)),
                         4);
    if (options.imported)
        QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/User Settings Imported"), true);
    MakeEmpty(FactoryFolder());
    MakeEmpty(UserFolder());
    // The shared pointer owns the filter; the member is a plain pointer for the tests to reach it.
    // The options are captured by copy.
    GeneralFilter::SetFilterFactory([this, options](int) -> boost::shared_ptr<Filter> {
        filter = new DialogTestFilter(options.stages, options.inPreviewControls, options.outputLayerSupport);
        filter->previousFolder = options.previousFolder;
        return boost::shared_ptr<Filter>(filter);
    });
    object = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
    // The factory holds this fixture's address, so it is removed as soon as the one filter has
    // been made.
    GeneralFilter::SetFilterFactory(nullptr);
    if (!object)
        throw std::runtime_error("cannot create the filter object");
}

DialogFixture::~DialogFixture()
{
    // The gate is opened first, so that nothing is left waiting at it during teardown. The dialog
    // then goes before the filter object it works on.
    if (filter)
        filter->gate.Open();
    dialog.reset();
    DeleteGeneralFilter(object);
}

TestDialog& DialogFixture::Open()
{
    dialog = std::make_unique<TestDialog>();
    // The hooks are set before Init so that start-up already uses them. They read the fixture's
    // fields at each call, so a test can change screens or time while the dialog is open.
    dialog->SetScreenSource([this] { return screens; });
    FilterDialog::RedrawTiming timing;
    timing.now = [this] { return now; };
    timing.timerActive = [this] { return timerActive; };
    // Only records the request and marks the timer as active; no real timer is started.
    timing.startTimer = [this](int ms) {
        timerStarts.push_back(ms);
        timerActive = true;
    };
    dialog->SetRedrawTiming(timing);
    dialog->Init();
    return *dialog;
}

void DialogFixture::Close()
{
    if (filter)
        filter->gate.Open();
    dialog.reset();
}

FilterParametersMap& DialogFixture::Parameters() const
{
    return object->currentParameters;
}

// Time moves on before the timeout is delivered. Without a dialog, only the time changes.
void DialogFixture::Tick(qint64 milliseconds)
{
    Advance(milliseconds);
    if (dialog)
        dialog->RedrawTimerTimeout();
}

// The constructor deletes this folder and the user one with their contents, so the application's
// data paths must lead to a place meant for tests.
QString DialogFixture::FactoryFolder()
{
    return BaseGraphicsApplication::Instance()->GetCommonApplicationDataPath() +
           QStringLiteral("/Morvane/Vorlen 2/Vorlen");
}

QString DialogFixture::UserFolder()
{
    return BaseGraphicsApplication::Instance()->GetUserApplicationDataPath() +
           QStringLiteral("/Morvane/Vorlen 2/Vorlen");
}

// The file name is derived from category and name, and the folder must already exist. The en_US
// texts repeat the plain ones. A failed write throws, so a test does not go on without its file.
QString DialogFixture::WriteSetting(QString const& folder, QString const& name, QString const& category, int amount,
                                    bool on)
{
    FilterParametersMap map;
    map.SetParameter(ParameterKeys::SettingName, name);
    map.SetParameter(ParameterKeys::SettingCategory, category);
    map.SetParameter(ParameterKeys::SettingDescription, QString());
    map.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
    map.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), category}});
    map.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
    map.SetParameter(amountKey, amount);
    map.SetParameter(switchKey, on);
    const QString path = folder + u'/' + SettingFileNameFromCategoryAndName(category, name);
    XMLSettingWriter writer(SettingFileIdentity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")});
    if (!writer.WriteSettingsToFile(path, map))
        throw std::runtime_error("cannot write a setting file");
    return path;
}

void DialogFixture::LetTreesSettle()
{
    VorlenTest::LetTimersRun();
}

} // namespace DialogTest
