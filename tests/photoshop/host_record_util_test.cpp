// The host-record utilities over the test host's record: geometry in both
// rectangle widths, counts and organisation, the mode and space tables, the
// predicates, colour conversion through the host and without it, the image
// requests and their result codes, and the availability of output on a new
// layer.
#include <cstring>

#include <QSettings>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "support/PluginTestHost.h"

namespace {

using namespace MVPhotoshopUtil;

// Points the plug-in's global record at a fresh test host for each test and restores the globals
// afterwards. The utilities work on that global and remember some answers, so without the resets
// one test's host would decide the result of the next.
class HostRecordUtil : public ::testing::Test
{
protected:
    HostRecordUtil()
    {
        // Remembered probe results, such as the conversion table and the answer about new layers,
        // have to go before the first call into the utilities.
        ResetModuleState();
        host.SetDocument(PluginTestHost::MakeDocument(40, 30, 8, 3, false, [](int x, int y, int p) {
            return (x + 2 * y + 60 * p) % 256;
        }));
        // The pointer leads into the fixture's own host, so it holds only as long as the fixture
        // does.
        gFilterRecord = &host.Record();
    }
    ~HostRecordUtil() override
    {
        // This body runs before the host member is destroyed, so none of the globals is left
        // pointing into it. The two suite pointers belong to the host as well.
        gFilterRecord = nullptr;
        s_SPRegistry = nullptr;
        s_PSActionDescriptor = nullptr;
        // Settings outlast the process, and a preference left behind would change the answers of
        // later runs.
        QSettings().remove(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR));
        ResetModuleState();
    }

    // The two suites of the registry probe, acquired from the host.
    void AcquireRegistrySuites()
    {
        const void* s = nullptr;
        // An ASSERT leaves only this helper and not the calling test. A failure here is therefore
        // followed by the checks in the test, with the suite pointers still null.
        ASSERT_EQ(host.Record().sSPBasic->AcquireSuite(kPSDescriptorRegistrySuite, 1, &s), kSPNoError);
        s_SPRegistry = static_cast<PSDescriptorRegistryProcs const*>(s);
        ASSERT_EQ(host.Record().sSPBasic->AcquireSuite(kPSActionDescriptorSuite, 2, &s), kSPNoError);
        s_PSActionDescriptor = static_cast<PSActionDescriptorProcs const*>(s);
    }
    // Gives back each suite once with the version it was acquired with. The final leak check
    // counts them, so it has to come after this call.
    void ReleaseRegistrySuites()
    {
        host.Record().sSPBasic->ReleaseSuite(kPSDescriptorRegistrySuite, 1);
        host.Record().sSPBasic->ReleaseSuite(kPSActionDescriptorSuite, 2);
        s_SPRegistry = nullptr;
        s_PSActionDescriptor = nullptr;
    }

    PluginTestHost host;
};

} // namespace

