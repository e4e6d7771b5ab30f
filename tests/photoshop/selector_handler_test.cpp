// The plug-in's units inside this test program (no loading): the parameter
// block's exact bytes and its bounded reading, the run's state with its
// application object and the host's event handlers, a failed Init followed
// by a good run, and the rules of CanProcess with a filter of the test's own.
#include <atomic>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QIODevice>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/base/FourCC.h"
#include "filter/base/ParameterTypeRegistry.h"
#include "image/system/Diagnostics.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/HostApplicationEvents.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/ParameterBlock.h"
#include "photoshop/PhotoshopFilterApplication.h"
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "support/PluginTestHost.h"
#include "vorlen/Vorlen.h"

// The run's state makes the application object.
bool VorlenTestWantsApplication()
{
    // The tests below expect no QCoreApplication to exist outside the life of a FilterGlobals, so
    // none may be asked for here.
    return false;
}

namespace {

// The block of {'NLnl': true, 'SEls': {de: Weich, fr: Doux}, 'SEna': "Bokeh",
// 'VLmb': 40}, written out by hand: the count (119 - 4) in little-endian
// order, then the big-endian stream from the highest key down, the map's
// entries too from the highest key down.
const char kBlockFixture[] =
    "\x73\x00\x00\x00"                                                   // count 115
    "\x00\x00\x00\x04"                                                   // 4 entries
    "\x56\x4c\x6d\x62\x00\x00\x00\x02\x00\x00\x00\x00\x28"               // 'VLmb' int 40
    "\x53\x45\x6e\x61\x00\x00\x00\x0a\x00\x00\x00\x00\x0a"               // 'SEna' QString, 10 bytes
    "\x00\x42\x00\x6f\x00\x6b\x00\x65\x00\x68"                           // "Bokeh"
    "\x53\x45\x6c\x73\x00\x00\x00\x08\x00\x00\x00\x00\x02"               // 'SEls' QVariantMap, 2 entries
    "\x00\x00\x00\x04\x00\x66\x00\x72"                                   // "fr"
    "\x00\x00\x00\x0a\x00\x00\x00\x00\x08\x00\x44\x00\x6f\x00\x75\x00\x78" // QString "Doux"
    "\x00\x00\x00\x04\x00\x64\x00\x65"                                   // "de"
    "\x00\x00\x00\x0a\x00\x00\x00\x00\x0a\x00\x57\x00\x65\x00\x69\x00\x63\x00\x68" // QString "Weich"
    "\x4e\x4c\x6e\x6c\x00\x00\x00\x01\x00\x01";                          // 'NLnl' bool true

// Holds the same values as the fixture above. The order of the inserts does not matter, since QMap
// sorts by key.
QMap<int, QVariant> KnownMap()
{
    QVariantMap names;
    names.insert(QStringLiteral("de"), QStringLiteral("Weich"));
    names.insert(QStringLiteral("fr"), QStringLiteral("Doux"));
    QMap<int, QVariant> map;
    map.insert(FourCC("NLnl"), true);
    map.insert(FourCC("SEls"), names);
    map.insert(FourCC("SEna"), QStringLiteral("Bokeh"));
    map.insert(FourCC("VLmb"), 40);
    return map;
}

// Reading a stream drops keys the registry has no type for, so this must run before ReadStream.
// The registry is shared by the whole program and the entries stay; tests may call this again with
// the same types.
void RegisterKnownTypes()
{
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    registry.AddParameter(FourCC("NLnl"), QMetaType::Bool, QString());
    registry.AddParameter(FourCC("SEls"), QMetaType::QVariantMap, QString());
    registry.AddParameter(FourCC("SEna"), QMetaType::QString, QString());
    registry.AddParameter(FourCC("VLmb"), QMetaType::Int, QString());
}

// Records the calls made on the host's event table.
class RecordingEvents : public IHostApplicationEvents
{
public:
    // The handlers do nothing because just their addresses are compared: QuitHandler plays the
    // host's own handler, QtHandler one that the toolkit put in its place.
    static void QuitHandler() {}
    static void OpenHandler() {}
    static void QtHandler() {}

