// The whole-image selection mask copied at Start from the test host: the
// implicit selection, hard-edged and feathered selections at 8, 16 and 32
// bits, a selection of the whole layer, an empty one, the layer's
// transparency for a filter that selects automatically, and the failures.
#include <cstring>

#include <gtest/gtest.h>

#include "AdapterRunFixture.h"
#include "support/TestHostMemory.h"

bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

double Flat(int x, int y, int p)
{
    return (x + y + p) % 100;
}

double MaskSample(MVImageBuffer const& mask, int x, int y)
{
    uint8_t const* p = mask.PixelAddress(x, y);
    if (mask.bytesPerChannel == 1)
        return *p;
    if (mask.bytesPerChannel == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

double Full(int depth)
{
    return depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
}

// A layer with selection(x, y) (0..255) as its selection.
template <typename F>
PluginTestHost::Document Selected(int width, int height, int16_t depth, F selection)
{
    PluginTestHost::Document d = PluginTestHost::MakeDocument(width, height, depth, 3, false, Flat);
    d.selection.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d.selection[size_t(y) * size_t(width) + size_t(x)] = uint8_t(selection(x, y));
    return d;
}

// The filter rectangle as the host would give it for a selection whose
// rectangle is the whole layer.
void FilterWholeLayer(PluginTestHost& host)
{
    FilterRecord& r = host.Record();
    r.bigDocumentData->filterRect32 = VRect{0, 0, host.Input().height, host.Input().width};
    r.filterRect = Rect16{0, 0, int16_t(host.Input().height), int16_t(host.Input().width)};
}

} // namespace

TEST(MVCopyMask, WithoutASelectionEverythingTheFilterWorksOnIsSelected)
{
    for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
        for (bool transparency : {false, true}) {
            AdapterRun run(PluginTestHost::MakeDocument(7, 5, depth, 3, transparency, Flat));
            ASSERT_EQ(run.MaskResult(), 0);
            MVImageBuffer const* mask = run.Globals().mask;
            ASSERT_NE(mask, nullptr);
            EXPECT_EQ(mask->rect, IntRect(0, 0, 7, 5));
            EXPECT_EQ(mask->bytesPerChannel, depth / 8);
            EXPECT_EQ(mask->rowBytes % 4, 0);
            EXPECT_EQ(MaskSample(*mask, 6, 4), Full(depth));
            EXPECT_EQ(MaskSample(*mask, 0, 0), Full(depth));
            EXPECT_TRUE(run.Globals().coversWhole);
            // The product does not select automatically: a transparent
            // layer gets the same implicit selection.
            EXPECT_FALSE(run.Globals().autoSelecting) << depth << " " << transparency;
            EXPECT_FALSE(run.Adapter().AutoSelecting());
        }
    }
}

TEST(MVCopyMask, HardEdgedAndFeatheredSelections)
{
    for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
        // A hard-edged rectangle inside the layer: its rectangle, all full.
        {
            AdapterRun run(Selected(9, 7, depth, [](int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4 ? 255 : 0; }));
            ASSERT_EQ(run.MaskResult(), 0);
            MVImageBuffer const* mask = run.Globals().mask;
            ASSERT_NE(mask, nullptr);
            EXPECT_EQ(mask->rect, IntRect(2, 1, 6, 4));
            EXPECT_TRUE(run.Globals().coversWhole) << depth;
            EXPECT_EQ(MaskSample(*mask, 5, 3), Full(depth));
        }
        // Feathered: 255 and 128 at the host's depth.
        AdapterRun run(Selected(9, 7, depth, [](int x, int y) {
            if (y < 2 || y >= 6 || x < 1 || x >= 8)
                return 0;
            return x == 1 || x == 7 ? 128 : 255;
        }));
        ASSERT_EQ(run.MaskResult(), 0);
        MVImageBuffer const* mask = run.Globals().mask;
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->rect, IntRect(1, 2, 8, 6));
        EXPECT_FALSE(run.Globals().coversWhole) << depth;
        const double half = depth == 8 ? 128 : depth == 16 ? 16448 : double(128.0f / 255.0f);
        EXPECT_EQ(MaskSample(*mask, 1, 3), half) << depth;
        EXPECT_EQ(MaskSample(*mask, 7, 5), half) << depth;
        EXPECT_EQ(MaskSample(*mask, 4, 4), Full(depth)) << depth;
        EXPECT_TRUE(run.Adapter().MaskExists());
        EXPECT_EQ(run.Adapter().GetSelectionBoundingBox(), IntRect(1, 2, 8, 6));
    }
}

TEST(MVCopyMask, ASelectionOfTheWholeLayerShrinksToWhatItSelects)
{
    auto host = std::make_unique<PluginTestHost>();
    host->SetDocument(Selected(10, 8, 16, [](int x, int y) { return x >= 3 && x < 7 && y >= 2 && y < 5 ? 200 : 0; }));
    FilterWholeLayer(*host);
    AdapterRun run(std::move(host), true);
    ASSERT_EQ(run.MaskResult(), 0);
    ASSERT_NE(run.Globals().mask, nullptr);
    EXPECT_EQ(run.Globals().mask->rect, IntRect(3, 2, 7, 5));
    EXPECT_EQ(MaskSample(*run.Globals().mask, 3, 2), SampleByteToShort(200));
    EXPECT_FALSE(run.Globals().coversWhole);
}

