// The filter object: creation and failed creation, the global pointer and the
// colour hook, the dialog run and its result codes, parameters handed in
// (map texts, settings loaded by name) and handed back, and the folders.
#include <new>
#include <stdexcept>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/SettingFileName.h"
#include "filter/settings/XMLSettingWriter.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "image/color/MVColor.h"
#include "support/FakeHostAdapter.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

// The four keys differ in registered type, so a test can tell whether conversion follows the type:
// the same text handed in under kMapKey becomes a map, while under kTextKey it stays text.
// kNeverSavedKey is also listed in unsavedKeys, which keeps it out of what GetCurrentParameters
// hands back.
constexpr int kMapKey = FourCC("TSmp");
constexpr int kIntKey = FourCC("TSin");
constexpr int kTextKey = FourCC("TStx");
constexpr int kNeverSavedKey = FourCC("TSpv");

// Counts living TestFilter objects. A test reads it after a failed or finished creation, where
// anything but 0 means a filter was leaked or deleted twice.
int filtersAlive = 0;

// Picks the stage at which TestFilter throws: its constructor, RegisterParameterTypes or
// InitializeParameters. SetUp puts it back to None, so a test sets it just before the creation
// that has to fail.
enum class Failure { None, Constructor, Registration, Defaults };
Failure failure = Failure::None;

class TestFilter : public Filter
{
public:
    TestFilter()
    {
        // The throw has to come before the increment. C++ runs no destructor for an object whose
        // constructor threw, so a count raised earlier would never come down again.
        if (failure == Failure::Constructor)
            throw std::runtime_error("constructor");
        ++filtersAlive;
    }
    ~TestFilter() override { --filtersAlive; }

    const char* GetFilterUniqueString() const override { return "Morvane Test Filter"; }
    void RegisterParameterTypes() override
    {
        if (failure == Failure::Registration)
            throw std::runtime_error("registration");
        ParameterTypeRegistry& r = ParameterTypeRegistry::single;
        r.AddParameter(kMapKey, QMetaType::QVariantMap, "Test Map");
        r.AddParameter(kIntKey, QMetaType::Int, "Test Number");
        r.AddParameter(kTextKey, QMetaType::QString, "Test Text");
        r.AddParameter(kNeverSavedKey, QMetaType::Int, "Test Preview Mode");
        // The registry is one shared object that outlives the filter, and this method runs again
        // for every filter created. Without the check the key would be appended once per creation.
        if (!r.unsavedKeys.contains(kNeverSavedKey))
            r.unsavedKeys.append(kNeverSavedKey);
        RegisterFrameworkParameterTypes();
    }
    void InitializeParameters(FilterParameters& p) override
    {
        // The base class fills in its defaults first, so the throw below strikes when the
        // parameters are already partly set. It is a bad_alloc, where the other two stages throw
        // runtime_error, so creation is tried with both exception types.
        Filter::InitializeParameters(p);
        if (failure == Failure::Defaults)
            throw std::bad_alloc();
        p.SetParameter(kIntKey, 7);
        p.SetParameter(kTextKey, QStringLiteral("default"));
        p.SetParameter(kNeverSavedKey, 1);
    }
    QString GetInternalFilterName() const override { return QStringLiteral("Vorlen"); }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath() override { return QString(); }
    bool Draws_Outside() const override { return true; }
    bool Requires_Shape() const override { return false; }
    int GetOutputLayerSupport() const override { return 4; }
    // The two sides differ so that a swap of x and y on the way through GeneralFilter would show.
    Vector2<int> GetMinimumSelectionSize() const override { return Vector2<int>(3, 5); }
};

// A dialog that ends itself with a chosen code as soon as it runs.
class TestDialog : public QDialog
{
public:
    explicit TestDialog(QWidget* parent) : QDialog(parent) {}
    void Init() { initialized = true; }
    bool initialized = false;
};

// The dialog's timer callback reads this when it fires, not when the dialog is made. SetUp does
// not reset it, so a test that lets the dialog run has to set it first.
int dialogEndCode = QDialog::Accepted;
QStringList dialogSteps;
// A QPointer turns null when its object is destroyed. Tests can thus see that the dialog is gone
// without owning it or keeping it alive.
QPointer<TestDialog> lastDialog;
QWidget* lastParent = nullptr;