    // The event class is ignored and the id alone finds the entry. For an unknown event both
    // outputs are cleared and false is returned, which lets the caller tell "no handler" from a
    // handler to be restored.
    bool GetEventHandler(uint32_t, uint32_t eventID, Handler& handler, void*& reference) override
    {
        auto it = table.find(eventID);
        if (it == table.end()) {
            handler = nullptr;
            reference = nullptr;
            return false;
        }
        handler = it->second.first;
        reference = it->second.second;
        return true;
    }
    void InstallEventHandler(uint32_t, uint32_t eventID, Handler handler, void* reference) override
    {
        // The application must be gone before the host's handlers come back.
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        table[eventID] = {handler, reference};
        // Counts calls through the interface alone. The tests also write into the table directly,
        // and those changes are meant to stay uncounted.
        ++installs;
    }

    std::map<uint32_t, std::pair<Handler, void*>> table;
    int installs = 0;
};

// A filter of the test's own, answering CanProcess's questions as set.
class QuestionFilter : public IGeneralFilter
{
public:
    // The working methods are inert. What matters to CanProcess are the answers further down,
    // which read the public fields.
    MVResult RunUserInterface() override { return 0; }
    MVResult Render() override { return 0; }
    MVResult UseTheseParameters(FilterParametersMap const&) override { return 0; }
    MVResult GetCurrentParameters(FilterParametersMap&) override { return 0; }
    QString GetFilterName() override { return QString(); }
    QString GetFilterUniqueIdentifier() override { return QString(); }
    QString GetFactorySettingsFolderPath() override { return QString(); }
    QString GetUserSettingsFolderPath() override { return QString(); }
    bool DrawsOutside() override { return false; }
    bool SupportsAutoSelecting() override { return false; }
    bool SupportsCMYK() override { return cmyk; }
    bool SupportsGrayscale() override { return gray; }
    Vector2<int> GetMinimumSelectionSize() override { return minimum; }
    bool RequiresShape() override { return shape; }
    bool RequiresExplicitSelection() override { return explicitSelection; }
    int32_t GetOutputLayerSupport() const override { return 0; }

    // The defaults raise no objection, so a test case changes just the answer it is about.
    bool cmyk = true, gray = true, shape = false, explicitSelection = false;
    // Width first, then height; zero by zero sets no lower limit.
    Vector2<int> minimum{0, 0};
};

} // namespace

// Checks the format in both directions against bytes written by hand. A round trip alone would not
// notice a change made to the writer and the reader together, which would leave blocks already
// saved in documents unreadable.
TEST(ParameterBlock, AKnownMapGivesTheFixturesBytesAndReadsBack)
{
    // The explicit length is needed because the block is full of zero bytes, where a C string
    // would end. The subtraction drops the literal's own terminator: 4 bytes of count and 115 of
    // stream make 119.
    const QByteArray fixture(kBlockFixture, sizeof kBlockFixture - 1);
    ASSERT_EQ(fixture.size(), 119);
    EXPECT_EQ(ParameterBlock::MakeBlock(KnownMap()).toHex(' '), fixture.toHex(' '));

    RegisterKnownTypes();
    QByteArray stream;
    ASSERT_TRUE(ParameterBlock::StreamOfBlock(fixture.constData(), fixture.size(), stream));
    QMap<int, QVariant> read;
    ASSERT_TRUE(ParameterBlock::ReadStream(stream, read));
    EXPECT_EQ(read, KnownMap());
    // Qt's own reader agrees with the stream.
    QDataStream in(stream);
    // The stream does not say which version of the format it uses, so the reader has to be told
    // before the first read.
    in.setVersion(QDataStream::Qt_4_6);
    QMap<int, QVariant> qt;
    in >> qt;
    EXPECT_EQ(qt, KnownMap());
}