TEST_F(HostRecordUtil, GeometryReadsTheSixteenBitRectanglesUntilThePlugInSwitchesToThirtyTwo)
{
    FilterRecord& r = host.Record();
    // The two forms disagree on purpose, so that the test sees which is read.
    r.bigDocumentData->imageSize32 = VPoint{70000, 50000};
    // VPoint holds the vertical part first, and so does VRect with top, left, bottom, right. The
    // size {80000, 60000} therefore becomes a rectangle 60000 wide and 80000 high, and {1, 2,
    // 60000, 40000} becomes IntRect(2, 1, 40000, 60000).
    r.bigDocumentData->wholeSize32 = VPoint{80000, 60000};
    r.bigDocumentData->filterRect32 = VRect{1, 2, 60000, 40000};
    // The 32-bit fields are already filled, yet the 16-bit ones are read. The presence of the data
    // is not enough; the plug-in must have switched first.
    EXPECT_EQ(LayerArea(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(GetFilterRect(), IntRect(0, 0, 40, 30));
    Enable32BitCoordinates();
    EXPECT_EQ(r.bigDocumentData->PluginUsing32BitCoordinates, 1);
    EXPECT_EQ(LayerArea(), IntRect(0, 0, 50000, 70000));
    EXPECT_EQ(DocumentArea(), IntRect(0, 0, 60000, 80000));
    EXPECT_EQ(GetFilterRect(), IntRect(2, 1, 40000, 60000));
    EXPECT_EQ(SelectionBoundingBox(), IntRect(2, 1, 40000, 60000));
    // 50000 does not fit a signed 16-bit field, so reading it back unchanged shows that the
    // request was stored in the wide form.
    SetInRect(IntRect(3, 4, 50000, 6));
    EXPECT_EQ(r.bigDocumentData->inRect32.right, 50000);
    EXPECT_EQ(r.bigDocumentData->inRect32.top, 4);
    EXPECT_EQ(GetInRect(), IntRect(3, 4, 50000, 6));
    SetOutRect(IntRect(1, 2, 3, 4));
    EXPECT_EQ(GetOutRect(), IntRect(1, 2, 3, 4));

    // Without big-document data the 16-bit fields serve.
    host.RemoveBigDocumentData();
    // Switching is harmless when there is nothing to switch. The readers and setters then fall
    // back to the 16-bit fields, and the sizes are those of the 40 by 30 document again.
    Enable32BitCoordinates();
    EXPECT_EQ(LayerArea(), IntRect(0, 0, 40, 30));
    SetInRect(IntRect(5, 6, 7, 8));
    EXPECT_EQ(r.inRect.left, 5);
    EXPECT_EQ(r.inRect.bottom, 8);
}

TEST_F(HostRecordUtil, CountsDepthAndOrganisation)
{
    FilterRecord& r = host.Record();
    struct Case
    {
        // The first line holds what goes into the record, the second what the utilities must make
        // of it.
        int16_t mode, inLayer, inTrans, inNon, outTrans, planes, depth;
        int channels, bytes;
        ColorSpace space;
        int colours;
        bool opacity;
    };
    // The last row shows how the counts add up: 3 layer planes, 1 transparency and 1 other plane
    // give 5 channels. Colours are 3 + 1 = 4, and there is no opacity because the output has none.
    // In the CMYK row depth 0 counts as 8 bits, and 5 planes still mean 4 colours. Multichannel
    // takes all its planes as colours.
    const Case cases[] = {
        // An RGB layer with transparency.
        {plugInModeRGBColor, 3, 1, 0, 1, 4, 8, 4, 1, ColorSpace_RGB, 3, true},
        {plugInModeRGB48, 3, 0, 0, 0, 3, 16, 3, 2, ColorSpace_RGB, 3, false},
        // No plane counts: the record's planes, colours by mode.
        {plugInModeCMYKColor, 0, 0, 0, 0, 5, 0, 5, 1, ColorSpace_CMYK, 4, false},
        {plugInModeGrayScale, 0, 0, 0, 0, 1, 8, 1, 1, ColorSpace_Gray, 1, false},
        {plugInModeDuotone, 0, 0, 0, 0, 2, 8, 2, 1, ColorSpace_Duotone, 1, false},
        {plugInModeMultichannel, 0, 0, 0, 0, 6, 8, 6, 1, ColorSpace_RGB, 6, false},
        {plugInModeLab48, 0, 0, 0, 0, 3, 16, 3, 2, ColorSpace_Lab, 3, false},
        // Non-layer planes count as colour channels; opacity follows the output.
        {plugInModeRGBColor, 3, 1, 1, 0, 5, 32, 5, 4, ColorSpace_RGB, 4, false},
    };
    for (Case const& c : cases) {
        r.imageMode = c.mode;
        // Input and output get the same plane counts except for transparency, so the opacity
        // result shows which side decides it.
        r.inLayerPlanes = r.outLayerPlanes = c.inLayer;
        r.inTransparencyMask = c.inTrans;
        r.outTransparencyMask = c.outTrans;
        r.inNonLayerPlanes = r.outNonLayerPlanes = c.inNon;
        r.planes = c.planes;
        r.depth = c.depth;
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        EXPECT_EQ(InputChannels(), c.channels);
        EXPECT_EQ(BytesPerChannel(), c.bytes);
        const PixelOrganization o = InputOrganization();
        EXPECT_EQ(o.colorSpace, c.space);
        EXPECT_EQ(o.colorChannels, c.colours);
        EXPECT_EQ(o.hasOpacity, c.opacity);
        // The pixel size comes from the colours and opacity, not from the channels read. In the
        // last row it is 4 although 5 channels come in.
        EXPECT_EQ(o.channelsPerPixel, c.colours + (c.opacity ? 1 : 0));
        // Kind and position of the opacity are filled in even for an image that has none.
        EXPECT_EQ(o.opacityKind, 1);
        EXPECT_EQ(o.opacityLast, 1);
    }
    r.outTransparencyMask = 1;
    r.outLayerPlanes = 3;
    r.outNonLayerPlanes = 0;
    // Three layer planes and the transparency plane make four.
    EXPECT_EQ(OutputChannels(), 4);
}

TEST_F(HostRecordUtil, ModeAndSpaceTables)
{
    // Deep modes map to the same space as their 8-bit forms. Numbers without a mode of their own,
    // here 18 and -3, fall back to RGB.
    const std::pair<int16_t, ColorSpace> modes[] = {
        {plugInModeBitmap, ColorSpace_RGB},      {plugInModeGrayScale, ColorSpace_Gray},
        {plugInModeIndexedColor, ColorSpace_RGB}, {plugInModeRGBColor, ColorSpace_RGB},
        {plugInModeCMYKColor, ColorSpace_CMYK},  {plugInModeHSLColor, ColorSpace_RGB},
        {plugInModeHSBColor, ColorSpace_RGB},    {plugInModeMultichannel, ColorSpace_RGB},
        {plugInModeDuotone, ColorSpace_Duotone}, {plugInModeLabColor, ColorSpace_Lab},
        {plugInModeGray16, ColorSpace_Gray},     {plugInModeRGB48, ColorSpace_RGB},
        {plugInModeLab48, ColorSpace_Lab},       {plugInModeCMYK64, ColorSpace_CMYK},
        {plugInModeDeepMultichannel, ColorSpace_RGB}, {plugInModeDuotone16, ColorSpace_Duotone},
        {plugInModeRGB96, ColorSpace_RGB},       {plugInModeGray32, ColorSpace_Gray},
        {18, ColorSpace_RGB},                    {-3, ColorSpace_RGB},
    };
    for (auto const& [mode, space] : modes)
        EXPECT_EQ(ImageModeToPixelOrgSpace(mode), space) << "mode " << mode;

    // Not the inverse of the table above. The depth is lost, so RGB48 goes to RGB and comes back
    // as mode 3, and spaces without an image mode also give 3.
    const std::pair<ColorSpace, int16_t> toMode[] = {
        {ColorSpace_CMYK, 4}, {ColorSpace_Lab, 9}, {ColorSpace_Gray, 1}, {ColorSpace_Duotone, 8},
        {ColorSpace_RGB, 3},  {ColorSpace_HSB, 3}, {ColorSpace_SingleChannel, 3}};
    for (auto const& [space, mode] : toMode)
        EXPECT_EQ(PixelOrgSpaceToImageMode(space), mode) << "space " << space;

    // Numbers outside 0 to 4 give the single-channel space, which marks them as having no
    // counterpart. The fallback differs from that of the image modes.
    const std::pair<int16_t, ColorSpace> fromServices[] = {
        {0, ColorSpace_RGB}, {1, ColorSpace_HSB}, {2, ColorSpace_CMYK}, {3, ColorSpace_Lab},
        {4, ColorSpace_Gray}, {5, ColorSpace_SingleChannel}, {6, ColorSpace_SingleChannel},
        {-1, ColorSpace_SingleChannel}};
    for (auto const& [services, space] : fromServices)
        EXPECT_EQ(ColorServicesSpaceToPixelOrgSpace(services), space) << "services space " << services;

    // Duotone is handed over as gray and comes back as gray. Spaces the service lacks go out as
    // RGB.
    const std::pair<ColorSpace, int16_t> toServices[] = {
        {ColorSpace_HSB, 1}, {ColorSpace_CMYK, 2}, {ColorSpace_Lab, 3}, {ColorSpace_Gray, 4},
        {ColorSpace_Duotone, 4}, {ColorSpace_RGB, 0}, {ColorSpace_SingleChannel, 0}};
    for (auto const& [space, services] : toServices)
        EXPECT_EQ(PixelOrgSpaceToColorServicesSpace(space), services) << "space " << space;
}

TEST_F(HostRecordUtil, PredicatesOfTheRecord)
{
    FilterRecord& r = host.Record();
    //                        case: -1  0  1  2  3  4  5  6  7  8
    const bool selection[] = {false, false, false, true, false, false, true, false, true, false};
    const bool layerOnly[] = {false, false, false, false, false, true, false, true, false, false};
    // Runs one step past either end of the filter cases, with index c + 1 making room for -1. For
    // case 4 both arrays are read at 5, giving no selection but a layer. Cases 1 and 3 are false
    // in both, so neither predicate can replace the negation of the other.
    for (int c = -1; c <= 8; ++c) {
        r.filterCase = int16_t(c);
        EXPECT_EQ(SelectionExists(), selection[c + 1]) << "filter case " << c;
        EXPECT_EQ(LayerWithoutSelection(), layerOnly[c + 1]) << "filter case " << c;
    }
    // The two flags are set against each other, so a predicate that reads the wrong side fails.
    r.inTransparencyMask = 1;
    r.outTransparencyMask = 0;
    EXPECT_TRUE(In_Alpha(&r));
    EXPECT_FALSE(Out_Alpha(&r));

    // No descriptor parameters have been set yet, and then the dialog is shown. Once they are
    // there, only the explicit wish to display it counts.
    EXPECT_TRUE(ShowUserInterface());
    const std::pair<int16_t, bool> plays[] = {{plugInDialogDontDisplay, false}, {plugInDialogDisplay, true},
                                              {plugInDialogSilent, false}};
    for (auto const& [play, shown] : plays) {
        host.SetDescriptorParameters(play, {});
        EXPECT_EQ(ShowUserInterface(), shown) << "playInfo " << play;
    }

    EXPECT_TRUE(Verify_Host_Capabilities(false));
    // Takes one callback out of the record, asks, and puts it back, so each call tests a single
    // missing member. The member pointers have different types, hence the generic parameter.
    auto without = [&](auto member) {
        auto saved = r.*member;
        r.*member = nullptr;
        const bool ok = Verify_Host_Capabilities(true);
        r.*member = saved;
        return ok;
    };
    EXPECT_FALSE(without(&FilterRecord::handleProcs));
    EXPECT_FALSE(without(&FilterRecord::abortProc));
    EXPECT_FALSE(without(&FilterRecord::progressProc));
    EXPECT_FALSE(without(&FilterRecord::bufferProcs));
    EXPECT_FALSE(without(&FilterRecord::displayPixels));
    EXPECT_FALSE(without(&FilterRecord::advanceState));
    EXPECT_FALSE(without(&FilterRecord::colorServices));
    // The property callbacks are optional; the code that uses them has to cope with null, as the
    // watch cursor test does.
    EXPECT_TRUE(without(&FilterRecord::propertyProcs));
    EXPECT_EQ(GetHostWindowID(), nullptr);
}

TEST_F(HostRecordUtil, ColoursWatchCursorAndHandles)
{
    FilterRecord& r = host.Record();
    r.foreground = FilterColor16{0xFFFF, 0x8000, 0x00FF, 0};
    uint8_t red = 1, green = 1, blue = 1;
    GetForegroundColor(red, green, blue);
    EXPECT_EQ(red, 255);
    EXPECT_EQ(green, 128);
    EXPECT_EQ(blue, 0);
    GetBackgroundColor(red, green, blue);
    EXPECT_EQ(red, 255);

    Watch_Cursor_Active(&r, false);
    Watch_Cursor_Active(&r, true);
    // The property takes the opposite of the argument: false writes 1 and true writes 0.
    EXPECT_EQ(host.WatchCursorSettings(), (std::vector<intptr_t>{1, 0}));
    r.propertyProcs = nullptr;
    Watch_Cursor_Active(&r, false);
    // Without property callbacks the call does nothing, and the host has still seen two settings.
    EXPECT_EQ(host.WatchCursorSettings().size(), 2u);

    Handle h = HostNewHandle(12);
    // A handle counts as leaked from its creation until it is disposed of, so 1 is right at this
    // point.
    EXPECT_EQ(host.LeakedHandles(), 1);
    HostDisposeHandle(h);
    EXPECT_EQ(host.LeakedHandles(), 0);
}

TEST_F(HostRecordUtil, ConversionWithoutTheHostUsesThePlugInsFormulas)
{
    host.Record().colorServices = nullptr;
    EXPECT_FALSE(Host_Can_Convert_Colors(0, 2));
    struct Case
    {
        int16_t from;
        int16_t in[4];
        int16_t to;
        int16_t out[4];
    };
    // RGB 10, 200, 30 has the maximum 200, which becomes black, and each component is raised by
    // 255 - 200 = 55 to 65, 255, 85. The way back adds black and takes off 255, so 255 + 128 - 255
    // = 128. Gray from RGB is the plain mean: 61 / 3 gives 20. Lab and HSB have no formula here
    // and are copied, as are equal spaces.
    const Case cases[] = {
        {plugIncolorServicesRGBSpace, {10, 200, 30, 9}, plugIncolorServicesCMYKSpace, {65, 255, 85, 200}},
        {plugIncolorServicesGraySpace, {77, 5, 6, 7}, plugIncolorServicesCMYKSpace, {0, 0, 0, 77}},
        {plugIncolorServicesCMYKSpace, {255, 255, 255, 128}, plugIncolorServicesRGBSpace, {128, 128, 128, -1}},
        {plugIncolorServicesRGBSpace, {1, 1, 1, 4}, plugIncolorServicesGraySpace, {1, -1, -1, -1}},
        {plugIncolorServicesRGBSpace, {10, 20, 31, 4}, plugIncolorServicesGraySpace, {20, -1, -1, -1}},
        {plugIncolorServicesCMYKSpace, {1, 2, 3, 99}, plugIncolorServicesGraySpace, {99, -1, -1, -1}},
        {plugIncolorServicesGraySpace, {42, 0, 0, 7}, plugIncolorServicesRGBSpace, {42, 42, 42, -1}},
        {plugIncolorServicesLabSpace, {50, 60, 70, 80}, plugIncolorServicesRGBSpace, {50, 60, 70, 80}},
        {plugIncolorServicesRGBSpace, {5, 6, 7, 8}, plugIncolorServicesHSBSpace, {5, 6, 7, 8}},
        {plugIncolorServicesRGBSpace, {5, 6, 7, 8}, plugIncolorServicesRGBSpace, {5, 6, 7, 8}},
    };
    for (Case const& c : cases) {
        // Components that still read -1 afterwards were not written. A conversion fills only as
        // many as the target has, while a plain copy moves all four.
        int16_t out[4] = {-1, -1, -1, -1};
        Convert_Color(c.from, c.in, c.to, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << c.from << " to " << c.to << ", component " << i;
    }
}

TEST_F(HostRecordUtil, TheHostConvertsThePairsItAnsweredOnceProbed)
{
    // The host converts only RGB to CMYK and the three identities.
    host.conversions = {{0, 2}, {0, 0}, {4, 4}, {2, 2}};
    EXPECT_TRUE(Host_Can_Convert_Colors(0, 2));
    // The first question probes the host with nine conversions and remembers which succeeded. The
    // two questions that follow are answered from that table.
    EXPECT_EQ(host.ColorServicesCalls(), 9);
    EXPECT_FALSE(Host_Can_Convert_Colors(2, 0));
    EXPECT_FALSE(Host_Can_Convert_Colors(0, 1));
    const int16_t rgb[4] = {10, 200, 30, 9};
    int16_t out[4] = {};
    Convert_Color(0, rgb, 2, out);
    int16_t expected[4];
    ASSERT_TRUE(host.HostConvert(0, 2, rgb, expected));
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), std::vector<int16_t>(expected, expected + 4));
    // Just one more than after the probe: this single conversion went to the host, and the two
    // questions before it cost nothing.
    EXPECT_EQ(host.ColorServicesCalls(), 10);
    // A pair the host refused is converted by the plug-in, with no host call.
    const int16_t cmyk[4] = {255, 255, 255, 128};
    // The plug-in's own formula gives 255 + 128 - 255 = 128, and the host's call count stays at
    // 10.
    Convert_Color(2, cmyk, 0, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(host.ColorServicesCalls(), 10);
    // The table lasts for the loaded plug-in: no second probe.
    Host_Can_Convert_Colors(0, 0);
    EXPECT_EQ(host.ColorServicesCalls(), 10);
}

TEST_F(HostRecordUtil, AHostConversionThatFailsLeavesTheSourceComponents)
{
    // The probe has to run while the host still works, so that this pair is remembered as
    // convertible. Replacing the callback first would send the conversion to the plug-in's
    // formula.
    EXPECT_TRUE(Host_Can_Convert_Colors(0, 4));
    host.Record().colorServices = [](ColorServicesInfo*) -> OSErr { return paramErr; };
    const int16_t rgb[4] = {10, 200, 30, 9};
    int16_t out[4] = {};
    Convert_Color(0, rgb, 4, out);
    // There is no second attempt with the formula, whose mean would be 80. All four source
    // components arrive, and since out started at zero they were really copied.
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), std::vector<int16_t>(rgb, rgb + 4));
}

