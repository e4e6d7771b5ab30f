// The loaded plug-in driven by the test host selector by selector: whole
// runs on 8- and 16-bit layers with and without a selection (the pixels
// compared with the engine's own render of the same layer), repeated runs
// from the stored block and from the descriptor, the host-version gate,
// Starts that fail or are cancelled, damaged and foreign parameter blocks,
// and output on a new layer for the companion plug-in.
#include <cmath>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QIODevice>
#include <QSettings>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/base/FourCC.h"
#include "support/FakeHostAdapter.h"
#include "support/PluginTestHost.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "vorlen/Vorlen.h"

// The plug-in makes the application object of each run.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

// The same four-character code in two types: the engine's parameter maps and the stored block are
// keyed by int, the host's descriptor entries by uint32_t.
constexpr int kAmount = FourCC("VLmb");
constexpr uint32_t kAmountKey = HostFourCC("VLmb");

// A layer with detail the blur changes: gradients and a bright square.
PluginTestHost::Document Layer(int16_t depth, bool selection, bool transparency = false, int width = 40,
                               int height = 32)
{
    // A full 16-bit sample is 32768, not 65535, the same scale ReferenceRender uses for a 16-bit
    // mask.
    const double full = depth == 16 ? 32768.0 : 255.0;
    auto doc = PluginTestHost::MakeDocument(width, height, depth, 3, transparency, [&](int x, int y, int p) {
        // Plane 3 is the transparency, filled with the full value everywhere, so only the colour
        // planes carry detail.
        if (p == 3)
            return full;
        const bool square = x >= 12 && x < 20 && y >= 10 && y < 18;
        // The square gives 0.9 of full, elsewhere a ramp runs from 0.1 up to just under 0.7. At 16
        // bits the square is round(29491.2) = 29491 and the pixel (0, 0) is round(3276.8) = 3277.
        // The square starts at x = 12, so a layer 12 pixels wide or less holds only the ramp.
        const double base = square ? 0.9 : 0.1 + 0.6 * ((x * (p + 1) + y * 3) % 17) / 17.0;
        return std::round(base * full);
    });
    if (selection) {
        // An empty vector stands for no selection, which is what ReferenceRender tests for, so the
        // vector gets its size only here.
        doc.selection.assign(size_t(width) * height, 0);
        // A rectangle with a half-selected top and left edge.
        const int left = width / 5, top = height / 5, right = width * 5 / 6, bottom = height * 4 / 5;
        // Right and bottom are exclusive. On the default 40 x 32 layer the rectangle covers x 8 to
        // 32 and y 6 to 24, with column 8 and row 6 at 128. The bright square lies wholly inside
        // it, so the blur has strong edges to change within the selection.
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                doc.selection[size_t(y) * width + x] = (x == left || y == top) ? 128 : 255;
    }
    return doc;
}