// Installs the factories before each test and removes them afterwards. They are static members of
// GeneralFilter, so whatever a test installs would otherwise be found by the next one.
class GeneralFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        failure = Failure::None;
        dialogSteps.clear();
        GeneralFilter::SetFilterFactory([](int index) -> boost::shared_ptr<Filter> {
            // Only index 0 has a filter. The throw lets a test check that CreateGeneralFilter
            // turns an exception from the factory into a null result.
            if (index != 0)
                throw std::runtime_error("unknown filter");
            return boost::shared_ptr<Filter>(new TestFilter);
        });
        GeneralFilter::SetFilterDialogFactory(
            [](QWidget* parent, int) {
                lastParent = parent;
                auto* dialog = new TestDialog(parent);
                lastDialog = dialog;
                dialogSteps << "create";
                // A zero timer fires only once an event loop runs, and here that is the dialog's
                // own exec. The callback therefore records whether Init came before exec, then
                // ends exec with the chosen code. The dialog is the timer's context object, so the
                // callback is dropped if the dialog dies first.
                QTimer::singleShot(0, dialog, [dialog] {
                    dialogSteps << (dialog->initialized ? "exec after init" : "exec without init");
                    dialog->done(dialogEndCode);
                });
                return boost::shared_ptr<QDialog>(dialog);
            },
            [](QDialog& d) {
                dialogSteps << "init";
                // The cast holds because the creating function installed along with this one makes
                // nothing but TestDialog objects. Replace the two as a pair.
                static_cast<TestDialog&>(d).Init();
            });
    }
    void TearDown() override
    {
        GeneralFilter::SetFilterFactory(nullptr);
        GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
        // The render test installs a lambda that refers to one of its local variables, so the
        // function must not stay installed once that test has ended.
        GeneralFilter::SetRenderFunction(nullptr);
        MVColor::fnConvertColor = nullptr;
    }

    FakeHostAdapter host{PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, 8, 8)};
};

// Creates the filter object for one test and deletes it at the end.
struct Created
{
    // The destructor also runs when an ASSERT leaves the test early, so the global pointer is
    // cleared in that case too. Do not copy a Created: both copies would delete the same object.
    explicit Created(IHostAdapter* host) : object(CreateGeneralFilter(host, 0)) {}
    ~Created() { DeleteGeneralFilter(object); }
    // The downcast relies on the object coming from CreateGeneralFilter, which makes a
    // GeneralFilter. Check the object against null before using the arrow if creation may fail.
    GeneralFilter* operator->() const { return static_cast<GeneralFilter*>(object); }
    IGeneralFilter* object;
};

BaseGraphicsApplication& App()
{
    return *BaseGraphicsApplication::Instance();
}

} // namespace

TEST_F(GeneralFilterTest, CreationPublishesAndDeletionClears)
{
    // Checked first, because a pointer left over from an earlier test would make the checks below
    // meaningless.
    ASSERT_EQ(pGenFilter, nullptr);
    {
        // The inner block ends the object's life before the checks at the end of the test, which
        // need the state after deletion.
        Created f(&host);
        ASSERT_NE(f.object, nullptr);
        EXPECT_EQ(pGenFilter, f.object);
        EXPECT_EQ(f->host, &host);
        EXPECT_EQ(f->filter->filterIndex, 0);
        EXPECT_EQ(MVColor::fnConvertColor, &GeneralFilterConvertColor);
        EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 7);
        // The resource file can be opened only while the filter object exists. The check after the
        // block expects it to be gone, so registering and unregistering have to stay paired.
        EXPECT_TRUE(QFile::exists(":/credits.txt"));

        EXPECT_EQ(f->GetFilterName(), "Vorlen");
        EXPECT_EQ(f->GetFilterUniqueIdentifier(), "Morvane Test Filter");
        EXPECT_TRUE(f->DrawsOutside());
        EXPECT_FALSE(f->RequiresShape());
        // TestFilter overrides nothing for this answer and the next three, so they are what a
        // filter gets by default.
        EXPECT_FALSE(f->SupportsAutoSelecting());
        EXPECT_TRUE(f->SupportsCMYK());
        EXPECT_TRUE(f->SupportsGrayscale());
        EXPECT_FALSE(f->RequiresExplicitSelection());
        EXPECT_EQ(f->GetOutputLayerSupport(), 4);
        EXPECT_EQ(f->GetMinimumSelectionSize().x, 3);
        EXPECT_EQ(f->GetMinimumSelectionSize().y, 5);
        EXPECT_EQ(f->GetProductSubpath(), "Morvane/Vorlen 2");
    }
    EXPECT_EQ(pGenFilter, nullptr);
    EXPECT_EQ(filtersAlive, 0);
    EXPECT_FALSE(QFile::exists(":/credits.txt"));
    // Deleting null has to be accepted, since Created passes on whatever creation returned.
    DeleteGeneralFilter(nullptr);
}