TEST_F(HostRecordUtil, ImageRequestsAndTheirResults)
{
    FilterRecord& r = host.Record();
    Enable32BitCoordinates();
    // Both widths get the same rectangle, so the expectations below hold whichever is read. Top is
    // 3 and left is 4.
    r.bigDocumentData->filterRect32 = VRect{3, 4, 20, 30};
    r.filterRect = Rect16{3, 4, 20, 30};
    SetOutRect(IntRect(1, 1, 5, 5));
    // Rates are fixed-point numbers with 16 fractional bits. This is 3.0, and the calls below have
    // to bring it back to 1.0, which is 65536.
    r.inputRate = 3 << 16;
    // Asks for a single pixel of plane 0 and no output, a request small enough to keep the host
    // busy at little cost.
    StillWorking();
    EXPECT_EQ(GetInRect(), IntRect(0, 0, 1, 1));
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, 0);
    EXPECT_TRUE(GetOutRect().IsEmpty());
    EXPECT_EQ(r.inputRate, 1 << 16);
    ClearImageRequests();
    EXPECT_TRUE(GetInRect().IsEmpty());
    // An empty mask request sits at the filter rectangle's top left corner instead of at the
    // origin.
    EXPECT_EQ(GetMaskRect(), IntRect(4, 3, 4, 3));
    EXPECT_EQ(r.maskRate, 1 << 16);

    // Both lack of memory and lack of scratch space become -108, and a cancel becomes 1. Success,
    // 1 and -1 pass through, and other errors, positive ones too, become -1.
    const std::pair<OSErr, int> codes[] = {{noErr, 0}, {1, 1}, {-1, -1}, {memFullErr, -108},
                                           {scratchSpaceErr, -108}, {userCanceledErr, 1}, {7, -1}, {-50, -1}};
    for (auto const& [error, code] : codes)
        EXPECT_EQ(int(AdvanceStateResult(error)), code) << "host error " << error;

    // A failing request leaves out alone and no request behind.
    MVImageBuffer* out = nullptr;
    host.FailAdvance(1, userCanceledErr);
    EXPECT_EQ(int(RequestInputOpacityChannel(out, LayerArea())), 1);
    EXPECT_EQ(out, nullptr);
    // The request is cleared on failure as well; otherwise the next call to the host would fetch
    // pixels nobody asked for.
    EXPECT_TRUE(GetInRect().IsEmpty());
    host.FailAdvance(1, scratchSpaceErr);
    EXPECT_EQ(int(RequestMask(out, IntRect(0, 0, 4, 4))), -108);
    EXPECT_EQ(out, nullptr);
}

