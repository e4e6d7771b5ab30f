// The test host's serving side, called the way the plug-in calls it: the
// plug-in's tests rely on what it delivers and counts.
#include <cstring>

#include <gtest/gtest.h>

#include "support/PluginTestHost.h"

namespace {

// Sample value of (x, y, plane) in the test documents.
double Pattern(int x, int y, int p)
{
    // The modulus keeps each value between 0 and 255, so it compares exactly with an 8-bit sample.
    // For example (9, 7, 2) gives 63 + 91 + 100 = 254, the value the output checks below rely on.
    return (x * 7 + y * 13 + p * 50) % 256;
}

// Reads one interleaved sample. rowBytes counts bytes, while pixelSamples counts the planes
// delivered per pixel; x, y and plane are relative to the start of the delivered buffer, not to
// the layer.
template <typename T>
T Get(void const* base, int32_t rowBytes, int x, int y, int pixelSamples, int plane)
{
    T v;
    // The row offset is widened before it is multiplied, and memcpy reads the sample without
    // needing the address to be aligned for T.
    std::memcpy(&v, static_cast<uint8_t const*>(base) + ptrdiff_t(y) * rowBytes +
                        (ptrdiff_t(x) * pixelSamples + plane) * sizeof(T), sizeof(T));
    return v;
}

} // namespace