TEST_F(GeneralFilterTest, ColourHookForwardsToTheHost)
{
    host.SetColorConverter([](ColorSpace, short const* in, ColorSpace, short* out) {
        // Adding 1 makes the call visible in the output: 10 becomes 11 and 40 becomes 41. Four
        // values are read and written whatever the colour space, so both arrays need four
        // elements.
        for (int i = 0; i < 4; ++i)
            out[i] = short(in[i] + 1);
        return true;
    });
    const short in[4] = {10, 20, 30, 40};
    short out[4] = {0, 0, 0, 0};
    {
        Created f(&host);
        MVColor::fnConvertColor(ColorSpace_RGB, in, ColorSpace_CMYK, out);
        EXPECT_EQ(out[0], 11);
        EXPECT_EQ(out[3], 41);
    }
    // With the filter object gone the hook still points here and writes nothing.
    short untouched[4] = {5, 6, 7, 8};
    GeneralFilterConvertColor(ColorSpace_RGB, in, ColorSpace_CMYK, untouched);
    EXPECT_EQ(untouched[0], 5);
}

// Lets creation fail at each stage in turn and expects the same clean slate every time: null
// result, no global pointer, no colour hook, no living filter and no resource file.
TEST_F(GeneralFilterTest, FailedConstructionLeavesNothingBehind)
{
    const Failure failures[] = {Failure::Constructor, Failure::Registration, Failure::Defaults};
    for (Failure f : failures) {
        SCOPED_TRACE(int(f));
        failure = f;
        // Cleared before each round, so that a hook found afterwards can only come from the failed
        // creation.
        MVColor::fnConvertColor = nullptr;
        EXPECT_EQ(CreateGeneralFilter(&host, 0), nullptr);
        EXPECT_EQ(pGenFilter, nullptr);
        EXPECT_EQ(MVColor::fnConvertColor, nullptr);
        // With Failure::Constructor the count was never raised. In the other two rounds a filter
        // did exist, so 0 shows that creation destroyed it on the way out.
        EXPECT_EQ(filtersAlive, 0);
        EXPECT_FALSE(QFile::exists(":/credits.txt"));
    }
    failure = Failure::None;
    EXPECT_EQ(CreateGeneralFilter(&host, 1), nullptr); // no filter for this index
    EXPECT_EQ(pGenFilter, nullptr);
    GeneralFilter::SetFilterFactory(nullptr);
    EXPECT_EQ(CreateGeneralFilter(&host, 0), nullptr);
    EXPECT_EQ(pGenFilter, nullptr);
}

TEST_F(GeneralFilterTest, DeleteLeavesOtherImplementationsAlone)
{
    // An implementation that CreateGeneralFilter did not make. It lives on the stack, so
    // DeleteGeneralFilter must recognise that it is not a GeneralFilter and leave it alone;
    // deleting it would be undefined behaviour. The destructor's flag records whether it ran.
    class OtherFilter : public IGeneralFilter
    {
    public:
        MVResult RunUserInterface() override { return 0; }
        MVResult Render() override { return 0; }
        MVResult UseTheseParameters(FilterParametersMap const&) override { return 0; }
        MVResult GetCurrentParameters(FilterParametersMap&) override { return 0; }
        QString GetFilterName() override { return {}; }
        QString GetFilterUniqueIdentifier() override { return {}; }
        QString GetFactorySettingsFolderPath() override { return {}; }
        QString GetUserSettingsFolderPath() override { return {}; }
        bool DrawsOutside() override { return false; }
        bool SupportsAutoSelecting() override { return false; }
        bool SupportsCMYK() override { return false; }
        bool SupportsGrayscale() override { return false; }
        Vector2<int> GetMinimumSelectionSize() override { return {}; }
        bool RequiresShape() override { return false; }
        bool RequiresExplicitSelection() override { return false; }
        int32_t GetOutputLayerSupport() const override { return 0; }
        ~OtherFilter() { destroyed = true; }
        bool destroyed = false;
    };
    OtherFilter other;
    DeleteGeneralFilter(&other);
    EXPECT_FALSE(other.destroyed);
}

