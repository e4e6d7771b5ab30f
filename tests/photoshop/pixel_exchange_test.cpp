// The plug-in's pixel exchange with the test host: the host's sampling rate
// for scaled reads, blocks read and written at 8 and 16 bits, the
// advance-state protocol, mask reads, scaled reads from the host and from
// the background pyramid once it is ready.
#include <cstring>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "AdapterRunFixture.h"
#include "image/pixels/SampleConversion.h"
#include "image/scaling/ImageResize.h"

bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

double Pattern8(int x, int y, int p)
{
    return (x * 7 + y * 13 + p * 50) % 256;
}

double Pattern16(int x, int y, int p)
{
    return (x * 977 + y * 1231 + p * 4099) % 32769;
}

// Slow ramps, so that a shrunk picture is near the samples it covers.
double Smooth16(int x, int y, int p)
{
    return x * 60 + y * 40 + p * 1000;
}

// Channel c of pixel (x, y) of a buffer as a number.
double Load(MVImageBuffer const& b, int x, int y, int c)
{
    uint8_t const* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    if (b.bytesPerChannel == 1)
        return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Store(MVImageBuffer& b, int x, int y, int c, double value)
{
    uint8_t* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    if (b.bytesPerChannel == 1) {
        *p = uint8_t(value);
    } else {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    }
}

bool EmptyRequest(PluginTestHost::Advance const& a)
{
    auto empty = [](VRect const& r) { return r.bottom <= r.top || r.right <= r.left; };
    return empty(a.inRect) && empty(a.outRect) && empty(a.maskRect);
}

// A layer whose document is given apart from it (only the document's size
// enters the rate).
PluginTestHost::Document Document(int documentWidth, int documentHeight)
{
    PluginTestHost::Document d = PluginTestHost::MakeDocument(8, 6, 8, 3, false, Pattern8);
    d.wholeWidth = documentWidth;
    d.wholeHeight = documentHeight;
    return d;
}

} // namespace

TEST(PhotoshopPixelExchange, SampleRateAndRectanglesOfScaledReads)
{
    struct Case
    {
        Vector2<int> document, size;
        IntRect block;
        int rate;
        IntRect sampledDocument, sampledRequest;
    };
    const Case cases[] = {
        // Shown at a quarter: read at rate 3, not 4, and shrunk by the plug-in.
        {{4000, 3000}, {1000, 750}, IntRect(100, 50, 300, 200), 3, IntRect(0, 0, 1333, 1000),
         IntRect(130, 63, 404, 271)},
        // At the document's edge the request stops at the sampled document.
        {{4000, 3000}, {1000, 750}, IntRect(900, 700, 1000, 750), 3, IntRect(0, 0, 1333, 1000),
         IntRect(1196, 930, 1333, 1000)},
        // Less than one and a half times the shown size: rate 1.
        {{1200, 900}, {1000, 750}, IntRect(100, 50, 300, 200), 1, IntRect(0, 0, 1200, 900),
         IntRect(116, 56, 364, 244)},
        // Twice the shown size: rate 1 still (floor(2 - 0.5)).
        {{2000, 1500}, {1000, 750}, IntRect(0, 0, 10, 10), 1, IntRect(0, 0, 2000, 1500), IntRect(0, 0, 24, 24)},
        // Shown larger than the document.
        {{500, 400}, {1000, 800}, IntRect(200, 200, 400, 300), 1, IntRect(0, 0, 500, 400),
         IntRect(96, 96, 204, 154)},
        // Ten times smaller, the narrower side deciding.
        {{6000, 3000}, {600, 200}, IntRect(0, 0, 600, 200), 9, IntRect(0, 0, 666, 333), IntRect(0, 0, 666, 227)},
    };
    for (Case const& c : cases) {
        AdapterRun run(Document(c.document.x, c.document.y), false);
        IntRect request, document;
        const int rate = run.Adapter().CalculateUpscaledRectangle(request, document, c.block, c.size);
        EXPECT_EQ(rate, c.rate) << c.document.x << "x" << c.document.y;
        EXPECT_EQ(document, c.sampledDocument) << c.document.x << "x" << c.document.y;
        EXPECT_EQ(request, c.sampledRequest) << c.document.x << "x" << c.document.y;
    }
}