TEST(PluginTestHost, ServesPlanesAtTheRateClippedToTheLayerAndTakesOutputAtTheNextAdvance)
{
    PluginTestHost host;
    auto doc = PluginTestHost::MakeDocument(10, 8, 8, 3, true, Pattern);
    // One selection byte per pixel, row by row: 10 x 8 = 80. Columns 3 to 8 of rows 2 to 5 become
    // selected.
    doc.selection.assign(80, 0);
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 9; ++x)
            doc.selection[y * 10 + x] = 200;
    host.SetDocument(doc);
    FilterRecord& r = host.Record();
    EXPECT_EQ(r.filterCase, filterCaseEditableTransparencyWithSelection);
    // The filter rectangle is the bounding box of the selection, with right and bottom exclusive:
    // the last selected row is 5, so bottom is 6.
    EXPECT_EQ(r.bigDocumentData->filterRect32.left, 3);
    EXPECT_EQ(r.bigDocumentData->filterRect32.bottom, 6);
    // Three colour planes plus the transparency plane, which is numbered 3.
    EXPECT_EQ(r.planes, 4);

    r.bigDocumentData->PluginUsing32BitCoordinates = 1;
    // Planes 1..3 at rate 2 over a rectangle that reaches past the reduced layer (5 x 4).
    r.bigDocumentData->inRect32 = VRect{1, 2, 9, 9};
    r.inLoPlane = 1;
    r.inHiPlane = 3;
    // Rates are 16.16 fixed point, so 2 << 16 means 2.0. The rectangles are then in reduced
    // coordinates, which is why the 10 x 8 layer measures 5 x 4 here.
    r.inputRate = 2 << 16;
    r.bigDocumentData->maskRect32 = VRect{0, 0, 4, 5};
    r.maskRate = 2 << 16;
    ASSERT_EQ(r.advanceState(), noErr);
    // The host writes the clipped rectangle back into the record: 9 shrinks to 4 rows and to 5
    // columns. A caller has to read it again before it walks the buffer.
    EXPECT_EQ(r.bigDocumentData->inRect32.bottom, 4);
    EXPECT_EQ(r.bigDocumentData->inRect32.right, 5);
    ASSERT_NE(r.inData, nullptr);
    // Three pixels of three planes need 9 bytes, but the rows are padded. Code that steps by width
    // instead of inRowBytes fails against this host.
    EXPECT_GT(r.inRowBytes, 3 * 3);
    // The buffer begins at column 2, row 1, plane 1, hence the subtractions. Reduction picks a
    // sample and does not average: reduced (4, 3) is layer (8, 6), which in plane 1 is 56 + 78 +
    // 50 = 184.
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 5; ++x)
            for (int p = 1; p <= 3; ++p)
                EXPECT_EQ(Get<uint8_t>(r.inData, r.inRowBytes, x - 2, y - 1, 3, p - 1), Pattern(x * 2, y * 2, p));
    ASSERT_NE(r.maskData, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r.maskData)[2 * r.maskRowBytes + 2], 200); // (4, 4) of the layer
    EXPECT_EQ(static_cast<uint8_t*>(r.maskData)[0], 0);

    // Output: planes 0..3 over the whole layer, clipped; written by the caller.
    r.bigDocumentData->inRect32 = VRect{0, 0, 0, 0};
    // Empty input and mask rectangles ask for nothing, so the next advance delivers an output
    // buffer alone.
    r.bigDocumentData->maskRect32 = VRect{0, 0, 0, 0};
    r.bigDocumentData->outRect32 = VRect{6, 8, 20, 20};
    r.outLoPlane = 0;
    r.outHiPlane = 3;
    ASSERT_EQ(r.advanceState(), noErr);
    EXPECT_EQ(r.bigDocumentData->outRect32.bottom, 8);
    EXPECT_EQ(r.bigDocumentData->outRect32.right, 10);
    // The output buffer arrives filled with the layer's current pixels. It starts at (8, 6), so
    // its pixel (1, 1) is the layer's (9, 7).
    EXPECT_EQ(Get<uint8_t>(r.outData, r.outRowBytes, 1, 1, 4, 2), Pattern(9, 7, 2));
    // Second row, second pixel of four planes, plane 2. The document must not change yet, because
    // the host collects the buffer at the following advance.
    static_cast<uint8_t*>(r.outData)[r.outRowBytes + 4 + 2] = 3;
    EXPECT_EQ(host.OutputSample(9, 7, 2), Pattern(9, 7, 2));
    // An empty output rectangle still makes the host take the buffer handed out before, so a
    // plug-in needs this last advance for its final tile to count.
    r.bigDocumentData->outRect32 = VRect{0, 0, 0, 0};
    ASSERT_EQ(r.advanceState(), noErr);
    EXPECT_EQ(host.OutputSample(9, 7, 2), 3);
    // Input and output are kept apart: later reads of the input do not see what was written.
    EXPECT_EQ(host.InputSample(9, 7, 2), Pattern(9, 7, 2));
    EXPECT_EQ(r.inData, nullptr);
    ASSERT_EQ(host.Advances().size(), 3u);
    EXPECT_EQ(host.Advances()[0].inputRate, 2);

    // Without the 32-bit switch the 16-bit rectangles are read.
    r.bigDocumentData->PluginUsing32BitCoordinates = 0;
    r.inRect = Rect16{0, 0, 1, 1};
    r.inLoPlane = r.inHiPlane = 0;
    r.inputRate = 1 << 16;
    // The count starts from this call, not from the three advances already made: the next one
    // succeeds and the one after it fails.
    host.FailAdvance(2, userCanceledErr);
    ASSERT_EQ(r.advanceState(), noErr);
    EXPECT_EQ(Get<uint8_t>(r.inData, r.inRowBytes, 0, 0, 1, 0), Pattern(0, 0, 0));
    EXPECT_EQ(r.advanceState(), userCanceledErr);
    // A failed advance also clears the input pointer, so stale pixels cannot be read by mistake.
    EXPECT_EQ(r.inData, nullptr);
}

TEST(PluginTestHost, SixteenBitSamplesAndTheirOutput)
{
    PluginTestHost host;
    // The largest sample is 3 * 8000 + 2 * 100 + 2 = 24202, far beyond a byte, so a reader that
    // drops the high byte is noticed. Sample (3, 2, 1) is 24000 + 200 + 1 = 24201.
    host.SetDocument(PluginTestHost::MakeDocument(4, 3, 16, 3, false, [](int x, int y, int p) {
        return x * 8000 + y * 100 + p;
    }));
    FilterRecord& r = host.Record();
    EXPECT_EQ(r.imageMode, plugInModeRGB48);
    EXPECT_EQ(r.filterCase, filterCaseFlatImageNoSelection);
    r.bigDocumentData->PluginUsing32BitCoordinates = 1;
    r.bigDocumentData->inRect32 = VRect{0, 0, 3, 4};
    r.inLoPlane = 0;
    r.inHiPlane = 2;
    r.inputRate = 1 << 16;
    ASSERT_EQ(r.advanceState(), noErr);
    EXPECT_EQ(Get<uint16_t>(r.inData, r.inRowBytes, 3, 2, 3, 1), 24201);
    // A rate finer than 1 or planes beyond the layer are refused.
    r.inHiPlane = 3;
    // Without transparency the planes run from 0 to 2, so a high plane of 3 is one too many.
    EXPECT_EQ(r.advanceState(), paramErr);
}