TEST_F(GeneralFilterTest, DialogResultMapping)
{
    // Declared before the filter object and so destroyed after it. The dialogs are children of
    // this window, and a parent that went first would delete a child that a shared_ptr still owns.
    QWidget window;
    host.hostWindow = &window;
    Created f(&host);
    struct Case
    {
        int endCode;
        int expected;
    };
    // Qt's Accepted is 1 and Rejected is 0, so the code cannot be passed through: accepting gives
    // 0, cancelling gives 1, and any other end code, such as 5 or -3, gives -1.
    const Case cases[] = {{QDialog::Accepted, 0}, {QDialog::Rejected, 1}, {5, -1}, {-3, -1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.endCode);
        dialogSteps.clear();
        // The host's log grows across rounds. Without clearing it, the counts of 1 below would
        // hold for the first case only.
        host.ClearLog();
        dialogEndCode = c.endCode;
        EXPECT_EQ(int(f->RunUserInterface()), c.expected);
        EXPECT_EQ(dialogSteps, (QStringList{"create", "init", "exec after init"}));
        EXPECT_EQ(lastParent, &window);
        EXPECT_TRUE(lastDialog.isNull()); // destroyed when the call returns
        EXPECT_EQ(host.CountOf("GetHostWindow"), 1);
        EXPECT_EQ(host.CountOf("SetFilterDialog"), 1);
    }
}

TEST_F(GeneralFilterTest, DialogFailuresGiveTheirCodes)
{
    Created f(&host);
    // bad_alloc gives -108, other exceptions give -1. The init function is null here, yet the
    // result is -108, so the dialog is created before a missing init function matters.
    GeneralFilter::SetFilterDialogFactory([](QWidget*, int) -> boost::shared_ptr<QDialog> { throw std::bad_alloc(); },
                                          nullptr);
    EXPECT_EQ(int(f->RunUserInterface()), -108);
    GeneralFilter::SetFilterDialogFactory(
        [](QWidget* parent, int) {
            // This dialog has no timer to end it. That works only because the init function throws
            // before exec is reached; with an init that returns, the run would wait for a user.
            auto* d = new TestDialog(parent);
            lastDialog = d;
            return boost::shared_ptr<QDialog>(d);
        },
        [](QDialog&) { throw std::runtime_error("init"); });
    EXPECT_EQ(int(f->RunUserInterface()), -1);
    EXPECT_TRUE(lastDialog.isNull());
    GeneralFilter::SetFilterDialogFactory([](QWidget*, int) -> boost::shared_ptr<QDialog> { throw std::bad_alloc(); },
                                          [](QDialog&) {});
    EXPECT_EQ(int(f->RunUserInterface()), -108);
    GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
    EXPECT_EQ(int(f->RunUserInterface()), -1);
}

TEST_F(GeneralFilterTest, DialogWithoutAHostGivesMinusOne)
{
    // A filter object can be created without a host. Only the dialog run needs one, and it gives
    // up before calling the dialog factory.
    Created f(nullptr);
    dialogSteps.clear();
    EXPECT_EQ(int(f->RunUserInterface()), -1);
    EXPECT_TRUE(dialogSteps.isEmpty()); // no dialog made
}

TEST_F(GeneralFilterTest, RenderGoesThroughTheInstalledDriver)
{
    Created f(&host);
    // SetUp installs no render function, so this first call shows the result without one.
    EXPECT_EQ(int(f->Render()), -1);
    GeneralFilter* seen = nullptr;
    GeneralFilter::SetRenderFunction([&seen](IHostAdapter* h, GeneralFilter* g) {
        seen = g;
        return MVResult(h->GetBytesPerChannel() == 1 ? 0 : -1);
    });
    EXPECT_EQ(int(f->Render()), 0);
    EXPECT_EQ(seen, f.object);
}

