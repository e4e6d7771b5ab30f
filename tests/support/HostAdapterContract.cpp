/*
 * Checks that a host adapter describes, reads, writes and converts an image as the contract asks,
 * whatever host is behind it. Most tests ask the target for an adapter over a small described
 * image and compare the answers with the sample formulas, so no reference pictures are stored.
 * Pixels pass through Load and Store as doubles, which lets one test body serve both the 8 and the
 * 16 bit image. Calls that must also work off the main thread go through RunOnWorker.
 */
#include "HostAdapterContract.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QMetaObject>

#include "image/pixels/SampleConversion.h"

// Programs without an adapter of their own do not instantiate the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostAdapterContract);

// The value depends on position and channel, so a shifted read shows up: at 8 bits (0, 0) gives 3,
// 100 and 197 for channels 0 to 2, and (1, 0) starts with 32. Coordinates must not be negative, as
// % could then give a negative value.
double ContractSample(int x, int y, int c, int bytesPerChannel)
{
    const int v = (x * 29 + y * 53 + c * 97 + 3) % 256;
    if (bytesPerChannel == 1)
        return v;
    if (bytesPerChannel == 2)
        return SampleByteToShort(static_cast<unsigned char>(v));
    return v / 255.0;
}

// A column adds one level and a row adds two, modulo 3, so swapping x and y shows: (1, 0) gives
// 127 and (0, 1) gives 254.
double ContractMaskSample(int x, int y, int bytesPerChannel)
{
    const int v = ((x + 2 * y) % 3) * 127; // 0, 127, 254
    if (bytesPerChannel == 2)
        return SampleByteToShort(static_cast<unsigned char>(v));
    return v;
}

// gtest builds the test names from this, so Name must be unique among the targets of one
// instantiation and hold only letters, digits and underscores.
std::string HostAdapterContractName(::testing::TestParamInfo<std::shared_ptr<HostAdapterContractTarget>> const& info)
{
    return info.param->Name().toStdString();
}