// The engine's render of the same layer with the same parameters, through
// the fake host inside this test program, for comparison with the plug-in.
std::vector<double> ReferenceRender(PluginTestHost::Document const& doc, FilterParametersMap const& parameters)
{
    // Qt keeps referring to argc and argv for as long as the application object lives, so they are
    // locals declared before it and outlive it.
    int argc = 1;
    char name[] = "reference";
    char* argv[] = {name, nullptr};
    // A process can hold only one application object at a time, so this function may be called
    // only while no run of the plug-in is open, that is before its first selector or after its
    // Finish.
    auto app = std::make_unique<BaseGraphicsApplication>(argc, argv);
    InstallVorlenFilterFactory();
    const int bytes = doc.BytesPerSample();
    FakeHostAdapter fake(PixelOrganization::Make(ColorSpace_RGB, 3, doc.transparency), bytes,
                         IntRect(0, 0, doc.width, doc.height));
    fake.FillInput([&](int x, int y, int c) { return doc.Sample(x, y, c); });
    if (!doc.selection.empty()) {
        // The box starts inside out, so the first selected sample sets all four sides. The + 1
        // below makes right and bottom exclusive: the default layer's selection gives (8, 6, 33,
        // 25). Half-selected samples count as selected here.
        IntRect box(doc.width, doc.height, 0, 0);
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x)
                if (doc.selection[size_t(y) * doc.width + x]) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        fake.SetMask(box, [&](int x, int y) {
            const int v = doc.selection[size_t(y) * doc.width + x];
            // The 8-bit selection is scaled to the 16-bit range in integers: 255 becomes 32768 and
            // 128 becomes 16448. At one byte per sample the value is passed on as it is.
            return bytes == 2 ? double((v * 32768 + 128) / 255) : double(v);
        });
        fake.selectionExistsOverride = true;
        fake.selectionExists = true;
    }
    IGeneralFilter* filter = CreateGeneralFilter(&fake, 0);
    EXPECT_NE(filter, nullptr);
    std::vector<double> out;
    // The empty result makes the size check in ExpectRendered fail, and the unique_ptr still
    // removes the application on this path.
    if (!filter)
        return out;
    filter->UseTheseParameters(parameters);
    EXPECT_EQ(int(filter->Render()), 0);
    const int planes = doc.Planes();
    // Samples are stored row by row, then pixel by pixel, then plane by plane. The comparing loops
    // walk the layer in the same order with one running index, so the two orders must change
    // together.
    for (int y = 0; y < doc.height; ++y)
        for (int x = 0; x < doc.width; ++x)
            for (int p = 0; p < planes; ++p)
                out.push_back(fake.OutputValue(x, y, p));
    // The filter goes before the application it was made under, and the application goes before
    // the return, so that the next run of the plug-in can make its own.
    DeleteGeneralFilter(filter);
    app.reset();
    return out;
}

// The parameter map a block holds, read with Qt's own stream operator.
QMap<int, QVariant> BlockMap(QByteArray const& block)
{
    // A block is a four-byte count followed by that many bytes of stream. One that is null or
    // shorter than the count reads as an empty map, so a caller's comparison of a value then fails
    // instead of reading past the end.
    QMap<int, QVariant> map;
    if (block.size() < 4)
        return map;
    int32_t count = 0;
    std::memcpy(&count, block.constData(), 4);
    EXPECT_EQ(count, block.size() - 4) << "the block's count in the machine's byte order";
    QDataStream in(block.mid(4));
    // The encoding of a QVariant depends on the stream version, so reader and writer must both be
    // fixed to the same one. With Qt's current default the bytes would be read differently.
    in.setVersion(QDataStream::Qt_4_6);
    in >> map;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    return map;
}

// The block of a map as a Qt 4.6 host wrote it.
QByteArray BlockOf(QMap<int, QVariant> const& map)
{
    // The count covers the stream alone, not its own four bytes. A map with one int takes 17 bytes
    // of stream (entry count 4, key 4, type 4, null flag 1, value 4), so the count is 17 and the
    // block 21 bytes long.
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << map;
    int32_t count = int32_t(stream.size());
    return QByteArray(reinterpret_cast<char const*>(&count), 4) + stream;
}

QVariant DescriptorValue(PluginTestHost::DescriptorEntries const& entries, uint32_t key)
{
    // The first entry with the key wins. A missing key gives an invalid QVariant, which differs
    // from a key that holds an empty text, so isValid() tells whether the key was written at all.
    for (auto const& [k, v] : entries)
        if (k == key)
            return v;
    return QVariant();
}