TEST(PhotoshopPixelExchange, BlocksReadAndWrittenEqualTheHostsPlanes)
{
    for (int16_t depth : {int16_t(8), int16_t(16)}) {
        const int b = depth / 8;
        AdapterRun run(PluginTestHost::MakeDocument(13, 9, depth, 3, true, b == 1 ? Pattern8 : Pattern16));
        PluginTestHost& host = run.Host();
        PhotoshopHostAdapter& adapter = run.Adapter();
        ASSERT_EQ(adapter.GetBytesPerChannel(), b);
        ASSERT_EQ(adapter.GetInputOrganization().channelsPerPixel, 4);

        // A block reaching past the layer: the host's part is read, the rest
        // keeps its values.
        const IntRect rect(9, 5, 16, 11);
        MVImageBuffer in(rect, b, 4);
        std::memset(in.data, 0x3C, size_t(in.rowBytes) * size_t(rect.Height()));
        const double untouched = b == 1 ? 0x3C : 0x3C3C;
        ASSERT_EQ(int(adapter.ReadInputPixels(in)), 0) << depth;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < 4; ++c) {
                    const bool inside = x < 13 && y < 9;
                    ASSERT_EQ(Load(in, x, y, c), inside ? host.InputSample(x, y, c) : untouched)
                        << depth << " bits at " << x << "," << y << " c" << c;
                }
        ASSERT_FALSE(host.Advances().empty());
        EXPECT_TRUE(EmptyRequest(host.Advances().back())) << "the host is released after the copy";

        // A written block lands in the host's output planes, clipped.
        const IntRect out(2, 3, 15, 7);
        MVImageBuffer written(out, b, 4);
        for (int y = out.top; y < out.bottom; ++y)
            for (int x = out.left; x < out.right; ++x)
                for (int c = 0; c < 4; ++c)
                    Store(written, x, y, c, (b == 1 ? 1 : 97) * ((x * 3 + y * 5 + c) % 200 + 1));
        ASSERT_EQ(int(adapter.WriteOutputPixels(written)), 0) << depth;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double expected = out.Contains(Vector2<int>(x, y)) ? Load(written, x, y, c)
                                                                             : host.InputSample(x, y, c);
                    ASSERT_EQ(host.OutputSample(x, y, c), expected) << depth << " bits at " << x << "," << y;
                }
        EXPECT_TRUE(EmptyRequest(host.Advances().back()));
    }
}

TEST(PhotoshopPixelExchange, LargeBlocksGoThroughTheHostInStrips)
{
    // 16-bit samples with transparency: 8 bytes a pixel, so that a block of
    // 700 x 1000 pixels takes three strips.
    constexpr int width = 700, height = 1000, pixelBytes = 8;
    AdapterRun run(PluginTestHost::MakeDocument(width, height, 16, 3, true, Pattern16));
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();
    auto bytesOf = [](VRect const& r) { return int64_t(r.right - r.left) * (r.bottom - r.top) * pixelBytes; };
    // The advances since first: each asks for at most the strip's bytes, the
    // strips lie one below the other over rect, and the last asks for nothing.
    auto expectStrips = [&](size_t first, IntRect const& rect, bool output) {
        std::vector<PluginTestHost::Advance> const& all = host.Advances();
        ASSERT_GT(all.size(), first + 2);
        int top = rect.top;
        for (size_t i = first; i + 1 < all.size(); ++i) {
            VRect const& r = output ? all[i].outRect : all[i].inRect;
            EXPECT_LE(bytesOf(r), PhotoshopHostAdapter::kExchangeStripBytes);
            EXPECT_EQ(r.top, top);
            EXPECT_EQ(r.left, rect.left);
            EXPECT_EQ(r.right, rect.right);
            top = r.bottom;
        }
        EXPECT_EQ(top, rect.bottom);
        EXPECT_TRUE(EmptyRequest(all.back()));
    };

    const IntRect rect(3, 1, width, height);
    size_t first = host.Advances().size();
    MVImageBuffer in(rect, 2, 4);
    ASSERT_EQ(int(adapter.ReadInputPixels(in)), 0);
    expectStrips(first, rect, false);
    for (int y = rect.top; y < rect.bottom; y += 37)
        for (int x = rect.left; x < rect.right; x += 11)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Load(in, x, y, c), host.InputSample(x, y, c)) << x << "," << y << " c" << c;
    // Every row of the block, where the strips meet included.
    for (int y = rect.top; y < rect.bottom; ++y)
        ASSERT_EQ(Load(in, width - 1, y, 3), host.InputSample(width - 1, y, 3)) << y;

    // Into an 8-bit image, converted strip by strip.
    first = host.Advances().size();
    Image<unsigned char> bytes(adapter.GetInputOrganization(), rect);
    ASSERT_EQ(int(adapter.ReadInputPixelsAdvanceState(bytes, 1)), 0);
    expectStrips(first, rect, false);
    for (int y = rect.top; y < rect.bottom; ++y)
        ASSERT_EQ(bytes.PixelAt(5, y)[1], SampleShortToByte(uint16_t(host.InputSample(5, y, 1)))) << y;

    // Written back changed: every strip lands in the host's planes.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            Store(in, x, y, 0, (x + y) % 32768);
    first = host.Advances().size();
    ASSERT_EQ(int(adapter.WriteOutputPixels(in)), 0);
    expectStrips(first, rect, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 7)
            ASSERT_EQ(host.OutputSample(x, y, 0), rect.Contains(Vector2<int>(x, y)) ? (x + y) % 32768
                                                                                   : host.InputSample(x, y, 0))
                << x << "," << y;

    // A cancel in the host at the second strip ends the exchange with it.
    host.FailAdvance(2, userCanceledErr);
    EXPECT_EQ(int(adapter.ReadInputPixels(in)), 1);
    host.FailAdvance(2, memFullErr);
    EXPECT_EQ(int(adapter.WriteOutputPixels(in)), -108);
    EXPECT_EQ(host.ForeignThreadCalls(), 0);
}