TEST_F(GeneralFilterTest, MapTexts)
{
    struct Case
    {
        char const* name;
        QString text;
        QVariantMap expected;
    };
    // The text is cut at " -=- " and read in groups of three: name, type, value. "a -=- int -=- 5
    // -=- b" gives four pieces, so one entry and a leftover that is dropped. "a-=-int-=-5" has no
    // blanks around its dashes and stays one piece, which makes it the name in its case.
    const Case cases[] = {
        {"empty", "", {}},
        {"two entries", "a -=- int -=- 5 -=- b -=- QString -=- x", {{"a", QVariant(5)}, {"b", QVariant("x")}}},
        {"broken triple ignored", "a -=- int -=- 5 -=- b", {{"a", QVariant(5)}}},
        {"two left over", "a -=- bool -=- true -=- b -=- int", {{"a", QVariant(true)}}},
        {"later key replaces", "a -=- int -=- 1 -=- a -=- double -=- 2.5", {{"a", QVariant(2.5)}}},
        {"empty pieces kept", " -=- QString -=- ", {{"", QVariant(QString())}}},
        {"separator is case and blank exact", "a-=-int-=-5 -=- QString -=- v", {{"a-=-int-=-5", QVariant("v")}}},
        {"unknown type dropped", "a -=- NoSuchType -=- 5 -=- b -=- int -=- 6", {{"b", QVariant(6)}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap got = GeneralFilter::MapFromText(c.text);
        EXPECT_EQ(got, c.expected);
        // QVariant compares numbers across types, so an int 5 equals a double 5.0. The type is
        // checked separately to catch a value converted to the wrong one.
        for (auto it = got.begin(); it != got.end(); ++it)
            EXPECT_EQ(it.value().typeId(), c.expected.value(it.key()).typeId()) << it.key().toStdString();
    }
}

TEST_F(GeneralFilterTest, UseTheseParametersKeyByKey)
{
    Created f(&host);
    QSignalSpy loaded(static_cast<GeneralFilter*>(f.object), &GeneralFilter::newSettingLoaded);

    FilterParametersMap empty;
    // Cleared so that the map holds exactly what the test puts in. The number of entries matters,
    // because it helps decide between loading by name and applying key by key.
    empty.map.clear();
    const FilterParameters before = f->currentParameters;
    EXPECT_EQ(int(f->UseTheseParameters(empty)), 0);
    // Even an empty map counts as a loaded setting and sends the signal, although no parameter
    // changes.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(f->currentParameters == before);

    FilterParametersMap given;
    given.map.clear();
    given.SetParameter(kIntKey, 42);
    given.SetParameter(kMapKey, QStringLiteral("a -=- int -=- 5 -=- b -=- QString -=- x"));
    given.SetParameter(kTextKey, QStringLiteral("a -=- int -=- 5")); // not map-valued: stays text
    EXPECT_EQ(int(f->UseTheseParameters(given)), 0);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 42);
    EXPECT_EQ(f->currentParameters.map.value(kMapKey).toMap(),
              (QVariantMap{{"a", QVariant(5)}, {"b", QVariant("x")}}));
    EXPECT_EQ(f->currentParameters.map.value(kTextKey), QVariant(QStringLiteral("a -=- int -=- 5")));
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kNeverSavedKey), 1); // untouched key kept

    // Four entries without all three naming keys: applied key by key.
    FilterParametersMap four;
    four.map.clear();
    four.SetParameter(ParameterKeys::SettingName, QStringLiteral("Soft"));
    four.SetParameter(ParameterKeys::SettingCategory, QStringLiteral("Portraits"));
    four.SetParameter(kIntKey, 3);
    four.SetParameter(kTextKey, QStringLiteral("t"));
    EXPECT_EQ(int(f->UseTheseParameters(four)), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<QString>(ParameterKeys::SettingName), "Soft");
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 3);
}

TEST_F(GeneralFilterTest, GetCurrentParametersDropsNeverSavedKeys)
{
    Created f(&host);
    FilterParametersMap out;
    // An entry left in the caller's map beforehand. It has to vanish, which shows that the map is
    // replaced and not merged into.
    out.SetParameter(FourCC("XXxx"), 1);
    EXPECT_EQ(int(f->GetCurrentParameters(out)), 0);
    EXPECT_FALSE(out.map.contains(kNeverSavedKey));
    EXPECT_FALSE(out.map.contains(FourCC("XXxx")));
    EXPECT_EQ(out.GetParameter<int>(kIntKey), 7);
    // The key is dropped from the copy handed out, while the filter keeps its own value.
    EXPECT_TRUE(f->currentParameters.map.contains(kNeverSavedKey));
}

