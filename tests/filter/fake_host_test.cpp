/*
 * Runs FakeHostAdapter through the shared host adapter contract and then tests its own extras
 * directly. For the contract, a target builds a host from the described image, fills pixels and
 * mask from the contract's sample functions, and lets the suite read output and script a cancelled
 * colour pick. The direct tests use small images whose expected values can be worked out by hand,
 * from clipping at the layer edge to colour conversion. Each test builds its own hosts, so
 * scripts, logs and counters don't carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "support/FakeHostAdapter.h"
#include "support/HostAdapterContract.h"
#include "support/TestHostMemory.h"

namespace {

class FakeHostTarget : public HostAdapterContractTarget
{
public:
    QString Name() const override { return "Fake"; }
    std::unique_ptr<IHostAdapter> Make(HostAdapterContractImage const& image) override
    {
        // Copied into the lambdas below, so they don't depend on the image description outliving
        // this call.
        const int b = image.bytesPerChannel;
        auto host = std::make_unique<FakeHostAdapter>(image.organization, b, IntRect(0, 0, image.size.x, image.size.y));
        // The samples are generated at the host's own depth, from the same function the contract
        // offers for expected values.
        host->FillInput([b](int x, int y, int c) { return ContractSample(x, y, c, b); });
        if (image.withMask)
            host->SetMask(image.maskArea, [b](int x, int y) { return ContractMaskSample(x, y, b); });
        return host;
    }
    // The cast relies on the adapter being one that Make built; the same goes for
    // ScriptPickColorCancel. Returning true reports that the output value could be read.
    bool ReadOutput(IHostAdapter& adapter, int x, int y, int c, double& value) override
    {
        value = static_cast<FakeHostAdapter&>(adapter).OutputValue(x, y, c);
        return true;
    }
    bool ScriptPickColorCancel(IHostAdapter& adapter) override
    {
        // PickColor hands this answer back. A picked colour goes with 0, as ColoursAndCorrection
        // shows, so 1 stands for the cancel.
        static_cast<FakeHostAdapter&>(adapter).SetPickColorAnswer(1);
        return true;
    }
};

// Three channels without alpha at one byte each, with the layer at the origin. The pixels are not
// filled, so tests that need certain input must set it themselves.
FakeHostAdapter Rgb8(int width = 6, int height = 4)
{
    return FakeHostAdapter(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, width, height));
}

} // namespace

// One target object serves all tests of the suite. It keeps no state, and Make returns a new host
// each time.
INSTANTIATE_TEST_SUITE_P(Fake, HostAdapterContract,
                         ::testing::Values(std::shared_ptr<HostAdapterContractTarget>(new FakeHostTarget)),
                         HostAdapterContractName);

TEST(FakeHostAdapter, ReadPartlyOutsideChangesOnlyTheOverlap)
{
    // A layer away from the origin, at every depth.
    for (int b : {1, 2, 4}) {
        // Right and bottom edges are exclusive: the layer covers x 10 to 15 and y 20 to 23, the
        // buffer below x 8 to 11 and y 22 to 26. They share only x 10 to 11 and y 22 to 23, four
        // of the twenty pixels.
        FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, true), b, IntRect(10, 20, 16, 24));
        MVImageBuffer buf(IntRect(8, 22, 12, 27), b, 4);
        std::memset(buf.data, 0x11, size_t(buf.rowBytes) * 5);
        // A copy of the filled buffer, against which the pixels outside the overlap are compared
        // byte for byte.
        std::vector<uint8_t> before(buf.data, buf.data + size_t(buf.rowBytes) * 5);
        ASSERT_EQ(int(host.ReadInputPixels(buf)), 0);
        for (int y = 22; y < 27; ++y)
            for (int x = 8; x < 12; ++x) {
                // Two comparisons are enough, since the loops already keep x below 12 and y at 22
                // or more.
                const bool inside = x >= 10 && y < 24;
                uint8_t const* p = buf.PixelAddress(x, y);
                const size_t offset = size_t(p - buf.data);
                for (int c = 0; c < 4; ++c) {
                    if (inside) {
                        double v;
                        // The wider samples are copied out with memcpy, as the byte pointer can't
                        // simply be read as another type. A double holds all three sample types
                        // exactly, so the comparison below needs no tolerance.
                        if (b == 1) v = p[c];
                        else if (b == 2) { uint16_t s; std::memcpy(&s, p + 2 * c, 2); v = s; }
                        else { float f; std::memcpy(&f, p + 4 * c, 4); v = f; }
                        ASSERT_EQ(v, host.InputValue(x, y, c)) << b << " " << x << "," << y;
                    } else {
                        ASSERT_EQ(std::memcmp(p + b * c, before.data() + offset + b * c, size_t(b)), 0)
                            << b << " " << x << "," << y;
                    }
                }
            }
    }
}

TEST(FakeHostAdapter, LogsCallsWithTheirThread)
{
    FakeHostAdapter host = Rgb8();
    host.GetLayerArea();
    MVImageBuffer buf(IntRect(0, 0, 2, 2), 1, 3);
    host.ReadInputPixels(buf);
    QThread* worker = nullptr;
    QtConcurrent::run([&] {
        worker = QThread::currentThread();
        host.AllocateMemoryBlock(0);
    }).waitForFinished();
    // Read only after the wait, when the worker has made its call and set its thread pointer.
    const auto calls = host.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, QString("GetLayerArea"));
    EXPECT_EQ(calls[0].thread, QThread::currentThread());
    EXPECT_EQ(calls[1].operation, QString("ReadInputPixels"));
    EXPECT_EQ(calls[1].rect, IntRect(0, 0, 2, 2));
    EXPECT_EQ(calls[2].thread, worker);
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_EQ(host.CountOf("ReadInputPixels"), 1);
    host.ClearLog();
    EXPECT_TRUE(host.Calls().empty());
}

TEST(FakeHostAdapter, ScriptedResultsAndAborts)
{
    FakeHostAdapter host = Rgb8();
    // Fails from the second write on: the first returns 0, the later ones -108.
    host.FailFrom("WriteOutputPixels", -108, 2);
    // The script gets the number of the call, counted from 1, so only the first read fails.
    host.ScriptResult("ReadInputPixels", [](int call) { return call == 1 ? 5 : 0; });
    MVImageBuffer buf(IntRect(0, 0, 2, 2), 1, 3);
    std::memset(buf.data, 0, size_t(buf.rowBytes) * 2);
    EXPECT_EQ(int(host.ReadInputPixels(buf)), 5);
    EXPECT_EQ(buf.data[0], 0) << "a failed read does no work";
    EXPECT_EQ(int(host.ReadInputPixels(buf)), 0);
    EXPECT_EQ(int(host.WriteOutputPixels(buf)), 0);
    EXPECT_EQ(int(host.WriteOutputPixels(buf)), -108);
    EXPECT_EQ(int(host.WriteOutputPixels(buf)), -108);

    // The third check is the first to report the abort.
    host.AbortFromCheck(3);
    EXPECT_FALSE(host.CheckAbort());
    EXPECT_FALSE(host.CheckAbort());
    EXPECT_TRUE(host.CheckAbort());
    // A second host, untouched by the scripts and the abort of the first.
    FakeHostAdapter other = Rgb8();
    EXPECT_FALSE(other.CheckAbort());
    other.RequestAbort();
    EXPECT_TRUE(other.CheckAbort());

    // Wrong buffer layouts are refused.
    MVImageBuffer wrongDepth(IntRect(0, 0, 2, 2), 2, 3);
    EXPECT_EQ(int(other.ReadInputPixels(wrongDepth)), -1);
    EXPECT_EQ(int(other.WriteOutputPixels(wrongDepth)), -1);
}

TEST(FakeHostAdapter, MaskAtEveryDepth)
{
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 2, IntRect(0, 0, 8, 8));
    EXPECT_FALSE(host.SelectionExists());
    // At two bytes a full selection is 32768, so column 2 is fully selected and columns 3 to 5 are
    // half selected.
    host.SetMask(IntRect(2, 2, 6, 6), [](int x, int y) { return x == 2 ? 32768.0 : 16384.0; });
    EXPECT_TRUE(host.SelectionExists());
    EXPECT_EQ(host.GetSelectionBoundingBox(), IntRect(2, 2, 6, 6));

    MVImageBuffer wide(IntRect(0, 0, 8, 8), 2, 1); // reaches beyond the box: unselected there
    ASSERT_EQ(int(host.ReadMaskPixels(IntRect(0, 0, 8, 8), wide)), 0);
    auto at16 = [&](int x, int y) { uint16_t v; std::memcpy(&v, wide.PixelAddress(x, y), 2); return int(v); };
    EXPECT_EQ(at16(2, 3), 32768);
    EXPECT_EQ(at16(3, 3), 16384);
    EXPECT_EQ(at16(1, 3), 0);

    MVImageBuffer bytes(IntRect(2, 2, 6, 6), 1, 1);
    ASSERT_EQ(int(host.ReadMaskPixels(IntRect(2, 2, 6, 6), bytes)), 0);
    // 32768 becomes 255. The half value gives 16384 * 255 / 32768 = 127.5, which is rounded up to
    // 128.
    EXPECT_EQ(*bytes.PixelAddress(2, 2), 255);
    EXPECT_EQ(*bytes.PixelAddress(4, 2), 128);

    SingleChannelImage<unsigned char> scaled(IntRect(0, 0, 4, 4));
    ASSERT_EQ(int(host.ReadScaledMaskPixels(scaled, Vector2<int>(4, 4))), 0);
    // Nearest neighbour at centres: target 0 reads source 1, target 1 source 3.
    EXPECT_EQ(*scaled.PixelAt(0, 0), 0);
    EXPECT_EQ(*scaled.PixelAt(1, 1), 128);
    EXPECT_EQ(*scaled.PixelAt(3, 3), 0);
}

TEST(FakeHostAdapter, ScaledReadsConvertToEightBits)
{
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 2, IntRect(0, 0, 4, 4));
    // Only column 0 has the full value, so the result tells which source column was read.
    host.FillInput([](int x, int y, int c) { return x == 0 ? 32768.0 : 16384.0; });
    Image<unsigned char> half(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, 2, 2));
    // Filled with a value that no converted sample has, so a pixel left unwritten would not pass.
    half.Fill(7, half.Rect());
    ASSERT_EQ(int(host.ReadScaledInputPixels(half, Vector2<int>(2, 2), IHostAdapter::Fast)), 0);
    // Nearest neighbour at centres: target x 0 reads source x 1.
    EXPECT_EQ(int(half.PixelAt(0, 0)[0]), 128);
    const auto calls = host.CallsOf("ReadScaledInputPixels8");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect, IntRect(0, 0, 2, 2));
}

TEST(FakeHostAdapter, FilesSnapshotsAndMemory)
{
    FakeHostAdapter host = Rgb8();
    host.numberOfFiles = 3;
    // File indices start at 0, so this is the last of the three.
    host.filesThatFailToLoad = {2};
    EXPECT_TRUE(host.MultipleFiles());
    FilterParametersMap p;
    p.SetParameter(FourCC("TSa1"), 5);
    host.TakeSnapshot(p);
    EXPECT_TRUE(host.MoveToNextFile(true));
    EXPECT_FALSE(host.MoveToNextFile(true)); // the third file fails to load
    // The failed load still moved on: the current file is the one that could not be loaded.
    EXPECT_EQ(host.GetCurrentFile(), 2);
    EXPECT_FALSE(host.MoveToNextFile(false)); // no next file
    // The snapshot is filed under the index that was current when it was taken, and later moves
    // leave it there.
    EXPECT_EQ(host.snapshots.value(0).GetParameter<int>(FourCC("TSa1")), 5);
    // Holds the argument of each MoveToNextFile call, including the two that returned false.
    EXPECT_EQ(host.moveLoads, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(host.MoveToPreviousFile());

    void* a = host.AllocateMemoryBlock(16);
    EXPECT_EQ(host.LiveMemoryBlocks(), 1);
    host.FreeMemoryBlock(a);
    // Freeing the block again is counted as a bad free and does not push the live count below 0.
    host.FreeMemoryBlock(a);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0);
    EXPECT_EQ(host.BadFrees(), 1);
}

TEST(FakeHostAdapter, ImageMemoryStaysOutOfTheCountedAllocator)
{
    TestHostMemory::Scope memory;
    // Set before the host exists, so that its image and its mask are both created while the
    // counted allocator is failing.
    TestHostMemory::FailFromCall(1);
    FakeHostAdapter host = Rgb8(100, 100);
    host.SetMask(IntRect(0, 0, 10, 10), [](int, int) { return 255.0; });
    EXPECT_EQ(TestHostMemory::LiveBlocks(), 0);
}

TEST(FakeHostAdapter, ColoursAndCorrection)
{
    FakeHostAdapter host = Rgb8();
    // Starts as gray so that a later change of the space can be seen.
    ColorSpace space = ColorSpace_Gray;
    short c[4] = {};
    host.GetForegroundColor(space, c);
    EXPECT_EQ(std::vector<short>(c, c + 3), (std::vector<short>{170, 170, 170}));
    host.GetBackgroundColor(space, c);
    EXPECT_EQ(std::vector<short>(c, c + 3), (std::vector<short>{85, 85, 85}));
    const short picked[4] = {1, 2, 3, 4};
    host.SetPickColorAnswer(0, ColorSpace_CMYK, picked);
    // The answer 0 comes back, and both the space and the four components are overwritten.
    EXPECT_EQ(host.PickColor(space, c), 0);
    EXPECT_EQ(space, ColorSpace_CMYK);
    EXPECT_EQ(c[3], 4);

    short out[4] = {9, 9, 9, 9};
    host.ConvertColor(ColorSpace_RGB, picked, ColorSpace_Lab, out);
    EXPECT_EQ(out[0], 9) << "no converter: the output is left alone";
    // Returns true after writing only the first component: 1 + 1 = 2.
    host.SetColorConverter([](ColorSpace, short const* in, ColorSpace, short* o) {
        o[0] = short(in[0] + 1);
        return true;
    });
    host.ConvertColor(ColorSpace_RGB, picked, ColorSpace_Lab, out);
    EXPECT_EQ(out[0], 2);

    // Two pixels wide and one high, away from the origin. The output starts at the image's own
    // corner, so argb[0] belongs to pixel (3, 3).
    Image<unsigned char> image(PixelOrganization::Make(ColorSpace_RGB, 3, true), IntRect(3, 3, 5, 4));
    unsigned char* p = image.PixelAt(3, 3);
    p[0] = 10; p[1] = 20; p[2] = 30; p[3] = 40;
    uint32_t argb[2] = {};
    host.ColorCorrect(&image, reinterpret_cast<unsigned char*>(argb));
    // The bytes come in as red, green, blue, alpha and leave as one 32-bit value with alpha on
    // top: 0x280A141E.
    EXPECT_EQ(argb[0], (40u << 24) | (10u << 16) | (20u << 8) | 30u);
}