TEST(PluginTestHost, CountsBuffersHandlesDescriptorsAndTexts)
{
    PluginTestHost host;
    FilterRecord& r = host.Record();
    BufferID id = nullptr;
    ASSERT_EQ(r.bufferProcs->allocateProc(100, &id), noErr);
    EXPECT_EQ(host.LiveBuffers(), 1);
    EXPECT_NE(r.bufferProcs->lockProc(id, false), nullptr);
    r.bufferProcs->unlockProc(id);
    r.bufferProcs->freeProc(id);
    EXPECT_EQ(host.LiveBuffers(), 0);
    host.FailBufferFromCall(1);
    EXPECT_EQ(r.bufferProcs->allocateProc(10, &id), memFullErr);
    // id still held the freed buffer's value before this call, so null shows that a failed
    // allocation clears it.
    EXPECT_EQ(id, nullptr);

    Handle h = r.handleProcs->newProc(8);
    EXPECT_EQ(r.handleProcs->getSizeProc(h), 8);
    EXPECT_EQ(host.LeakedHandles(), 1);
    r.handleProcs->disposeProc(h);
    EXPECT_EQ(host.LeakedHandles(), 0);
    host.SetParameterBlock(QByteArray("abc", 3));
    // The handle holding the parameter block belongs to the host and is not counted as a leak.
    EXPECT_EQ(host.LeakedHandles(), 0);
    EXPECT_EQ(host.ParameterBlock(), QByteArray("abc", 3));

    // Suites through the basic suite; a refused one answers an error.
    const void* suite = nullptr;
    ASSERT_EQ(r.sSPBasic->AcquireSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &suite),
              kSPNoError);
    auto* desc = static_cast<PSActionDescriptorProcs const*>(suite);
    ASSERT_EQ(r.sSPBasic->AcquireSuite(kASZStringSuite, kASZStringSuiteVersion1, &suite), kSPNoError);
    auto* zs = static_cast<ASZStringSuite const*>(suite);
    EXPECT_EQ(host.SuitesHeld(), 2);
    host.RefuseSuite(kPSHandleSuite);
    EXPECT_NE(r.sSPBasic->AcquireSuite(kPSHandleSuite, kPSHandleSuiteVersion2, &suite), kSPNoError);
    // suite pointed at the string suite until now, so null proves that a refusal overwrites it.
    // The two suites in use were copied out beforehand.
    EXPECT_EQ(suite, nullptr);

    // A descriptor written, turned into a handle, read back.
    host.SetDescriptorParameters(plugInDialogDontDisplay, {{HostFourCC("VLmb"), QVariant(40)}});
    EXPECT_EQ(host.Descriptor().size(), 1u);
    PIActionDescriptor d = nullptr;
    ASSERT_EQ(desc->Make(&d), noErr);
    desc->PutBoolean(d, HostFourCC("NLab"), true);
    desc->PutString(d, HostFourCC("NLav"), "3");
    const char16_t text[] = u"Weich";
    ASZString z = nullptr;
    ASSERT_EQ(zs->MakeFromUnicode(reinterpret_cast<ASUnicode const*>(text), 5, &z), kSPNoError);
    desc->PutZString(d, HostFourCC("SEls"), z);
    // The descriptor must not depend on the caller's string: it is released here, yet its text is
    // read back further down.
    zs->Release(z);
    PIDescriptorHandle dh = nullptr;
    ASSERT_EQ(desc->AsHandle(d, &dh), noErr);
    // The handle is independent of the descriptor it came from, which can be freed first.
    desc->Free(d);
    PIActionDescriptor back = nullptr;
    ASSERT_EQ(desc->HandleToDescriptor(dh, &back), noErr);
    uint32_t count = 0;
    desc->GetCount(back, &count);
    EXPECT_EQ(count, 3u);
    DescriptorTypeID type = 0;
    desc->GetType(back, HostFourCC("SEls"), &type);
    EXPECT_EQ(type, typeText);
    ASSERT_EQ(desc->GetZString(back, HostFourCC("SEls"), &z), noErr);
    uint32_t length = 0;
    zs->LengthAsUnicodeCString(z, &length);
    // Five letters plus the terminating zero.
    EXPECT_EQ(length, 6u);
    // Filled with 0xFFFF because fromUtf16 reads up to a zero: the right text comes out only if
    // AsUnicodeCString wrote the terminator itself.
    std::vector<ASUnicode> units(length + 1, 0xFFFF);
    zs->AsUnicodeCString(z, units.data(), length, false);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<char16_t const*>(units.data())), QStringLiteral("Weich"));
    zs->Release(z);
    desc->Free(back);
    r.handleProcs->disposeProc(dh);
    r.sSPBasic->ReleaseSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion);
    r.sSPBasic->ReleaseSuite(kASZStringSuite, kASZStringSuiteVersion1);
    host.ExpectNoLeaks("after the calls");
}