TEST_F(GeneralFilterTest, SettingsFolders)
{
    Created f(&host);
    const QString common = App().GetCommonApplicationDataPath();
    // Removes what an earlier run may have left. The two folders behave differently: the factory
    // path is empty until the folder exists, while asking for the user path creates it.
    QDir(common).removeRecursively();
    EXPECT_EQ(f->GetFactorySettingsFolderPath(), "");
    EXPECT_FALSE(QDir(common).exists()); // never created

    ASSERT_TRUE(QDir().mkpath(common + "/Morvane/Vorlen 2"));
    EXPECT_EQ(f->GetFactorySettingsFolderPath(), QDir(common + "/Morvane/Vorlen 2").absolutePath());

    const QString user = App().GetUserApplicationDataPath() + "/Morvane/Vorlen 2";
    QDir(user).removeRecursively();
    EXPECT_EQ(f->GetUserSettingsFolderPath(), user);
    EXPECT_TRUE(QDir(user).exists()); // made on first use
    // The test that loads settings by name expects this folder to be absent, so it must not be
    // left behind.
    QDir(common).removeRecursively();
}

TEST_F(GeneralFilterTest, UserSettingsUnavailableWithoutUserFolder)
{
    Created f(&host);
    QTemporaryDir temp;
    // An ordinary file used as a parent folder makes creating the data folder fail for every
    // account, which missing write permission would not do for an administrator.
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The environment belongs to the whole process, so the old value has to be put back. From here
    // on the test uses EXPECT and not ASSERT, which would return early and skip the restore.
    qputenv("XDG_DATA_HOME", (temp.path() + "/file/data").toLocal8Bit());
    EXPECT_EQ(f->GetUserSettingsFolderPath(), "");
    // If the empty base path were simply joined with the subfolder, the result would lie in the
    // working directory or at the root.
    EXPECT_FALSE(QDir("Morvane").exists());
    EXPECT_FALSE(QDir("/Morvane").exists());

    FilterParametersMap byName;
    byName.map.clear();
    byName.SetParameter(ParameterKeys::SettingName, QStringLiteral("Soft"));
    byName.SetParameter(ParameterKeys::SettingCategory, QString());
    byName.SetParameter(ParameterKeys::UserSetting, true);
    // The fourth entry makes this a request to load by name. Applied key by key it would succeed,
    // so the -1 below shows that the folder was really needed.
    byName.SetParameter(kIntKey, 1);
    EXPECT_EQ(int(f->UseTheseParameters(byName)), -1);
    qputenv("XDG_DATA_HOME", saved);
}

namespace {
// Writes a user setting of the test filter with the given number.
void WriteSetting(QString const& path, int number)
{
    FilterParametersMap map;
    map.SetParameter(kIntKey, number);
    map.SetParameter(kTextKey, QStringLiteral("from file"));
    map.SetParameter(ParameterKeys::LocalizedNames, QVariantMap{{"en_US", QStringLiteral("Soft")}});
    map.SetParameter(ParameterKeys::LocalizedCategories, QVariantMap{{"en_US", QStringLiteral("Portraits")}});
    map.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{"en_US", QString()}});
    XMLSettingWriter writer(SettingFileIdentity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")});
    // An ASSERT in a helper returns from the helper only. The calling test goes on and fails later
    // at its own checks.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(writer.WriteSettingsToFile(path, map)) << path.toStdString();
}

// Builds a request to load by name: exactly four entries, three of them the naming keys. With a
// fifth entry the same keys are applied as plain parameters. The user flag is a bool when true and
// the text "false" otherwise, so both forms get read.
FilterParametersMap ByName(QString const& category, QString const& name, bool user, int fourthKey = FourCC("SEmo"))
{
    FilterParametersMap m;
    m.map.clear();
    m.SetParameter(ParameterKeys::SettingCategory, category);
    m.SetParameter(ParameterKeys::SettingName, name);
    m.SetParameter(ParameterKeys::UserSetting, user ? QVariant(true) : QVariant(QStringLiteral("false")));
    m.SetParameter(fourthKey, false);
    return m;
}
} // namespace