TEST_F(HostRecordUtil, RequestsServeTheSelectionAndTheTransparencyPlane)
{
    // Colour samples are all 7, while the opacity plane encodes its position. Reading a wrong
    // plane or a wrong pixel therefore gives a different number. The largest, 11009, fits in 16
    // bits.
    auto doc = PluginTestHost::MakeDocument(12, 10, 16, 3, true, [](int x, int y, int p) {
        return p == 3 ? x * 1000 + y : 7;
    });
    doc.selection.assign(120, 0);
    // Row 5 of a document 12 wide starts at index 60, so these are pixels (6, 5) and (7, 5).
    doc.selection[5 * 12 + 6] = 128;
    doc.selection[5 * 12 + 7] = 255;
    host.SetDocument(doc);
    Enable32BitCoordinates();

    MVImageBuffer* mask = nullptr;
    const IntRect area(5, 4, 9, 7);
    ASSERT_EQ(int(RequestMask(mask, area)), 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->rect, area);
    EXPECT_EQ(mask->channels, 1);
    EXPECT_EQ(mask->bytesPerChannel, 1);
    // The buffer describes pixels that belong to someone else. Deleting it below releases the
    // description only.
    EXPECT_FALSE(mask->ownsData);
    EXPECT_EQ(mask->pixelStep, 1);
    EXPECT_EQ(mask->rowStep, host.Record().maskRowBytes);
    // One row down and one sample to the right, which is the row step plus the pixel step of 1.
    EXPECT_EQ(mask->diagonalStep, host.Record().maskRowBytes + 1);
    EXPECT_EQ(*mask->PixelAddress(6, 5), 128);
    EXPECT_EQ(*mask->PixelAddress(7, 5), 255);
    EXPECT_EQ(*mask->PixelAddress(5, 4), 0);
    // The request is cleared again once the host delivered.
    EXPECT_TRUE(GetMaskRect().IsEmpty());
    delete mask;

    MVImageBuffer* opacity = nullptr;
    ASSERT_EQ(int(RequestInputOpacityChannel(opacity, LayerArea())), 0);
    ASSERT_NE(opacity, nullptr);
    // Planes 0 to 2 are the colours, so the opacity is plane 3, and it is the only one requested.
    EXPECT_EQ(host.Advances().back().inLoPlane, 3);
    EXPECT_EQ(host.Advances().back().inHiPlane, 3);
    EXPECT_EQ(opacity->bytesPerChannel, 2);
    EXPECT_EQ(opacity->pixelBytes, 2);
    // Steps count samples, not bytes. With two bytes per sample the host's row bytes are halved.
    EXPECT_EQ(opacity->rowStep, host.Record().inRowBytes / 2);
    uint16_t v = 0;
    // Copies the two bytes instead of casting the byte pointer, which would need a suitably
    // aligned address. Pixel (11, 9) must hold 11 * 1000 + 9.
    std::memcpy(&v, opacity->PixelAddress(11, 9), 2);
    EXPECT_EQ(v, 11009);
    EXPECT_TRUE(GetInRect().IsEmpty());
    delete opacity;
}