// Gives each test a newly loaded plug-in in a host of its own and checks afterwards that its runs
// were closed properly. A test that replaces the host must repeat these checks itself, since
// TearDown sees only the last one.
class PluginRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<PluginTestHost>();
        ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_TEST_PLUGIN_PATH)));
        // The setting is kept outside the process, so a value left by another program would change
        // where the output goes.
        QSettings("Morvane", "vorlen2").remove(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR));
    }
    void TearDown() override
    {
        // Every run leaves the host as it found it.
        EXPECT_EQ(QCoreApplication::instance(), nullptr) << "a run's application outlived the run";
        EXPECT_EQ(host->ForeignThreadCalls(), 0);
        EXPECT_EQ(host->DataSlot(), 0) << "the host's data slot is not the plug-in's";
        host->ExpectNoLeaks("after the test");
    }

    // Expects the output to be the engine's render of the input with parameters.
    void ExpectRendered(FilterParametersMap const& parameters, double tolerance)
    {
        // Call this after a finished run, because the reference needs an application object of its
        // own. The host's input must still be the layer that was rendered.
        const std::vector<double> reference = ReferenceRender(host->Input(), parameters);
        ASSERT_EQ(reference.size(), size_t(host->Input().width) * host->Input().height * host->Input().Planes());
        const int planes = host->Input().Planes();
        int changed = 0;
        size_t i = 0;
        for (int y = 0; y < host->Input().height; ++y)
            for (int x = 0; x < host->Input().width; ++x)
                for (int p = 0; p < planes; ++p, ++i) {
                    // The tolerance is in sample units of the layer's depth. A failed ASSERT
                    // leaves only this function, and the calling test goes on.
                    ASSERT_NEAR(host->OutputSample(x, y, p), reference[i], tolerance)
                        << "at (" << x << ", " << y << ") plane " << p;
                    // Closeness to the reference alone would also pass if both renders did
                    // nothing, so at least one sample has to differ from the input.
                    changed += host->OutputSample(x, y, p) != host->InputSample(x, y, p);
                }
        EXPECT_GT(changed, 0) << "the render left the layer as it was";
    }

    std::unique_ptr<PluginTestHost> host;
};

} // namespace