TEST_F(GeneralFilterTest, LoadsASettingByName)
{
    Created f(&host);
    QSignalSpy loaded(static_cast<GeneralFilter*>(f.object), &GeneralFilter::newSettingLoaded);
    const QString folder = f->GetUserSettingsFolderPath() + "/Vorlen";
    WriteSetting(folder + "/Portraits__Soft.f1s", 11);
    // The file for category "Portrait" and name "Soft/Glow?": the slash is written as -5- and the
    // question mark as -9-. The next file has no category, so the "__" separator is missing as
    // well.
    WriteSetting(folder + "/Portrait__Soft-5-Glow-9-.f1s", 12);
    WriteSetting(folder + "/A-2-B.f1s", 13);

    EXPECT_EQ(int(f->UseTheseParameters(ByName("Portraits", "Soft", true))), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 11);
    EXPECT_EQ(f->currentParameters.GetParameter<QString>(kTextKey), "from file");
    EXPECT_EQ(f->currentParameters.map.value(ParameterKeys::UserSetting), QVariant(true));
    // One signal for the whole setting, although several parameters changed.
    EXPECT_EQ(loaded.count(), 1);

    EXPECT_EQ(int(f->UseTheseParameters(ByName("Portrait", "Soft/Glow?", true))), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 12);
    EXPECT_EQ(int(f->UseTheseParameters(ByName("", "A:B", true))), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 13);

    // A missing file changes nothing and emits nothing.
    const FilterParameters before = f->currentParameters;
    EXPECT_EQ(int(f->UseTheseParameters(ByName("Portraits", "Missing", true))), -1);
    EXPECT_TRUE(f->currentParameters == before);
    EXPECT_EQ(loaded.count(), 3);

    // The factory folder does not exist: -1, nothing created.
    EXPECT_EQ(int(f->UseTheseParameters(ByName("Portraits", "Soft", false))), -1);
    EXPECT_FALSE(QDir(App().GetCommonApplicationDataPath()).exists());

    // Five entries holding all three naming keys: applied key by key.
    FilterParametersMap five = ByName("Portraits", "Soft", true);
    five.SetParameter(kIntKey, 99);
    // The stored file for this name holds 11. Getting 99 shows that the file was not read.
    EXPECT_EQ(int(f->UseTheseParameters(five)), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 99);
}