// The block comes from a saved document and may be cut short or damaged. The test separates two
// outcomes: broken structure makes the read fail, while a well-formed entry that is not wanted is
// skipped and the read still succeeds.
TEST(ParameterBlock, ReadingIsBoundedAndKeepsOnlyWhatTheRegistryTypes)
{
    RegisterKnownTypes();
    const QByteArray block = ParameterBlock::MakeBlock(KnownMap());
    QByteArray stream;
    // The count must fit the bytes there are.
    EXPECT_FALSE(ParameterBlock::StreamOfBlock(block.constData(), block.size() - 1, stream));
    // Three bytes cannot even hold the four-byte count.
    EXPECT_FALSE(ParameterBlock::StreamOfBlock(block.constData(), 3, stream));
    QByteArray negative = block;
    // Minus one has all bits set, so the byte order makes no difference when it is copied over the
    // count.
    const int32_t minus = -1;
    std::memcpy(negative.data(), &minus, 4);
    EXPECT_FALSE(ParameterBlock::StreamOfBlock(negative.constData(), negative.size(), stream));

    // Every cut of the stream is refused and leaves the map empty.
    ASSERT_TRUE(ParameterBlock::StreamOfBlock(block.constData(), block.size(), stream));
    for (qsizetype n = 0; n < stream.size(); ++n) {
        QMap<int, QVariant> read;
        // The entry put in beforehand shows that a failed read empties the map, and does not
        // merely leave it as it was.
        read.insert(1, 1);
        EXPECT_FALSE(ParameterBlock::ReadStream(stream.left(n), read)) << "cut at " << n;
        EXPECT_TRUE(read.isEmpty());
    }

    // Unknown keys, never-saved keys and values of another type are dropped.
    ParameterTypeRegistry::single.AddParameter(FourCC("Unsv"), QMetaType::Int, QString());
    // The key has a registered type and a matching value, so this list is the sole reason for it
    // to be dropped.
    ParameterTypeRegistry::single.unsavedKeys.append(FourCC("Unsv"));
    QMap<int, QVariant> mixed = KnownMap();
    mixed.insert(FourCC("ZZzz"), 1);
    mixed.insert(FourCC("Unsv"), 2);
    // Replaces the number 40 with text while the registry still says Int, so the whole entry goes;
    // the text is not converted.
    mixed.insert(FourCC("VLmb"), QStringLiteral("forty"));
    QMap<int, QVariant> read;
    // The dropped entries are no error: the read returns true and keeps 'NLnl', 'SEls' and 'SEna'.
    ASSERT_TRUE(ParameterBlock::ReadStream(ParameterBlock::StreamMap(mixed), read));
    QMap<int, QVariant> expected = KnownMap();
    expected.remove(FourCC("VLmb"));
    EXPECT_EQ(read, expected);
    // The list is shared by the program, so the key is taken out again for the tests that follow.
    ParameterTypeRegistry::single.unsavedKeys.removeAll(FourCC("Unsv"));

    // An entry count far beyond the bytes is refused before anything is read.
    QByteArray huge("\x7f\xff\xff\xff", 4);
    // The count asks for 2147483647 entries with 32 bytes behind it. Trusting it would mean a huge
    // loop or allocation.
    EXPECT_FALSE(ParameterBlock::ReadStream(huge + QByteArray(32, 0), read));
    // A string whose length runs past the end is refused.
    QByteArray longString = ParameterBlock::StreamMap({{FourCC("SEna"), QStringLiteral("ab")}});
    // The stream ends with the four bytes of "ab" in UTF-16, so the fifth byte from the end is the
    // lowest byte of the big-endian length. The length changes from 4 to 127 while four bytes are
    // left.
    longString[longString.size() - 5] = '\x7f';
    EXPECT_FALSE(ParameterBlock::ReadStream(longString, read));
}