TEST_F(PluginRun, WholeRunsOnEightAndSixteenBitLayersWithAndWithoutASelection)
{
    struct Case
    {
        int16_t depth;
        bool selection;
        bool transparency;
    };
    // Four of the eight combinations, picked so that each pair of settings still occurs in all
    // four ways: for example both depths run with and without a selection, and both with and
    // without transparency.
    for (Case c : {Case{8, false, false}, Case{8, true, true}, Case{16, false, true}, Case{16, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.depth << "-bit, selection " << c.selection << ", transparency "
                                          << c.transparency);
        // The old host is destroyed before the next one is made, so two loaded plug-ins never
        // overlap, and each case starts without stored parameters.
        host.reset();
        host = std::make_unique<PluginTestHost>();
        ASSERT_TRUE(host->Load(QStringLiteral(VORLEN_TEST_PLUGIN_PATH)));
        host->SetDocument(Layer(c.depth, c.selection, c.transparency));
        // Far above the 52428800 (50 * 1024 * 1024) expected after the run, so that the lowering
        // in Prepare can be seen.
        host->Record().maxSpace = 2000000000;
        // A scripting host; nothing recorded yet, so the dialog shows.
        host->SetDescriptorParameters(plugInDialogDisplay, {}, false);
        PluginTestHost::RunOptions options;
        options.onDialog = [](QDialog& dialog) {
            auto* amount = dialog.findChild<QSpinBox*>(QStringLiteral("amount"));
            ASSERT_NE(amount, nullptr);
            EXPECT_EQ(amount->value(), 20) << "the dialog opens with the filter's default";
            // 35 differs from the default of 20, so finding it in the pixels, the block and the
            // descriptor shows that the dialog's value went all the way through.
            amount->setValue(35);
        };
        const PluginTestHost::RunResults results = host->Run(options);
        EXPECT_EQ(results.Final(), 0);
        EXPECT_EQ(results.parameters, 0);
        EXPECT_EQ(results.prepare, 0);
        EXPECT_EQ(results.start, 0);
        EXPECT_EQ(results.continues, std::vector<int16_t>{0});
        EXPECT_TRUE(results.finishCalled);
        EXPECT_EQ(host->Record().maxSpace, 52428800);
        EXPECT_EQ(host->Record().autoMask, 0);
        EXPECT_EQ(host->DialogsShown(), QStringList{QStringLiteral("Vorlen Test Dialog")});
        EXPECT_TRUE(host->MessagesShown().isEmpty()) << host->MessagesShown().join(u'\n').toStdString();
        EXPECT_EQ(host->WatchCursorSettings(), std::vector<intptr_t>{1});
        EXPECT_GT(host->BufferAllocations(), 0) << "pixel memory comes from the host's buffers";
        EXPECT_FALSE(host->ProgressReports().empty());

        // The dialog's amount is what was rendered and what was stored.
        FilterParametersMap used;
        used.SetParameter(kAmount, 35);
        ExpectRendered(used, c.depth == 16 ? 2.0 : 1.0);
        const QMap<int, QVariant> stored = BlockMap(host->ParameterBlock());
        EXPECT_EQ(stored.value(kAmount), QVariant(35));
        EXPECT_FALSE(stored.contains(FourCC("VLpm"))) << "a never-saved key reached the host";
        EXPECT_EQ(DescriptorValue(host->Descriptor(), kAmountKey), QVariant(35));
        host->ExpectNoLeaks("after the run");
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

TEST_F(PluginRun, RepeatedRunsFromTheStoredBlockAndFromTheDescriptorShowNoDialog)
{
    host->SetDocument(Layer(8, true));
    host->SetDescriptorParameters(plugInDialogDisplay, {}, false);
    PluginTestHost::RunOptions options;
    options.onDialog = [](QDialog& dialog) { dialog.findChild<QSpinBox*>(QStringLiteral("amount"))->setValue(55); };
    ASSERT_EQ(host->Run(options).Final(), 0);
    const QByteArray block = host->ParameterBlock();
    const PluginTestHost::DescriptorEntries recorded = host->Descriptor();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(DescriptorValue(recorded, kAmountKey), QVariant(55));
    // Map-valued parameters travel as text; an empty map as the empty text.
    EXPECT_EQ(DescriptorValue(recorded, HostFourCC("SEls")), QVariant(QString()));
    EXPECT_FALSE(DescriptorValue(recorded, HostFourCC("NLav")).isValid()) << "no new-layer keys without the companion";
    FilterParametersMap expected;
    expected.SetParameter(kAmount, 55);
    // Computed once, between two runs. It holds for the later runs too, because Layer gives the
    // same samples each time for the same arguments.
    const std::vector<double> reference = ReferenceRender(host->Input(), expected);

    auto expectOutput = [&] {
        // The three planes are fixed here because this layer has no transparency.
        size_t i = 0;
        for (int y = 0; y < host->Input().height; ++y)
            for (int x = 0; x < host->Input().width; ++x)
                for (int p = 0; p < 3; ++p, ++i)
                    ASSERT_NEAR(host->OutputSample(x, y, p), reference[i], 1.0) << "(" << x << ", " << y << ")";
    };

    // The editor repeats the filter from its stored block (no descriptor, no dialog).
    host->SetDocument(Layer(8, true));
    host->SetDescriptorParameters(plugInDialogDontDisplay, {}, false);
    PluginTestHost::RunOptions repeat;
    repeat.callParameters = false;
    ASSERT_EQ(host->Run(repeat).Final(), 0);
    // The host's list of dialogs grows over all its runs, so the one entry is the first run's.
    EXPECT_EQ(host->DialogsShown().size(), 1) << "a repeated run showed the dialog";
    expectOutput();
    EXPECT_EQ(host->ParameterBlock(), block) << "the repeated run stores the same block";

    // An action plays the recorded descriptor back, over a block that says otherwise.
    host->SetDocument(Layer(8, true));
    // The block says 90 and the descriptor 55, so the pixels and the block stored afterwards show
    // which of the two was used.
    QMap<int, QVariant> other;
    other.insert(kAmount, 90);
    host->SetParameterBlock(BlockOf(other));
    host->SetDescriptorParameters(plugInDialogDontDisplay, recorded);
    ASSERT_EQ(host->Run(repeat).Final(), 0);
    EXPECT_EQ(host->DialogsShown().size(), 1);
    expectOutput();
    EXPECT_EQ(BlockMap(host->ParameterBlock()).value(kAmount), QVariant(55));
}

TEST_F(PluginRun, ADescriptorReplacesTheBlockAndCarriesMapsAsText)
{
    host->SetDocument(Layer(8, false, false, 12, 10));
    QMap<int, QVariant> stored;
    // The descriptor below has no usable amount, as its 'VLmb' is a text. The result must then be
    // the default 20 and not this 40: a descriptor is not merged with the block.
    stored.insert(kAmount, 40);
    host->SetParameterBlock(BlockOf(stored));
    host->SetDescriptorParameters(
        plugInDialogDontDisplay,
        {{HostFourCC("VLcr"), QVariant(10)},
         {HostFourCC("SEls"), QVariant(QStringLiteral("de -=- QString -=- Weich -=- fr -=- QString -=- Doux"))},
         // Keys the filter does not know and values of the wrong kind are dropped.
         {HostFourCC("ZZzz"), QVariant(3)},
         {HostFourCC("VLmb"), QVariant(QStringLiteral("x"))},
         {HostFourCC("NLab"), QVariant(true)}});
    ASSERT_EQ(host->Run().Final(), 0);
    const QMap<int, QVariant> written = BlockMap(host->ParameterBlock());
    EXPECT_EQ(written.value(FourCC("VLcr")), QVariant(10));
    EXPECT_EQ(written.value(kAmount), QVariant(20)) << "the descriptor replaces the block's values";
    EXPECT_FALSE(written.contains(FourCC("ZZzz")));
    EXPECT_FALSE(written.contains(FourCC("NLab")));
    // The text is a row of triples of key, type name and value, joined by " -=- ". The two triples
    // above give this map of two names, and writing the map gives the same text back.
    QVariantMap names;
    names.insert(QStringLiteral("de"), QStringLiteral("Weich"));
    names.insert(QStringLiteral("fr"), QStringLiteral("Doux"));
    EXPECT_EQ(written.value(FourCC("SEls")), QVariant(names));
    EXPECT_EQ(DescriptorValue(host->Descriptor(), HostFourCC("SEls")),
              QVariant(QStringLiteral("de -=- QString -=- Weich -=- fr -=- QString -=- Doux")));
    EXPECT_TRUE(host->DialogsShown().isEmpty());
}

TEST_F(PluginRun, TheHostVersionGateAndTheSelectorsOutsideARun)
{
    host->SetDocument(Layer(8, false, false, 8, 8));
    struct Case
    {
        uint32_t signature;
        bool hasVersion;
        int32_t version;
        bool refused;
    };
    // The limit is 0xC0000: 0xBFFFF is the last version refused, and -5 shows that the comparison
    // is signed. The limit applies only to Photoshop's own signature, so another host passes with
    // 0x10000, and so does a Photoshop that reports no version.
    const Case cases[] = {
        {kPhotoshopSignature, true, 0xBFFFF, true},  {kPhotoshopSignature, true, 0x50000, true},
        {kPhotoshopSignature, true, -5, true},       {kPhotoshopSignature, true, 0xC0000, false},
        {HostFourCC("ABCD"), true, 0x10000, false},  {kPhotoshopSignature, false, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.version << " has " << c.hasVersion);
        host->Record().hostSig = c.signature;
        if (c.hasVersion)
            host->SetHostVersion(c.version);
        else
            host->ClearHostVersion();
        const int acquired = int(host->SuiteAcquisitions().size());
        // resultUnwritten tells a call that left the result alone from one that wrote 0. About
        // writes a result here only to refuse the host.
        EXPECT_EQ(host->Call(filterSelectorAbout), c.refused ? -1 : PluginTestHost::resultUnwritten);
        const int16_t parameters = host->Call(filterSelectorParameters);
        EXPECT_EQ(parameters, c.refused ? -1 : 0);
        if (c.refused) {
            EXPECT_EQ(int(host->SuiteAcquisitions().size()), acquired) << "a refused host was asked for suites";
            EXPECT_EQ(QCoreApplication::instance(), nullptr);
        } else {
            EXPECT_NE(QCoreApplication::instance(), nullptr) << "Parameters makes the run's state";
            // Parameters has opened a run, so Finish must close it even though no Start came
            // between. Otherwise the application would still exist in the next case.
            EXPECT_EQ(host->Call(filterSelectorFinish), 0);
        }
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
    EXPECT_EQ(host->SuiteAcquisitions().at(kPSChannelPortsSuite), host->SuiteAcquisitions().at(kASZStringSuite));

    // Prepare lowers maxSpace only when the host offers more; bufferSpace stays.
    host->SetHostVersion(0xD0000);
    // Already below the plug-in's limit of 52428800, so it must stay as it is.
    host->Record().maxSpace = 40000000;
    host->Record().bufferSpace = 123;
    EXPECT_EQ(host->Call(filterSelectorPrepare), 0);
    EXPECT_EQ(host->Record().maxSpace, 40000000);
    EXPECT_EQ(host->Record().bufferSpace, 123);
    // A selector beyond Finish answers nothing but holds the suites only for the call.
    EXPECT_EQ(host->Call(7), PluginTestHost::resultUnwritten);
    EXPECT_EQ(host->Call(filterSelectorFinish), 0);
    EXPECT_TRUE(host->ParameterBlock().isNull()) << "a run without Start stores nothing";
}

// All the runs share one host and one stored block, so anything a failed Start left behind would
// show in a later step. The last run must still find the amount 40 from the beginning.
TEST_F(PluginRun, FailedAndCancelledStartsLeaveNoStateAndKeepTheStoredParameters)
{
    QMap<int, QVariant> stored;
    stored.insert(kAmount, 40);
    const QByteArray block = BlockOf(stored);

    // A host without a callback the plug-in needs.
    host->SetDocument(Layer(8, false, false, 12, 10));
    host->SetParameterBlock(block);
    // Kept so that it can be put back below, since the later runs use the same host record.
    auto display = host->Record().displayPixels;
    host->Record().displayPixels = nullptr;
    PluginTestHost::RunResults results = host->Run();
    EXPECT_EQ(results.start, 1);
    EXPECT_FALSE(results.finishCalled);
    EXPECT_EQ(host->ParameterBlock(), block) << "a Start that read nothing replaced the stored block";
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    host->Record().displayPixels = display;

    // The host cancels the selection's delivery.
    host->SetDocument(Layer(8, true, false, 12, 10));
    host->FailAdvance(1, userCanceledErr);
    results = host->Run();
    EXPECT_EQ(results.start, 1);
    EXPECT_EQ(host->ParameterBlock(), block);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    // The user cancels the dialog.
    PluginTestHost::RunOptions cancel;
    cancel.dialog = PluginTestHost::DialogAnswer::Cancel;
    // 77 differs from the stored 40, so a value that slipped through the cancelled dialog would be
    // seen in the block.
    cancel.onDialog = [](QDialog& dialog) { dialog.findChild<QSpinBox*>(QStringLiteral("amount"))->setValue(77); };
    results = host->Run(cancel);
    EXPECT_EQ(results.start, 1);
    EXPECT_EQ(host->DialogsShown().size(), 1);
    EXPECT_EQ(host->ParameterBlock(), block) << "a cancelled dialog stored its parameters";
    EXPECT_FALSE(host->HasDescriptorHandle());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(host->Output(), host->Input().samples);

    // Locked transparency: refused with the message, the parameters read are stored again.
    host->SetDocument(Layer(8, false, true, 12, 10));
    host->Record().filterCase = filterCaseProtectedTransparencyNoSelection;
    results = host->Run();
    EXPECT_EQ(results.start, 1);
    ASSERT_EQ(host->MessagesShown().size(), 1);
    EXPECT_EQ(host->MessagesShown().front(),
              QStringLiteral("This filter requires editable transparency.  Please turn off Lock Transparent Pixels "
                             "in the Layers palette."));
    EXPECT_EQ(BlockMap(host->ParameterBlock()).value(kAmount), QVariant(40));
    // The same refusal in a run without the dialog says nothing.
    host->SetDescriptorParameters(plugInDialogDontDisplay, {}, false);
    EXPECT_EQ(host->Run().start, 1);
    // Still the one message of the run before, as the list is not emptied between runs.
    EXPECT_EQ(host->MessagesShown().size(), 1);
    host->RemoveDescriptorParameters();

    // After all of that a good run works from a clean state.
    host->SetDocument(Layer(8, false));
    results = host->Run();
    EXPECT_EQ(results.Final(), 0);
    FilterParametersMap used;
    used.SetParameter(kAmount, 40);
    ExpectRendered(used, 1.0);
}

TEST_F(PluginRun, DamagedTruncatedAndForeignBlocksFallBackToDefaults)
{
    QMap<int, QVariant> good;
    good.insert(kAmount, 55);
    const QByteArray valid = BlockOf(good);
    // The block is taken by value, so the valid one stays untouched for the other cases. It must
    // hold at least four bytes, because the count is written over the first four.
    auto withCount = [](QByteArray block, int32_t count) {
        std::memcpy(block.data(), &count, 4);
        return block;
    };
    // A foreign map: an unknown key, a value of the wrong type, a known key.
    QMap<int, QVariant> foreign;
    foreign.insert(FourCC("ZZzz"), 5);
    foreign.insert(FourCC("VLcr"), QStringLiteral("ten"));
    foreign.insert(FourCC("VLea"), std::nan(""));
    foreign.insert(kAmount, 61);
    // A value kind whose length the reader cannot know ends the stream.
    QMap<int, QVariant> unknownKind;
    unknownKind.insert(kAmount, 62);
    // The amount 62 beside it is valid, yet the run is expected to use 20: a stream that cannot be
    // read to its end is dropped as a whole. In the foreign map only the bad entries are dropped,
    // and 61 survives.
    unknownKind.insert(FourCC("VLcr"), QVariant(QPoint(1, 2)));

    struct Case
    {
        char const* what;
        QByteArray block;
        int amount; // what the run used and stored again
    };
    // In the truncated case the count is made to fit: 18 of 21 bytes are left and the count says
    // 14, so only the stream itself can reveal the damage. In the first count case the count says
    // 21 where 17 bytes follow. The huge entry count announces 2147483647 entries and holds none.
    const Case cases[] = {
        {"valid", valid, 55},
        {"count beyond the handle", withCount(valid, valid.size()), 20},
        {"negative count", withCount(valid, -8), 20},
        {"truncated stream", withCount(valid.left(valid.size() - 3), valid.size() - 7), 20},
        {"shorter than a count", QByteArray("\x01\x00", 2), 20},
        {"huge entry count", withCount(QByteArray(4, 0) + QByteArray("\x7f\xff\xff\xff", 4), 4), 20},
        {"random bytes", withCount(QByteArray(4, 0) + QByteArray(64, '\x5a'), 64), 20},
        {"foreign entries", BlockOf(foreign), 61},
        {"unknown value kind", BlockOf(unknownKind), 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        host->SetDocument(Layer(8, false, false, 10, 8));
        host->SetParameterBlock(c.block);
        host->SetDescriptorParameters(plugInDialogDontDisplay, {}, false);
        PluginTestHost::RunOptions repeat;
        repeat.callParameters = false;
        ASSERT_EQ(host->Run(repeat).Final(), 0);
        const QMap<int, QVariant> written = BlockMap(host->ParameterBlock());
        EXPECT_EQ(written.value(kAmount), QVariant(c.amount));
        EXPECT_FALSE(written.contains(FourCC("ZZzz")));
        // Holds for all the cases: whatever the block held, the one stored afterwards has an int
        // here again, also where the foreign map had the text "ten".
        EXPECT_EQ(written.value(FourCC("VLcr")).typeId(), QMetaType::Int);
        EXPECT_TRUE(std::isfinite(written.value(FourCC("VLea")).toDouble()));
    }
    // A purged handle is no block at all.
    host->SetDocument(Layer(8, false, false, 10, 8));
    host->SetPurgedParameterBlock();
    ASSERT_EQ(host->Run().Final(), 0);
    EXPECT_EQ(BlockMap(host->ParameterBlock()).value(kAmount), QVariant(20));
}

TEST_F(PluginRun, ARunForTheCompanionShowsNoDialogAndReportsARenderFailureItself)
{
    host->SetDocument(Layer(8, false, false, 12, 10));
    QMap<int, QVariant> stored;
    stored.insert(kAmount, 40);
    host->SetParameterBlock(BlockOf(stored));
    // This registration and the descriptor's 'NLap' are both in place for the first run. The
    // second run keeps the registration but has no descriptor, and is treated as an ordinary one.
    host->Register("Running from MVPendrel", {{HostFourCC("on  "), QVariant(true)}});
    host->SetDescriptorParameters(plugInDialogDisplay, {{HostFourCC("NLap"), QVariant(true)},
                                                        {kAmountKey, QVariant(90)}});
    // The render runs out of host memory.
    PluginTestHost::RunOptions options;
    options.callParameters = false;
    // The selectors are called one by one instead of through Run, because the failure has to be
    // set between Start and Continue. Set earlier, it could already strike in Start.
    host->Call(filterSelectorPrepare);
    ASSERT_EQ(host->Call(filterSelectorStart), 0);
    EXPECT_TRUE(host->DialogsShown().isEmpty());
    host->FailBufferFromCall(1);
    ASSERT_EQ(host->Record().advanceState(), noErr);
    EXPECT_EQ(host->Call(filterSelectorContinue), 1);
    EXPECT_EQ(host->MessagesShown(),
              QStringList{QStringLiteral("The filter ran out of available memory while rendering the effect.")});
    host->FailBufferFromCall(0);
    EXPECT_EQ(host->Call(filterSelectorFinish), 0);
    // The descriptor's own values were not read; the block's were used and stored.
    EXPECT_EQ(BlockMap(host->ParameterBlock()).value(kAmount), QVariant(40));

    // The same failure in an ordinary run goes to the host unchanged.
    host->SetDocument(Layer(8, false, false, 12, 10));
    host->RemoveDescriptorParameters();
    host->Call(filterSelectorPrepare);
    ASSERT_EQ(host->Call(filterSelectorStart), 0);
    host->FailBufferFromCall(1);
    ASSERT_EQ(host->Record().advanceState(), noErr);
    // Here the error code itself is returned and the message count stays at the first run's one.
    // In the companion's run the plug-in showed the message and returned 1.
    EXPECT_EQ(host->Call(filterSelectorContinue), -108);
    EXPECT_EQ(host->MessagesShown().size(), 1);
    host->FailBufferFromCall(0);
    EXPECT_EQ(host->Call(filterSelectorFinish), 0);
}