TEST(PhotoshopPixelExchange, SixteenBitHostSamplesReadIntoAnEightBitImage)
{
    auto value = [](int x, int, int p) { return p == 0 ? (x == 0 ? 32768 : x == 1 ? 16384 : 0) : 100.0 * x; };
    AdapterRun run(PluginTestHost::MakeDocument(3, 2, 16, 3, false, value));
    Image<unsigned char> image(run.Adapter().GetInputOrganization(), IntRect(0, 0, 3, 2));
    ASSERT_EQ(int(run.Adapter().ReadInputPixelsAdvanceState(image, 1)), 0);
    EXPECT_EQ(image.PixelAt(0, 1)[0], 255);
    EXPECT_EQ(image.PixelAt(1, 1)[0], 128);
    EXPECT_EQ(image.PixelAt(2, 0)[0], 0);
    EXPECT_EQ(image.PixelAt(2, 0)[1], SampleShortToByte(200));
}

TEST(PhotoshopPixelExchange, AFailedFirstAdvanceEndsTheExchange)
{
    struct Case
    {
        OSErr host;
        int result;
    };
    const Case cases[] = {{userCanceledErr, 1}, {memFullErr, -108}, {scratchSpaceErr, -108}, {-1, -1}, {7, -1}};
    for (Case const& c : cases) {
        AdapterRun run(PluginTestHost::MakeDocument(4, 4, 8, 3, false, Pattern8));
        PluginTestHost& host = run.Host();
        MVImageBuffer buffer(IntRect(0, 0, 4, 4), 1, 3);
        std::memset(buffer.data, 9, size_t(buffer.rowBytes) * 4);
        const size_t advances = host.Advances().size();
        host.FailAdvance(1, c.host);
        EXPECT_EQ(int(run.Adapter().ReadInputPixels(buffer)), c.result) << c.host;
        EXPECT_EQ(host.Advances().size(), advances + 1) << c.host << ": no second advance";
        EXPECT_EQ(buffer.data[0], 9) << c.host;
        host.FailAdvance(1, c.host);
        EXPECT_EQ(int(run.Adapter().WriteOutputPixels(buffer)), c.result) << c.host;
        EXPECT_EQ(host.OutputSample(0, 0, 0), Pattern8(0, 0, 0));
    }
}