// A host may call the plug-in many times in one process, and Qt allows one application object at a
// time. The test makes and deletes the run's state twice and checks that each run leaves the
// process and the host's event table as it found them.
TEST(FilterGlobals, EachRunMakesItsApplicationAndGivesTheHostsHandlersBack)
{
    InstallVorlenFilterFactory();
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 9; }));
    // The global record is set before the first FilterGlobals is made, the same order InProcessRun
    // uses.
    gFilterRecord = &host.Record();
    RecordingEvents events;
    int reference = 0;
    // The address of a local serves as the reference, so the check after the run covers the
    // reference pointer as well as the handler.
    events.table[kQuitApplicationEvent] = {&RecordingEvents::QuitHandler, &reference};
    SetHostApplicationEvents(&events);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto* globals = new FilterGlobals();
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_PluginApplication));
        EXPECT_GE(QCoreApplication::arguments().size(), 1);
        EXPECT_NE(qobject_cast<PhotoshopFilterApplication*>(QCoreApplication::instance()), nullptr);
        // The starting flags of a run: parameters are to be written, and nothing has been read or
        // sent to a new layer yet.
        EXPECT_TRUE(globals->writeParams);
        EXPECT_FALSE(globals->outputOnNewLayer || globals->applyingInNewLayer || globals->parametersRead);
        globals->Init(0);
        EXPECT_NE(globals->filter, nullptr);
        EXPECT_NE(globals->adapter, nullptr);
        // What the toolkit might do to the host's table while the run lives.
        events.table[kQuitApplicationEvent] = {&RecordingEvents::QtHandler, nullptr};
        events.table[kOpenDocumentsEvent] = {&RecordingEvents::QtHandler, nullptr};
        globals->writeParams = false;
        // The destructor has to remove the application object before it puts the host's handlers
        // back; RecordingEvents checks that order inside InstallEventHandler.
        delete globals;
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(events.table[kQuitApplicationEvent].first, &RecordingEvents::QuitHandler);
        EXPECT_EQ(events.table[kQuitApplicationEvent].second, &reference);
        // The host had no open-documents handler: none is put back.
        events.table.erase(kOpenDocumentsEvent);
    }
    // One restored handler for each of the two runs. Installing a null handler for the
    // open-documents event would count too and raise the number.
    EXPECT_EQ(events.installs, 2);
    // events lives on this function's stack, so the global pointer to it must be cleared before
    // the test returns.
    SetHostApplicationEvents(nullptr);
    gFilterRecord = nullptr;
}