namespace {

// Channels lie next to each other within a pixel, so channel c starts c * bytesPerChannel bytes
// in. A double holds 8 bit, 16 bit and float values exactly, so the tests may compare results with
// plain equality.
double Load(MVImageBuffer const& b, int x, int y, int c)
{
    uint8_t const* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    if (b.bytesPerChannel == 1)
        return *p;
    if (b.bytesPerChannel == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The counterpart of Load. The integer casts drop any fraction and do not clamp, so callers must
// pass values that fit the channel type.
void Store(MVImageBuffer& b, int x, int y, int c, double value)
{
    uint8_t* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    if (b.bytesPerChannel == 1) {
        *p = static_cast<uint8_t>(value);
    } else if (b.bytesPerChannel == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        const float v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
    }
}

void FillBuffer(MVImageBuffer& b, double value)
{
    for (int y = b.rect.top; y < b.rect.bottom; ++y)
        for (int x = b.rect.left; x < b.rect.right; ++x)
            for (int c = 0; c < b.channels; ++c)
                Store(b, x, y, c, value);
}

// Runs f on another thread while this thread keeps delivering events, so
// that an adapter may carry the call out on the main thread. A plain thread
// (not Qt's pool) keeps every hand-over visible to thread checkers. The loop
// is quit by name: a slot object made in this file would be freed by
// whichever thread drops it last, through a count inside Qt that the
// checkers cannot see.
template <typename F>
void RunOnWorker(F f)
{
    QEventLoop loop;
    std::thread worker([&] {
        f();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // The worker may finish before this line: its queued quit waits as an event and ends the loop
    // once it runs, where a direct call made before exec would be lost.
    loop.exec();
    // Joined before returning, so what f wrote through its captured references can be read by the
    // caller without a lock.
    worker.join();
}

HostAdapterContractImage Rgb8()
{
    HostAdapterContractImage image;
    image.organization = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    image.bytesPerChannel = 1;
    image.size = Vector2<int>(7, 5);
    return image;
}

HostAdapterContractImage Rgba16()
{
    HostAdapterContractImage image;
    image.organization = PixelOrganization::Make(ColorSpace_RGB, 3, true);
    image.bytesPerChannel = 2;
    image.size = Vector2<int>(6, 4);
    return image;
}

std::vector<HostAdapterContractImage> Images()
{
    return {Rgb8(), Rgba16()};
}

// GTEST_SKIP returns from the test body, so in a loop over Images() one refused image ends the
// loop and the whole test is reported as skipped.
#define MAKE_OR_SKIP(adapter, image)                                              \
    std::unique_ptr<IHostAdapter> adapter = GetParam()->Make(image);              \
    if (!adapter)                                                                 \
        GTEST_SKIP() << "the host cannot hold this image"

} // namespace

TEST_P(HostAdapterContract, DescribesItsImage)
{
    for (HostAdapterContractImage const& image : Images()) {
        MAKE_OR_SKIP(host, image);
        const IntRect layer(0, 0, image.size.x, image.size.y);
        EXPECT_EQ(host->GetBytesPerChannel(), image.bytesPerChannel);
        EXPECT_EQ(host->GetLayerArea(), layer);
        EXPECT_TRUE(host->GetDocumentArea().Intersection(layer) == layer);
        const PixelOrganization o = host->GetInputOrganization();
        EXPECT_EQ(o.colorSpace, image.organization.colorSpace);
        EXPECT_EQ(o.colorChannels, image.organization.colorChannels);
        EXPECT_EQ(o.hasOpacity, image.organization.hasOpacity);
        EXPECT_EQ(o.channelsPerPixel, o.colorChannels + (o.hasOpacity ? 1 : 0));
        EXPECT_EQ(host->GetSelectionBoundingBox(), layer);
        // Without a selection a host has no mask, or one that selects the
        // whole layer fully.
        if (host->MaskExists()) {
            MVImageBuffer mask(layer, image.bytesPerChannel, 1);
            ASSERT_EQ(int(host->ReadMaskPixels(layer, mask)), 0);
            // A fully selected pixel is 32768 at 16 bits, not 65535.
            const double full = image.bytesPerChannel == 1 ? 255 : 32768;
            for (int y = 0; y < layer.bottom; ++y)
                for (int x = 0; x < layer.right; ++x)
                    ASSERT_EQ(Load(mask, x, y, 0), full) << x << "," << y;
        }
    }
}

// The buffer is filled with a sentinel first. After the read, pixels inside the layer must hold
// its samples and those outside must still hold the sentinel.
TEST_P(HostAdapterContract, ReadsOnlyTheOverlapOfTheImage)
{
    for (HostAdapterContractImage const& image : Images()) {
        MAKE_OR_SKIP(host, image);
        const int b = image.bytesPerChannel, channels = image.organization.ComputedChannelsPerPixel();
        const double sentinel = b == 1 ? 201 : 20001;
        struct Case { IntRect rect; const char* what; };
        // For the 7 x 5 image the third case is (5, 1) to (11, 8), overlapping in columns 5 and 6
        // and rows 1 to 4. The last case overlaps nothing and must still return 0.
        const Case cases[] = {
            {IntRect(0, 0, image.size.x, image.size.y), "whole image"},
            {IntRect(-2, -1, 3, 2), "over the top left corner"},
            {IntRect(image.size.x - 2, 1, image.size.x + 4, image.size.y + 3), "over the right and bottom"},
            {IntRect(image.size.x + 1, 0, image.size.x + 4, 2), "wholly outside"},
        };
        const IntRect layer(0, 0, image.size.x, image.size.y);
        for (Case const& c : cases) {
            MVImageBuffer buf(c.rect, b, channels);
            FillBuffer(buf, sentinel);
            ASSERT_EQ(int(host->ReadInputPixels(buf)), 0) << c.what;
            for (int y = c.rect.top; y < c.rect.bottom; ++y)
                for (int x = c.rect.left; x < c.rect.right; ++x)
                    for (int ch = 0; ch < channels; ++ch) {
                        const double expected =
                            layer.Contains(Vector2<int>(x, y)) ? ContractSample(x, y, ch, b) : sentinel;
                        ASSERT_EQ(Load(buf, x, y, ch), expected) << c.what << " at " << x << "," << y << " c" << ch;
                    }
        }
    }
}

// An empty target is valid input for both the buffer and the image overload: there is nothing to
// fill, and the call must return 0, not an error.
TEST_P(HostAdapterContract, ScaledReadsOfNothingSucceed)
{
    MAKE_OR_SKIP(host, Rgb8());
    const int channels = Rgb8().organization.ComputedChannelsPerPixel();
    MVImageBuffer empty(IntRect(3, 3, 3, 3), 1, channels);
    EXPECT_EQ(int(host->ReadScaledInputPixels(empty, Vector2<int>(4, 3), IHostAdapter::Fast)), 0);
    // This one is three rows high but has no columns, so testing the height alone would not find
    // it empty.
    Image<unsigned char> emptyImage(Rgb8().organization, IntRect(2, 2, 2, 5));
    EXPECT_EQ(int(host->ReadScaledInputPixels(emptyImage, Vector2<int>(4, 3), IHostAdapter::Fast)), 0);
    EXPECT_EQ(int(host->ReadScaledInputPixels(emptyImage, Vector2<int>(4, 3), IHostAdapter::HigherQuality)), 0);
}

// Asking for the image's own size must give back the exact samples, so a scaler may not smooth or
// shift at a scale of 1.
TEST_P(HostAdapterContract, ScaledReadAtFullSizeIsTheImage)
{
    const HostAdapterContractImage image = Rgb8();
    MAKE_OR_SKIP(host, image);
    const IntRect whole(0, 0, image.size.x, image.size.y);
    Image<unsigned char> target(image.organization, whole);
    ASSERT_EQ(int(host->ReadScaledInputPixels(target, image.size, IHostAdapter::HigherQuality)), 0);
    MVImageBuffer buf(whole, 1, image.organization.ComputedChannelsPerPixel());
    ASSERT_EQ(int(host->ReadScaledInputPixels(buf, image.size, IHostAdapter::Fast)), 0);
    for (int y = 0; y < image.size.y; ++y)
        for (int x = 0; x < image.size.x; ++x)
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(target.PixelAt(x, y)[c], ContractSample(x, y, c, 1)) << x << "," << y;
                ASSERT_EQ(Load(buf, x, y, c), ContractSample(x, y, c, 1)) << x << "," << y;
            }
}

TEST_P(HostAdapterContract, WritesAreClippedToTheOutput)
{
    for (HostAdapterContractImage const& image : Images()) {
        MAKE_OR_SKIP(host, image);
        const int b = image.bytesPerChannel, channels = image.organization.ComputedChannelsPerPixel();
        double before = 0;
        if (!GetParam()->ReadOutput(*host, 0, 0, 0, before))
            GTEST_SKIP() << "the host's output cannot be read back";
        // Hangs over the bottom right corner: for the 7 x 5 image it is (4, 3) to (9, 7), so
        // columns 4 to 6 and rows 3 and 4 must land in the output and the rest be dropped without
        // an error.
        const IntRect rect(image.size.x - 3, image.size.y - 2, image.size.x + 2, image.size.y + 2);
        MVImageBuffer buf(rect, b, channels);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < channels; ++c)
                    Store(buf, x, y, c, (b == 1 ? 1 : 128) * ((x + y + c) % 50 + 1));
        ASSERT_EQ(int(host->WriteOutputPixels(buf)), 0);
        for (int y = 0; y < image.size.y; ++y)
            for (int x = 0; x < image.size.x; ++x) {
                double v = 0;
                ASSERT_TRUE(GetParam()->ReadOutput(*host, x, y, 0, v));
                if (rect.Contains(Vector2<int>(x, y))) {
                    for (int c = 0; c < channels; ++c) {
                        ASSERT_TRUE(GetParam()->ReadOutput(*host, x, y, c, v));
                        EXPECT_EQ(v, Load(buf, x, y, c)) << x << "," << y << " c" << c;
                    }
                } else if (x == 0 && y == 0) {
                    EXPECT_EQ(v, before);
                }
            }
    }
}

// The box must be exactly the area asked for, (1, 1) to (6, 5) for the 7 x 5 image. The mask is
// compared in layer coordinates, not relative to the box.
TEST_P(HostAdapterContract, SelectionMaskOverItsBoundingBox)
{
    for (HostAdapterContractImage image : Images()) {
        image.withMask = true;
        image.maskArea = IntRect(1, 1, image.size.x - 1, image.size.y);
        MAKE_OR_SKIP(host, image);
        ASSERT_TRUE(host->MaskExists());
        EXPECT_TRUE(host->SelectionExists());
        const IntRect box = host->GetSelectionBoundingBox();
        EXPECT_EQ(box, image.maskArea);
        MVImageBuffer out(box, image.bytesPerChannel, 1);
        ASSERT_EQ(int(host->ReadMaskPixels(box, out)), 0);
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                ASSERT_EQ(Load(out, x, y, 0), ContractMaskSample(x, y, image.bytesPerChannel)) << x << "," << y;
    }
}

// A request for 0 bytes must give null. Filling the blocks checks that the full requested size can
// be written.
TEST_P(HostAdapterContract, MemoryBlocksFromAnyThread)
{
    MAKE_OR_SKIP(host, Rgb8());
    EXPECT_EQ(host->AllocateMemoryBlock(0), nullptr);
    void* block = host->AllocateMemoryBlock(1000);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 1000);
    host->FreeMemoryBlock(block);

    void* fromWorker = nullptr;
    RunOnWorker([&] {
        fromWorker = host->AllocateMemoryBlock(64);
        if (fromWorker) {
            std::memset(fromWorker, 1, 64);
            host->FreeMemoryBlock(fromWorker);
        }
    });
    EXPECT_NE(fromWorker, nullptr);
}

// When source and target space are equal, all four values must come through, even the fourth,
// which RGB has no use for. Starting out at -1 exposes a call that writes nothing.
TEST_P(HostAdapterContract, EqualSpacesCopyTheColourFromAnyThread)
{
    MAKE_OR_SKIP(host, Rgb8());
    const short in[4] = {12, 200, 7, 99};
    for (ColorSpace space : {ColorSpace_RGB, ColorSpace_CMYK, ColorSpace_Lab, ColorSpace_Gray}) {
        short out[4] = {-1, -1, -1, -1};
        host->ConvertColor(space, in, space, out);
        EXPECT_EQ(std::vector<short>(out, out + 4), std::vector<short>(in, in + 4)) << int(space);
    }
    short out[4] = {-1, -1, -1, -1};
    RunOnWorker([&] { host->ConvertColor(ColorSpace_RGB, in, ColorSpace_RGB, out); });
    EXPECT_EQ(std::vector<short>(out, out + 4), std::vector<short>(in, in + 4));

    // Nothing is compared afterwards: the call only has to return when made from a worker. The
    // output has 4 bytes per pixel, 24 in all.
    Image<unsigned char> preview(Rgb8().organization, IntRect(0, 0, 3, 2));
    preview.Fill(100, preview.Rect());
    std::vector<unsigned char> corrected(3 * 2 * 4);
    RunOnWorker([&] { host->ColorCorrect(&preview, corrected.data()); });
}

// The space starts as grey and the values as -1, so a call that leaves either untouched fails.
TEST_P(HostAdapterContract, HostColours)
{
    MAKE_OR_SKIP(host, Rgb8());
    for (bool foreground : {true, false}) {
        ColorSpace space = ColorSpace_Gray;
        short c[4] = {-1, -1, -1, -1};
        if (foreground)
            host->GetForegroundColor(space, c);
        else
            host->GetBackgroundColor(space, c);
        EXPECT_EQ(space, ColorSpace_RGB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(c[i], 0);
            EXPECT_LE(c[i], 255);
        }
    }
    // A cancelled picker must return 1 and leave both the space and the four values as they were.
    ColorSpace space = ColorSpace_Lab;
    short c[4] = {1, 2, 3, 4};
    if (!GetParam()->ScriptPickColorCancel(*host))
        GTEST_SKIP() << "the colour picker cannot be scripted";
    EXPECT_EQ(host->PickColor(space, c), 1);
    EXPECT_EQ(space, ColorSpace_Lab);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(std::vector<short>(c, c + 4), (std::vector<short>{1, 2, 3, 4}));
}

// With one file the index stays 0, also after a refused move to the next one.
TEST_P(HostAdapterContract, OneFileRun)
{
    MAKE_OR_SKIP(host, Rgb8());
    EXPECT_FALSE(host->MultipleFiles());
    EXPECT_EQ(host->NumberOfFiles(), 1);
    EXPECT_EQ(host->GetCurrentFile(), 0);
    EXPECT_FALSE(host->MoveToNextFile(false));
    EXPECT_EQ(host->GetCurrentFile(), 0);
    EXPECT_FALSE(host->Scripted());
}