TEST(PhotoshopPixelExchange, MaskReadsAtTheReadersDepth)
{
    // No mask built: everything is selected at either depth.
    {
        AdapterRun run(PluginTestHost::MakeDocument(5, 4, 8, 3, false, Pattern8), false);
        ASSERT_FALSE(run.Adapter().MaskExists());
        MVImageBuffer one(IntRect(1, 1, 4, 3), 1, 1), two(IntRect(0, 0, 5, 4), 2, 1), four(IntRect(0, 0, 2, 2), 4, 1);
        ASSERT_EQ(int(run.Adapter().ReadMaskPixels(one.rect, one)), 0);
        ASSERT_EQ(int(run.Adapter().ReadMaskPixels(two.rect, two)), 0);
        EXPECT_EQ(int(run.Adapter().ReadMaskPixels(four.rect, four)), -1);
        EXPECT_EQ(Load(one, 3, 2, 0), 255);
        EXPECT_EQ(Load(two, 4, 3, 0), 32768);
    }
    // A 16-bit document's mask read into 8-bit and 16-bit buffers.
    PluginTestHost::Document d = PluginTestHost::MakeDocument(6, 5, 16, 3, false, Pattern16);
    d.selection.assign(30, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            d.selection[size_t(y) * 6 + size_t(x)] = uint8_t(x == 1 ? 128 : 255);
    AdapterRun run(d);
    ASSERT_EQ(run.MaskResult(), 0);
    ASSERT_TRUE(run.Adapter().MaskExists());
    EXPECT_EQ(run.Adapter().GetSelectionBoundingBox(), IntRect(1, 1, 5, 4));
    MVImageBuffer byte(IntRect(0, 0, 6, 5), 1, 1), word(IntRect(1, 1, 5, 4), 2, 1);
    std::memset(byte.data, 77, size_t(byte.rowBytes) * 5);
    ASSERT_EQ(int(run.Adapter().ReadMaskPixels(byte.rect, byte)), 0);
    ASSERT_EQ(int(run.Adapter().ReadMaskPixels(word.rect, word)), 0);
    EXPECT_EQ(Load(byte, 0, 0, 0), 77) << "outside the mask: left as it was";
    EXPECT_EQ(Load(byte, 1, 1, 0), 128);
    EXPECT_EQ(Load(byte, 2, 3, 0), 255);
    EXPECT_EQ(Load(word, 1, 2, 0), 16448);
    EXPECT_EQ(Load(word, 4, 3, 0), 32768);
}

TEST(PhotoshopPixelExchange, LayerSizedMasksAreReadWhole)
{
    // Over a million pixels: the mask is built and read in bands on every core.
    constexpr int width = 1200, height = 1000;
    auto selected = [](int x, int y) { return uint8_t((x + 3 * y) % 256); };
    PluginTestHost::Document d = PluginTestHost::MakeDocument(width, height, 16, 3, false, Pattern16);
    d.selection.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d.selection[size_t(y) * width + size_t(x)] = selected(x, y);
    {
        AdapterRun run(d);
        ASSERT_EQ(run.MaskResult(), 0);
        MVImageBuffer word(IntRect(0, 0, width, height), 2, 1), byte(IntRect(0, 0, width, height), 1, 1);
        ASSERT_EQ(int(run.Adapter().ReadMaskPixels(word.rect, word)), 0);
        ASSERT_EQ(int(run.Adapter().ReadMaskPixels(byte.rect, byte)), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The selection's 8 bits at the mask's 16, then at the reader's 8.
                const int v16 = (selected(x, y) * 32768 + 128) / 255;
                ASSERT_EQ(Load(word, x, y, 0), v16) << x << "," << y;
                ASSERT_EQ(Load(byte, x, y, 0), (v16 * 255 + 16384) >> 15) << x << "," << y;
            }
    }

    // Without a selection the mask is the whole layer, fully selected.
    AdapterRun plain(PluginTestHost::MakeDocument(width, height, 16, 3, false, Pattern16));
    ASSERT_EQ(plain.MaskResult(), 0);
    ASSERT_TRUE(plain.Globals().coversWhole);
    MVImageBuffer word(IntRect(0, 0, width, height), 2, 1);
    std::memset(word.data, 0, size_t(word.rowBytes) * height);
    ASSERT_EQ(int(plain.Adapter().ReadMaskPixels(word.rect, word)), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(Load(word, x, y, 0), 32768) << x << "," << y;
}

TEST(PhotoshopPixelExchange, ScaledReadsAskTheHostAtItsRate)
{
    AdapterRun run(PluginTestHost::MakeDocument(400, 300, 8, 3, false, Pattern8));
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();

    // A quarter of the size: the host delivers at rate 3 only the part the
    // block needs.
    Image<unsigned char> image(adapter.GetInputOrganization(), IntRect(10, 5, 30, 20));
    ASSERT_EQ(int(adapter.ReadScaledInputPixels(image, Vector2<int>(100, 75), IHostAdapter::Fast)), 0);
    ASSERT_GE(host.Advances().size(), 2u);
    PluginTestHost::Advance const& read = host.Advances()[host.Advances().size() - 2];
    EXPECT_EQ(read.inputRate, 3);
    IntRect request, document;
    adapter.CalculateUpscaledRectangle(request, document, image.Rect(), Vector2<int>(100, 75));
    EXPECT_EQ(read.inRect.left, request.left);
    EXPECT_EQ(read.inRect.top, request.top);
    EXPECT_EQ(read.inRect.right, request.right);
    EXPECT_EQ(read.inRect.bottom, request.bottom);

    // The same computed here from the host's reduced layer.
    auto reduced = boost::shared_ptr<Image<unsigned char>>(
        new Image<unsigned char>(adapter.GetInputOrganization(), IntRect(0, 0, 133, 100)));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 133; ++x)
            for (int c = 0; c < 3; ++c)
                reduced->PixelAt(x, y)[c] = uchar(host.InputSample(x * 3, y * 3, c));
    auto expected = boost::shared_ptr<Image<unsigned char>>(
        new Image<unsigned char>(adapter.GetInputOrganization(), image.Rect()));
    ImageResize::ScalePreviewImage(expected, reduced, IntRect(0, 0, 133, 100), IntRect(0, 0, 100, 75));
    for (int y = 5; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(image.PixelAt(x, y)[c], expected->PixelAt(x, y)[c]) << x << "," << y;

    // The buffer form at the layer's own size reads the host directly.
    MVImageBuffer whole(IntRect(0, 0, 400, 300), 1, 3);
    ASSERT_EQ(int(adapter.ReadScaledInputPixels(whole, Vector2<int>(400, 300), IHostAdapter::Fast)), 0);
    EXPECT_EQ(host.Advances()[host.Advances().size() - 2].inputRate, 1);
    EXPECT_EQ(Load(whole, 399, 299, 2), host.InputSample(399, 299, 2));

    // Nothing asked: nothing read.
    const size_t advances = host.Advances().size();
    Image<unsigned char> empty(adapter.GetInputOrganization(), IntRect(4, 4, 4, 9));
    EXPECT_EQ(int(adapter.ReadScaledInputPixels(empty, Vector2<int>(100, 75), IHostAdapter::Fast)), 0);
    EXPECT_EQ(host.Advances().size(), advances);
}

TEST(PhotoshopPixelExchange, ThePyramidServesScaledReadsOnceReady)
{
    PluginTestHost::Document d = PluginTestHost::MakeDocument(256, 192, 16, 3, false, Smooth16);
    // A selection that is under 10 pixels wide at an eighth of the size.
    d.selection.assign(size_t(256) * 192, 0);
    for (int y = 40; y < 140; ++y)
        for (int x = 100; x < 164; ++x)
            d.selection[size_t(y) * 256 + size_t(x)] = 255;
    AdapterRun run(d);
    PluginTestHost& host = run.Host();
    PhotoshopHostAdapter& adapter = run.Adapter();
    const Vector2<int> size(32, 24);

    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 32, 24));
    ASSERT_EQ(int(adapter.ReadScaledMaskPixels(mask, size)), 0);
    EXPECT_EQ(mask.PixelAt(16, 11)[0], 0) << "too small to show before the pyramid is complete";

    QSignalSpy completed(&adapter.pyramid, SIGNAL(PyramidCompleted()));
    adapter.BuildImagePyramid();
    EXPECT_GE(adapter.pyramid.FinishedLevels(), 1);
    ASSERT_TRUE(completed.count() > 0 || completed.wait(20000));
    ASSERT_EQ(adapter.pyramid.FinishedLevels(), adapter.pyramid.LevelCount());

    const size_t advances = host.Advances().size();
    Image<unsigned char> image(adapter.GetInputOrganization(), IntRect(0, 0, 32, 24));
    ASSERT_EQ(int(adapter.ReadScaledInputPixels(image, size, IHostAdapter::Fast)), 0);
    ASSERT_EQ(int(adapter.ReadScaledMaskPixels(mask, size)), 0);
    EXPECT_EQ(host.Advances().size(), advances) << "served without the host";
    EXPECT_GT(mask.PixelAt(16, 11)[0], 200);
    EXPECT_EQ(mask.PixelAt(2, 2)[0], 0);
    // The picture is the layer, shrunk: pixel (16, 11) covers the layer
    // around (131.5, 91.5).
    EXPECT_NEAR(image.PixelAt(16, 11)[1], SampleShortToByte(uint16_t(Smooth16(131, 91, 1))), 8);

    adapter.DestroyImagePyramid();
    EXPECT_EQ(adapter.pyramid.FinishedLevels(), 0);
    ASSERT_EQ(int(adapter.ReadScaledInputPixels(image, size, IHostAdapter::Fast)), 0);
    EXPECT_GT(host.Advances().size(), advances) << "read from the host again";
}

TEST(PhotoshopPixelExchange, ACancelWhileThePyramidIsBuiltLeavesItEmpty)
{
    AdapterRun run(PluginTestHost::MakeDocument(64, 48, 8, 3, false, Pattern8));
    run.Host().FailAdvance(1, userCanceledErr);
    run.Adapter().BuildImagePyramid();
    EXPECT_EQ(run.Adapter().pyramid.FinishedLevels(), 0);
    Image<unsigned char> image(run.Adapter().GetInputOrganization(), IntRect(0, 0, 16, 12));
    EXPECT_EQ(int(run.Adapter().ReadScaledInputPixels(image, Vector2<int>(16, 12), IHostAdapter::Fast)), 0);
}