TEST_F(GeneralFilterTest, MapParametersStayMapsAndTheUserFlagABool)
{
    Created f(&host);
    const QVariantMap names{{"de_DE", QStringLiteral("Weich")}, {"en_US", QStringLiteral("Soft")}};
    // Handed in as a map: kept as it is, both languages.
    FilterParametersMap given;
    given.map.clear();
    // Only text under a map-valued key is parsed. A value that is already a map must pass
    // unchanged, or the second language would be lost.
    given.SetParameter(ParameterKeys::LocalizedNames, names);
    given.SetParameter(kMapKey, QVariantMap{{"a", QVariant(5)}});
    EXPECT_EQ(int(f->UseTheseParameters(given)), 0);
    EXPECT_EQ(f->currentParameters.map.value(ParameterKeys::LocalizedNames), QVariant(names));
    EXPECT_EQ(f->currentParameters.map.value(kMapKey), QVariant(QVariantMap{{"a", QVariant(5)}}));

    // A two-language setting loaded by name, the user flag handed in as text.
    FilterParametersMap map;
    map.SetParameter(kIntKey, 21);
    map.SetParameter(ParameterKeys::LocalizedNames, names);
    map.SetParameter(ParameterKeys::LocalizedCategories,
                     QVariantMap{{"de_DE", QStringLiteral("Portraits")}, {"en_US", QStringLiteral("Portraits")}});
    map.SetParameter(ParameterKeys::LocalizedDescriptions, QVariantMap{{"de_DE", QString()}, {"en_US", QString()}});
    const QString path = f->GetUserSettingsFolderPath() + "/Vorlen/Portraits__Soft.f1s";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(XMLSettingWriter(SettingFileIdentity{QStringLiteral("Vorlen 2"), QStringLiteral("Vorlen")})
                    .WriteSettingsToFile(path, map));
    FilterParametersMap byName = ByName("Portraits", "Soft", true);
    // Replaces the bool set by ByName with text. The stored parameter has to be a real bool all
    // the same, which the type check at the end verifies.
    byName.SetParameter(ParameterKeys::UserSetting, QStringLiteral("true"));
    EXPECT_EQ(int(f->UseTheseParameters(byName)), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 21);
    const QVariant stored = f->currentParameters.map.value(ParameterKeys::LocalizedNames);
    EXPECT_EQ(stored.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(stored.toMap(), names);
    const QVariant user = f->currentParameters.map.value(ParameterKeys::UserSetting);
    EXPECT_EQ(user.typeId(), QMetaType::Bool);
    EXPECT_EQ(user, QVariant(true));
}

// The filter's files lie three levels below the data folder, in Morvane/Vorlen 2/Vorlen. Real
// files are placed above that folder, so a -1 means the name did not reach them and not merely
// that nothing was there.
TEST_F(GeneralFilterTest, LoadByNameStaysInsideTheSettingsFolder)
{
    Created f(&host);
    const QString settings = f->GetUserSettingsFolderPath();
    const QString data = App().GetUserApplicationDataPath();
    // Files a raw path would reach: above the filter's folder and outside
    // the settings folder altogether.
    WriteSetting(settings + "/Escaped.f1s", 21);
    WriteSetting(data + "/Outside.f1s", 22);
    WriteSetting(data + "/x__Outside.f1s", 23);
    const FilterParameters before = f->currentParameters;

    const char* const categories[] = {"..", "../..", "../../..", "/tmp", "..\\.."};
    for (char const* category : categories) {
        SCOPED_TRACE(category);
        EXPECT_EQ(int(f->UseTheseParameters(ByName(category, "Escaped", true))), -1);
        EXPECT_EQ(int(f->UseTheseParameters(ByName(category, "Outside", true))), -1);
    }
    // With the folder "a__" present, an unescaped "a" + "__" + "/../../x"
    // would climb out of the filter's folder.
    ASSERT_TRUE(QDir().mkpath(settings + "/Vorlen/a__"));
    EXPECT_EQ(int(f->UseTheseParameters(ByName("a", "/../../Escaped", true))), -1);
    // Joined raw, this climbs from a__ to Vorlen, Vorlen 2, Morvane and then the data folder,
    // where Outside.f1s exists. The call before it needs two steps to reach Escaped.f1s.
    EXPECT_EQ(int(f->UseTheseParameters(ByName("a", "/../../../../Outside", true))), -1);
    EXPECT_EQ(int(f->UseTheseParameters(ByName("", "../Escaped", true))), -1);
    EXPECT_EQ(int(f->UseTheseParameters(ByName("", "../../../Outside", true))), -1);
    EXPECT_TRUE(f->currentParameters == before);

    // The escaped form of such a name is an ordinary file inside the folder.
    const QString escaped = SettingFileNameFromCategoryAndName("..", "Escaped");
    EXPECT_EQ(escaped, "..__Escaped.f1s");
    // The slash is escaped, so the name becomes "..-5-..__Escaped.f1s", one file name without
    // folders. It must be written after the loop above, which expects -1 for this same category
    // and name.
    WriteSetting(settings + "/Vorlen/" + SettingFileNameFromCategoryAndName("../..", "Escaped"), 24);
    EXPECT_EQ(int(f->UseTheseParameters(ByName("../..", "Escaped", true))), 0);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 24);

    // A link inside the folder that points outside is refused.
    ASSERT_TRUE(QFile::link(data + "/Outside.f1s", settings + "/Vorlen/Linked.f1s"));
    // The link's own name is harmless, so checking the name is not enough: the place it leads to
    // counts. The number stays 24 and does not become the 22 of the linked file.
    EXPECT_EQ(int(f->UseTheseParameters(ByName("", "Linked", true))), -1);
    EXPECT_EQ(f->currentParameters.GetParameter<int>(kIntKey), 24);
}

TEST(SettingFileName, Table)
{
    struct Case
    {
        QString category, name, file;
    };
    // Ten characters are replaced by a number between dashes, for example a colon by -2-. Existing
    // dashes and underscores are kept, so different inputs can share a file: "a\b" and "a-1-b"
    // both give "a-1-b.f1s". A file name therefore cannot be turned back into category and name
    // with certainty.
    const Case cases[] = {
        {"Portrait", "Soft/Glow?", "Portrait__Soft-5-Glow-9-.f1s"},
        {"", "A:B", "A-2-B.f1s"},
        {"", "a\\b", "a-1-b.f1s"},
        {"", "a-1-b", "a-1-b.f1s"},
        {"A__B", "C", "A__B__C.f1s"},
        {"A", "B__C", "A__B__C.f1s"},
        {"", "<>|\"*'", "-3--4--6--7--8--10-.f1s"},
        {"With blank", "x", "With blank__x.f1s"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(SettingFileNameFromCategoryAndName(c.category, c.name), c.file) << c.name.toStdString();
}