TEST(PluginTestHost, PropertiesColourAndDisplay)
{
    PluginTestHost host;
    FilterRecord& r = host.Record();
    intptr_t value = 0;
    host.SetHostVersion(0xBFFFF);
    ASSERT_EQ(r.propertyProcs->getPropertyProc(kPhotoshopSignature, propVersion, 0, &value, nullptr), noErr);
    EXPECT_EQ(value, 0xBFFFF);
    host.ClearHostVersion();
    EXPECT_NE(r.propertyProcs->getPropertyProc(kPhotoshopSignature, propVersion, 0, &value, nullptr), noErr);
    host.SetDocumentName(QStringLiteral("Dünen"));
    Handle name = nullptr;
    ASSERT_EQ(r.propertyProcs->getPropertyProc(kPhotoshopSignature, propUnicodeName, 0, nullptr, &name), noErr);
    // Five UTF-16 units and a terminator, two bytes each, make 12. The caller owns the handle and
    // disposes of it.
    EXPECT_EQ(r.handleProcs->getSizeProc(name), 12);
    r.handleProcs->disposeProc(name);
    r.propertyProcs->setPropertyProc(kPhotoshopSignature, propWatchSuspension, 0, 1, nullptr);
    ASSERT_EQ(host.WatchCursorSettings().size(), 1u);

    ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = plugIncolorServicesCMYKSpace;
    info.colorComponents[0] = 10;
    EXPECT_EQ(r.colorServices(&info), noErr);
    EXPECT_EQ(info.colorComponents[0], 245);
    info.sourceSpace = plugIncolorServicesLabSpace;
    EXPECT_NE(r.colorServices(&info), noErr);
    info.selector = plugIncolorServicesChooseColor;
    EXPECT_EQ(r.colorServices(&info), userCanceledErr);

    // Two pixels drawn into the top row of a top-down ARGB bitmap.
    uint8_t image[6] = {10, 20, 30, 40, 50, 60};
    PSPixelMap map{};
    map.bounds = VRect{0, 0, 1, 2};
    map.imageMode = plugInModeRGBColor;
    map.rowBytes = 6;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = image;
    uint8_t bits[2 * 2 * 4] = {};
    DisplayPixelsBitmap bitmap{bits, 2, 2, 8, VRect{0, 0, 1, 1}};
    // Adding one to each sample shows that the colours pass through this function on their way to
    // the bitmap.
    host.displayMap = [](uint8_t c) { return uint8_t(c + 1); };
    ASSERT_EQ(r.displayPixels(&map, &map.bounds, 0, 0, &bitmap), noErr);
    EXPECT_EQ(bits[0], 255);
    EXPECT_EQ(bits[1], 11);
    // The second pixel starts at byte 4 with its alpha, so byte 7 is its blue: 60 + 1 = 61. Byte 8
    // opens the second row, which must stay untouched.
    EXPECT_EQ(bits[7], 61);
    EXPECT_EQ(bits[8], 0);
}