// Goes through the plug-in's selector function as a host would. A first call whose filter cannot
// be made must clean up after itself, or the second would start on leftover state; after a good
// call the state stays alive until the finish selector.
TEST(FilterHandleSelector, AFailedInitLeavesNothingAndTheNextRunStartsClean)
{
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 9; }));
    // A factory that returns null makes Init fail. It stays installed for the program until
    // another one replaces it, which the second half of the test does.
    GeneralFilter::SetFilterFactory([](int) -> boost::shared_ptr<Filter> { return nullptr; });
    // A marker value, so the checks show that the selector really wrote its result.
    int16_t result = PluginTestHost::resultUnwritten;
    intptr_t data = 0;
    FilterHandleSelector(filterSelectorParameters, &host.Record(), &data, &result, 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(host.SuitesHeld(), 0);
    // Besides the host's count, the plug-in's own suite pointer is cleared; left as it was, it
    // would point to a suite already given back.
    EXPECT_EQ(s_PSActionDescriptor, nullptr);

    InstallVorlenFilterFactory();
    result = PluginTestHost::resultUnwritten;
    FilterHandleSelector(filterSelectorParameters, &host.Record(), &data, &result, 0);
    EXPECT_EQ(result, 0);
    ASSERT_NE(gFilterGlobals, nullptr);
    // Success keeps the run's state for the selectors that follow, unlike the failure above.
    EXPECT_TRUE(gFilterGlobals->writeParams);
    FilterHandleSelector(filterSelectorFinish, &host.Record(), &data, &result, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_EQ(gFilterRecord, nullptr);
    // The run's state lives in globals, and the host's data slot ends at zero, holding nothing for
    // a later call.
    EXPECT_EQ(data, 0);
    host.ExpectNoLeaks("after the runs");
}

// Each case sets up one situation and runs it twice, quiet and not quiet. The verdict must be the
// same both times; the quiet pass must show no message.
TEST(CanProcess, RulesInOrderWithTheirMessages)
{
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(20, 20, 8, 3, false, [](int, int, int) { return 9; }));
    gFilterRecord = &host.Record();
    // This has to follow the line that sets the global record and come before the record is saved
    // for the cases, so that each case starts with 32-bit coordinates on.
    MVPhotoshopUtil::Enable32BitCoordinates();
    // The messages need an application; the run's state makes one.
    InstallVorlenFilterFactory();
    gFilterGlobals = new FilterGlobals();
    gFilterGlobals->Init(0);
    host.StartModalDriver();
    FilterRecord& r = host.Record();

    struct Case
    {
        char const* what;
        // Null leaves the filter at its defaults, and a null record function leaves the host's
        // record as it was saved.
        std::function<void(QuestionFilter&)> filter;
        std::function<void(FilterRecord&)> record;
        IntRect mask;
        // Tells CanProcess that the selection takes up the whole layer. The plain case passes with
        // it set, since it matters to filters that require a shape.
        bool covers;
        bool accepted;
        QString message; // shown when not quiet; empty: none
    };
    // The numbers come from the filter's minimum of {12, 7}, width before height.
    const QString tooSmall = QStringLiteral("This filter requires the selection to be at least 12 x 7 pixels.  "
                                            "Please make a larger selection and run the filter again.");
    // An unsupported colour mode is refused without a message even when not quiet. The minimum
    // size is inclusive and tested per side: 11 x 9 fails on width, 12 x 6 on height, and 12 x 7
    // passes. A filter that requires a shape gets one message when there is neither selection nor
    // transparency and another when the selection covers the layer. Locked transparency and
    // floating selections are refused even for a filter with default answers.
    const std::vector<Case> cases = {
        {"plain", nullptr, nullptr, IntRect(0, 0, 20, 20), true, true, QString()},
        {"CMYK unsupported", [](QuestionFilter& f) { f.cmyk = false; },
         [](FilterRecord& rec) { rec.imageMode = plugInModeCMYK64; }, IntRect(), false, false, QString()},
        {"gray unsupported", [](QuestionFilter& f) { f.gray = false; },
         [](FilterRecord& rec) { rec.imageMode = plugInModeGray16; }, IntRect(), false, false, QString()},
        {"gray supported", nullptr, [](FilterRecord& rec) { rec.imageMode = plugInModeGrayScale; }, IntRect(),
         false, true, QString()},
        {"selection too narrow", [](QuestionFilter& f) { f.minimum = {12, 7}; }, nullptr, IntRect(0, 0, 11, 9),
         false, false, tooSmall},
        {"selection too short", [](QuestionFilter& f) { f.minimum = {12, 7}; }, nullptr, IntRect(0, 0, 12, 6),
         false, false, tooSmall},
        {"selection large enough", [](QuestionFilter& f) { f.minimum = {12, 7}; }, nullptr, IntRect(0, 0, 12, 7),
         false, true, QString()},
        {"explicit selection missing", [](QuestionFilter& f) { f.explicitSelection = true; }, nullptr, IntRect(),
         false, false, QStringLiteral("This filter requires a selection.")},
        {"shape missing", [](QuestionFilter& f) { f.shape = true; }, nullptr, IntRect(), false, false,
         QStringLiteral("This filter requires a selection or a layer with transparency.  The selection or the "
                        "object in a layer should not take up the entire layer.")},
        {"shape covering the layer", [](QuestionFilter& f) { f.shape = true; },
         [](FilterRecord& rec) { rec.filterCase = filterCaseFlatImageWithSelection; }, IntRect(0, 0, 20, 20), true,
         false,
         QStringLiteral("Please make a selection or an object in a layer that does not take up the entire layer.")},
        {"shape with a partial selection", [](QuestionFilter& f) { f.shape = true; },
         [](FilterRecord& rec) { rec.filterCase = filterCaseFlatImageWithSelection; }, IntRect(0, 0, 20, 20), false,
         true, QString()},
        {"locked transparency", nullptr,
         [](FilterRecord& rec) { rec.filterCase = filterCaseProtectedTransparencyWithSelection; }, IntRect(),
         false, false,
         QStringLiteral("This filter requires editable transparency.  Please turn off Lock Transparent Pixels in "
                        "the Layers palette.")},
        {"transparency in but not out", nullptr, [](FilterRecord& rec) { rec.inTransparencyMask = 1; }, IntRect(),
         false, false,
         QStringLiteral("This filter requires editable transparency.  Please turn off Lock Transparent Pixels in "
                        "the Layers palette.")},
        {"floating", nullptr, [](FilterRecord& rec) { rec.isFloating = 1; }, IntRect(), false, false,
         QStringLiteral("This filter requires a selection or some opaque pixels in the current layer.")},
        {"floating selection case", nullptr, [](FilterRecord& rec) { rec.filterCase = filterCaseFloatingSelection; },
         IntRect(), false, false,
         QStringLiteral("This filter requires a selection or some opaque pixels in the current layer.")},
    };
    // A copy of the whole record, put back before each pass so that one case's changes do not leak
    // into the next. The pointers inside are copied as they are, so a case should change the
    // record's own fields and not the data behind them.
    const FilterRecord saved = r;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool quiet : {true, false}) {
            QuestionFilter filter;
            if (c.filter)
                c.filter(filter);
            r = saved;
            if (c.record)
                c.record(r);
            // The host's list of messages keeps growing, so the new ones are those past this
            // position.
            const int before = host.MessagesShown().size();
            EXPECT_EQ(PhotoshopSelectorHandler::CanProcess(&filter, c.mask, c.covers, quiet), c.accepted);
            const QStringList shown = host.MessagesShown().mid(before);
            if (quiet || c.message.isEmpty())
                EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
            else
                EXPECT_EQ(shown, QStringList{c.message});
        }
    }
    // The last case left the record set to a floating selection; it is restored before the run's
    // state is deleted.
    r = saved;
    delete gFilterGlobals;
    gFilterGlobals = nullptr;
    gFilterRecord = nullptr;
}