TEST(MVCopyMask, AnEmptySelectionSelectsNothingAndIsNoMemoryFailure)
{
    // The whole layer's selection without a selected pixel: as without a
    // selection, over the filter rectangle.
    {
        auto host = std::make_unique<PluginTestHost>();
        host->SetDocument(Selected(6, 4, 8, [](int, int) { return 0; }));
        FilterWholeLayer(*host);
        AdapterRun run(std::move(host), true);
        EXPECT_EQ(run.MaskResult(), 0);
        ASSERT_NE(run.Globals().mask, nullptr);
        EXPECT_EQ(run.Globals().mask->rect, IntRect(0, 0, 6, 4));
        EXPECT_EQ(MaskSample(*run.Globals().mask, 5, 3), 255);
        EXPECT_TRUE(run.Globals().coversWhole);
    }
    // A host that gives no filter rectangle at all for it: no mask, no
    // memory asked for, and nothing to filter.
    AdapterRun run(Selected(6, 4, 16, [](int, int) { return 0; }));
    EXPECT_EQ(run.MaskResult(), 0);
    EXPECT_EQ(run.Globals().mask, nullptr);
    EXPECT_FALSE(run.Adapter().MaskExists());
    EXPECT_TRUE(run.Adapter().GetSelectionBoundingBox().IsEmpty());
    SingleChannelImage<unsigned char> scaled(IntRect(0, 0, 6, 4));
    EXPECT_EQ(int(run.Adapter().ReadScaledMaskPixels(scaled, Vector2<int>(6, 4))), 0);
    EXPECT_EQ(scaled.PixelAt(3, 2)[0], 0);
}

TEST(MVCopyMask, TheLayersTransparencyForAFilterThatSelectsAutomatically)
{
    for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
        const double full = Full(depth);
        const double half = depth == 8 ? 128 : depth == 16 ? 16384 : 0.5;
        // Opaque only in (2, 1)-(5, 4), half opaque at its left column.
        AdapterRun run(PluginTestHost::MakeDocument(8, 6, depth, 3, true, [full, half](int x, int y, int p) {
            if (p < 3)
                return Flat(x, y, p) * (full == 1.0 ? 1.0 / 255 : 1.0);
            if (x < 2 || x >= 5 || y < 1 || y >= 4)
                return 0.0;
            return x == 2 ? half : full;
        }), false);
        FilterGlobals& g = run.Globals();
        ASSERT_EQ(MVCopyMask::CopyWholeMask(g.mask, true, g.autoSelecting, g.coversWhole), 0);
        ASSERT_NE(g.mask, nullptr);
        EXPECT_TRUE(g.autoSelecting) << depth;
        EXPECT_TRUE(run.Adapter().AutoSelecting());
        EXPECT_EQ(g.mask->rect, IntRect(2, 1, 5, 4)) << depth;
        EXPECT_EQ(MaskSample(*g.mask, 2, 1), half) << depth;
        EXPECT_EQ(MaskSample(*g.mask, 4, 3), full) << depth;
        EXPECT_FALSE(g.coversWhole);
    }
    // A fully transparent layer: the whole filter rectangle, not automatic.
    AdapterRun run(PluginTestHost::MakeDocument(5, 5, 8, 3, true, [](int, int, int p) { return p < 3 ? 90 : 0; }),
                   false);
    FilterGlobals& g = run.Globals();
    ASSERT_EQ(MVCopyMask::CopyWholeMask(g.mask, true, g.autoSelecting, g.coversWhole), 0);
    ASSERT_NE(g.mask, nullptr);
    EXPECT_EQ(g.mask->rect, IntRect(0, 0, 5, 5));
    EXPECT_EQ(MaskSample(*g.mask, 4, 4), 255);
    EXPECT_FALSE(g.autoSelecting);
    EXPECT_TRUE(g.coversWhole);
}

TEST(MVCopyMask, FailuresLeaveNoMask)
{
    // The host cancels, runs out of memory or fails the request.
    const std::pair<OSErr, int> hostFailures[] = {{userCanceledErr, 1}, {memFullErr, -108}, {-50, -1}};
    for (auto const& [error, result] : hostFailures) {
        AdapterRun run(Selected(6, 4, 8, [](int x, int) { return x * 40; }), false);
        run.Host().FailAdvance(1, error);
        FilterGlobals& g = run.Globals();
        EXPECT_EQ(MVCopyMask::CopyWholeMask(g.mask, false, g.autoSelecting, g.coversWhole), result) << error;
        EXPECT_EQ(g.mask, nullptr);
    }
    // No memory for the mask.
    {
        TestHostMemory::Scope memory;
        AdapterRun run(Selected(6, 4, 16, [](int x, int) { return x * 40; }), false);
        FilterGlobals& g = run.Globals();
        TestHostMemory::FailFromCall(1);
        EXPECT_EQ(MVCopyMask::CopyWholeMask(g.mask, false, g.autoSelecting, g.coversWhole), -108);
        TestHostMemory::Reset();
        EXPECT_EQ(g.mask, nullptr);
    }
    // A depth the mask cannot hold.
    AdapterRun run(PluginTestHost::MakeDocument(4, 4, 8, 3, false, Flat), false);
    run.Host().Record().depth = 24;
    FilterGlobals& g = run.Globals();
    EXPECT_EQ(MVCopyMask::CopyWholeMask(g.mask, false, g.autoSelecting, g.coversWhole), -1);
    EXPECT_EQ(g.mask, nullptr);
}