TEST_F(HostRecordUtil, OutputOnNewLayerNeedsTheCompanionAndNoPlaybackNorPreference)
{
    // Without the suites the first probe answers false, and so does every later call.
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    AcquireRegistrySuites();
    host.Register("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6", {{HostFourCC("vers"), QVariant(1)}});
    // The suites and the entry are there by now, but the first answer is kept. No look-up at all
    // shows that the registry was not asked.
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    EXPECT_EQ(host.RegistryLookups().size(), 0u);

    // Forgetting the kept answer is the only way to a new probe, so each change of the registry in
    // this test needs it.
    ResetModuleState();
    EXPECT_TRUE(OutputOnNewLayerAvailable());
    EXPECT_EQ(host.RegistryLookups().at("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6"), 1);
    // The descriptor the look-up returned has to be released by the probe.
    EXPECT_EQ(host.LiveDescriptors(), 0);
    // A playing action switches it off for that call only, without a look-up.
    host.SetPlayingAction(true);
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    host.SetPlayingAction(false);
    EXPECT_TRUE(OutputOnNewLayerAvailable());
    // Still a single look-up: the kept answer is yes, and playback was checked afresh on top of
    // it.
    EXPECT_EQ(host.RegistryLookups().at("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6"), 1);
    // So does the preference, at once.
    QSettings().setValue(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR), true);
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    // Stored as text, the way some settings back ends return a boolean. Qt reads the string
    // "false" as false, so output on a new layer is available again.
    QSettings().setValue(QString::fromLatin1(OUTPUT_ON_NEW_LAYER_STR), QStringLiteral("false"));
    EXPECT_TRUE(OutputOnNewLayerAvailable());

    // A registry without the companion's entry, or one that fails, answers false.
    ResetModuleState();
    host.Unregister("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6");
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    ResetModuleState();
    host.Register("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6", {});
    // The entry exists again this time, so the false answer comes from the failing call and not
    // from a missing key.
    host.FailRegistryLookups(paramErr);
    EXPECT_FALSE(OutputOnNewLayerAvailable());
    // The leak check that follows expects both suites to have been given back.
    ReleaseRegistrySuites();
    host.ExpectNoLeaks("after the probes");
}