namespace {

// A run's state over host inside this program, its suites held as during a
// selector call.
class InProcessRun
{
public:
    // The order matters: the record is set before the suites are acquired, and the suites are held
    // before the state is made and initialised. Only one such object may exist at a time, because
    // it fills the globals and owns the application object.
    explicit InProcessRun(PluginTestHost& host)
    {
        InstallVorlenFilterFactory();
        gFilterRecord = &host.Record();
        PhotoshopSelectorHandler::AcquireSuites();
        gFilterGlobals = new FilterGlobals();
        gFilterGlobals->Init(0);
        host.StartModalDriver();
    }
    // Undoes the constructor backwards, so the suites and the record are still there while the
    // state is being deleted. It has to run before the host is asked about leaks.
    ~InProcessRun()
    {
        delete gFilterGlobals;
        gFilterGlobals = nullptr;
        PhotoshopSelectorHandler::ReleaseSuites();
        gFilterRecord = nullptr;
    }
};

} // namespace

// The descriptor carries 'NLap' and a 'VLmb' of 70, while the map already holds 40 from the
// parameter block. The run must keep 40 and not count as scripted; the registry then decides
// whether the result is still applied in a new layer.
TEST(ScriptingDescriptor, ARunForTheCompanionTakesNoParametersAndAsksTheRegistry)
{
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 9; }));
    host.SetDescriptorParameters(plugInDialogDisplay, {{HostFourCC("NLap"), QVariant(true)},
                                                       {HostFourCC("VLmb"), QVariant(70)}});
    struct Case
    {
        char const* what;
        bool registered;
        OSErr lookupError;
        bool refuseRegistry;
        bool applying;
    };
    // Only a lookup that succeeds and finds no entry turns applying off. When the lookup fails or
    // the registry suite is missing, the answer is unknown and applying stays on.
    const Case cases[] = {
        {"registered", true, noErr, false, true},
        {"not registered", false, noErr, false, false},
        {"lookup fails", false, paramErr, false, true},
        {"no registry suite", false, noErr, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.registered)
            host.Register("Running from MVPendrel", {{HostFourCC("on  "), QVariant(true)}});
        else
            host.Unregister("Running from MVPendrel");
        // Set in each pass, so noErr also clears the error left by the case before.
        host.FailRegistryLookups(c.lookupError);
        // Nothing in the loop lifts the refusal again, so the case that uses it has to stay last.
        if (c.refuseRegistry)
            host.RefuseSuite(kPSDescriptorRegistrySuite);
        // Made after the host is set up, because the constructor acquires the suites. It is
        // destroyed at the end of each pass, which frees the application object for the next one.
        InProcessRun run(host);
        FilterParametersMap map;
        map.SetParameter(FourCC("VLmb"), 40);
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
        EXPECT_EQ(gFilterGlobals->applyingInNewLayer, c.applying);
        EXPECT_EQ(map.GetParameter<int>(FourCC("VLmb")), 40) << "the companion's descriptor replaced the block";
        EXPECT_FALSE(gFilterGlobals->adapter->Scripted());
    }
    host.ExpectNoLeaks("after the reads");
}

TEST(ScriptingDescriptor, TextNeedsTheTextSuiteAndAnEmptyDescriptorChangesNothing)
{
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 9; }));
    // No entries at all: the 40 in the map must survive the read, and the run does not count as
    // scripted.
    host.SetDescriptorParameters(plugInDialogDontDisplay, {});
    {
        InProcessRun run(host);
        FilterParametersMap map;
        map.SetParameter(FourCC("VLmb"), 40);
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
        EXPECT_EQ(map.GetParameter<int>(FourCC("VLmb")), 40);
        EXPECT_FALSE(gFilterGlobals->adapter->Scripted());
    }
    host.SetDescriptorParameters(plugInDialogDontDisplay,
                                 {{HostFourCC("SEna"), QVariant(QStringLiteral("Bokeh"))},
                                  {HostFourCC("VLcr"), QVariant(12)}});
    // Refused between the two blocks, so that the second run already finds the text suite missing
    // when it acquires its suites.
    host.RefuseSuite(kASZStringSuite);
    {
        InProcessRun run(host);
        FilterParametersMap map;
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
        // One readable value is enough for a scripted run: 'VLcr' arrives as 12, while 'SEna' is
        // skipped because its text cannot be fetched.
        EXPECT_TRUE(gFilterGlobals->adapter->Scripted());
        EXPECT_FALSE(map.map.contains(FourCC("SEna")));
        EXPECT_EQ(map.map.value(FourCC("VLcr")), QVariant(12));
        EXPECT_FALSE(map.map.contains(FourCC("SEls"))) << "the descriptor's map replaces the whole map";
        // Written back without the text suite, text values are left out.
        gFilterGlobals->filter->UseTheseParameters(map);
        PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(map);
    }
    // The host started with a text entry under 'SEna'. A descriptor without any text therefore
    // shows that a new one was written, and the check for emptiness rules out that nothing was.
    EXPECT_FALSE(host.Descriptor().empty());
    for (auto const& [key, value] : host.Descriptor())
        EXPECT_NE(value.typeId(), QMetaType::QString) << FourCCText(int(key)).constData();
    host.ExpectNoLeaks("after the reads");
}

// Message boxes and calls into the host belong on the main thread, so an assertion raised on a
// worker has to travel there through the application object's event handling.
TEST(PhotoshopFilterApplication, AnAssertionOnAWorkerIsShownOnTheHostsMainThread)
{
    PluginTestHost host;
    host.SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 9; }));
    InProcessRun run(host);
    // The slot is looked up by its exact signature as text, so renaming it or changing a parameter
    // compiles without complaint and shows up here as -1.
    ASSERT_GE(QCoreApplication::instance()->metaObject()->indexOfSlot("MVAssertFailed(QString,uint,QString,void*)"),
              0);
    MVDiagnostics::SetAssertionsEnabled(true);
    std::atomic<bool> done{false};
    // The flag is atomic because the main thread polls it while the worker sets it.
    std::thread worker([&] {
        MV_AssertFailed("worker.cpp", 321, "Work", nullptr);
        done = true;
    });
    // The host's main thread goes on handling events, as the dialog's loop does.
    for (int i = 0; i < 1000 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joined after the event loop, not before: if the worker waits for the main thread to show the
    // message, an early join would leave both waiting for each other.
    worker.join();
    // The message may still be queued when the worker has finished, so events are handled for a
    // while longer. Both loops have a fixed number of turns, so a lost message fails the test and
    // does not hang it.
    for (int i = 0; i < 100 && host.MessagesShown().isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(host.MessagesShown().isEmpty());
    EXPECT_TRUE(host.MessagesShown().front().contains(QStringLiteral("321"))) << host.MessagesShown().front().toStdString();
    // The host counts calls that reach it from other threads, and the worker must have caused
    // none.
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}
