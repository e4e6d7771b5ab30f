/*
 * Stands between the plug-in and the host's filter record: it reads and writes the record's
 * fields, calls the host through it, and translates its codes and rectangles into the engine's
 * types. Rectangle access goes through one pair of helpers that choose 16-bit or 32-bit fields, so
 * Enable32BitCoordinates has to come before code that relies on large coordinates. An image
 * request clears the old requests, sets a rectangle, advances the host, wraps the returned buffer
 * in a view and clears again. Colour conversion asks the host first and otherwise uses local
 * formulas. The conversion table and the companion probe are cached between calls.
 */
#include "photoshop/MVPhotoshopUtil.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QSettings>

#include "filter/PreferenceKeys.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "ui/prefs/PreferenceValues.h"

namespace {

// Which pairs of RGB, Gray and CMYK the host converts; filled once per load.
struct ConversionSupport
{
    // Separates "not probed yet" from "probed, and nothing is supported", which the all-false
    // table alone could not tell apart.
    bool checked = false;
    bool supported[3][3] = {};
};
ConversionSupport conversionSupport;

// The companion automation plug-in's presence, probed once per load.
bool first_time = true;
bool automation_plug_in_loaded = false;

constexpr const char* kCompanionRegistryKey = "97E6EE9C-F28D-478c-82B5-7BBD53C36CE6";

// Index of a colour-services space in the support table, -1 outside it.
int SupportIndex(int16_t space)
{
    switch (space) {
    case plugIncolorServicesRGBSpace:
        return 0;
    case plugIncolorServicesGraySpace:
        return 1;
    case plugIncolorServicesCMYKSpace:
        return 2;
    default:
        return -1;
    }
}

// Null both without a record and when the host supplies no big-document structure; callers must
// test it or go through Using32Bit first.
BigDocumentStruct* Big()
{
    return gFilterRecord ? gFilterRecord->bigDocumentData : nullptr;
}

// The structure's presence is not enough: the flag is the one Enable32BitCoordinates sets, and
// until then the 16-bit fields are the ones in force.
bool Using32Bit()
{
    BigDocumentStruct* big = Big();
    return big && big->PluginUsing32BitCoordinates;
}

IntRect FromRect16(Rect16 const& r)
{
    return IntRect(r.left, r.top, r.right, r.bottom);
}

IntRect FromVRect(VRect const& r)
{
    return IntRect(r.left, r.top, r.right, r.bottom);
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and turn
// the rectangle inside out.
int16_t To16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

// The host's rectangles are ordered top, left, bottom, right, the engine's left, top, right,
// bottom, so the members must be swapped here and in ToVRect.
Rect16 ToRect16(IntRect const& r)
{
    return Rect16{To16(r.top), To16(r.left), To16(r.bottom), To16(r.right)};
}

VRect ToVRect(IntRect const& r)
{
    return VRect{r.top, r.left, r.bottom, r.right};
}

// A rectangle of the record in the width the plug-in told the host it uses.
IntRect ReadRect(Rect16 const& small, VRect BigDocumentStruct::*big)
{
    if (Using32Bit())
        return FromVRect(Big()->*big);
    return FromRect16(small);
}

// The 16-bit field is written in either mode, clamped to its range, so it never keeps a rectangle
// from an earlier request. The 32-bit field is touched only when the plug-in has switched it on.
void WriteRect(Rect16& small, VRect BigDocumentStruct::*big, IntRect const& rect)
{
    if (Using32Bit())
        Big()->*big = ToVRect(rect);
    small = ToRect16(rect);
}

void ProbeHostConversions()
{
    // Set before the probe, so a table filled without a record or without the callback stays all
    // false until ResetModuleState; it is not tried again.
    conversionSupport.checked = true;
    const int16_t spaces[3] = {plugIncolorServicesRGBSpace, plugIncolorServicesGraySpace,
                               plugIncolorServicesCMYKSpace};
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < 3; ++r) {
            bool ok = false;
            if (gFilterRecord && gFilterRecord->colorServices) {
                ColorServicesInfo info{};
                info.infoSize = sizeof(ColorServicesInfo);
                info.selector = plugIncolorServicesConvertColor;
                info.sourceSpace = spaces[s];
                info.resultSpace = spaces[r];
                // The components are just a sample colour within 0..255. Only the returned error
                // code matters; the converted values are discarded.
                info.colorComponents[0] = 50;
                info.colorComponents[1] = 100;
                info.colorComponents[2] = 150;
                info.colorComponents[3] = 200;
                ok = gFilterRecord->colorServices(&info) == noErr;
            }
            conversionSupport.supported[s][r] = ok;
        }
}

// The plug-in's own conversions between 0..255 components.
void ConvertInPlugIn(int16_t sourceSpace, const int16_t* source, int16_t resultSpace, int16_t* result)
{
    const auto copy = [&] { std::copy(source, source + 4, result); };
    if (resultSpace == plugIncolorServicesCMYKSpace && sourceSpace == plugIncolorServicesRGBSpace) {
        // The largest component becomes the fourth, and the others are raised by what it lacks to
        // 255. RGB (50, 100, 150) has m = 150 and gives (155, 205, 255, 150); black gives (255,
        // 255, 255, 0), with no division that could fail at zero.
        const int16_t m = std::max({source[0], source[1], source[2]});
        result[0] = int16_t(source[0] + 255 - m);
        result[1] = int16_t(source[1] + 255 - m);
        result[2] = int16_t(source[2] + 255 - m);
        result[3] = m;
    } else if (resultSpace == plugIncolorServicesCMYKSpace && sourceSpace == plugIncolorServicesGraySpace) {
        result[0] = result[1] = result[2] = 0;
        result[3] = source[0];
    } else if (resultSpace == plugIncolorServicesGraySpace && sourceSpace == plugIncolorServicesRGBSpace) {
        // The added 1 rounds the mean to the nearest integer: a sum of 5 gives 2 and a sum of 4
        // gives 1. Only the first component is written for Gray, so the caller must not read the
        // other three.
        result[0] = int16_t((source[0] + source[1] + source[2] + 1) / 3);
    } else if (resultSpace == plugIncolorServicesGraySpace && sourceSpace == plugIncolorServicesCMYKSpace) {
        result[0] = source[3];
    } else if (resultSpace == plugIncolorServicesRGBSpace && sourceSpace == plugIncolorServicesCMYKSpace) {
        // The fourth component scales the other three, and adding 0.5 before floor rounds to
        // nearest. (255, 128, 0, 128) gives k of about 0.502 and the result (128, 64, 0).
        const double k = source[3] / 255.0;
        result[0] = int16_t(std::floor(source[0] * k + 0.5));
        result[1] = int16_t(std::floor(source[1] * k + 0.5));
        result[2] = int16_t(std::floor(source[2] * k + 0.5));
    } else if (resultSpace == plugIncolorServicesRGBSpace && sourceSpace == plugIncolorServicesGraySpace) {
        result[0] = result[1] = result[2] = source[0];
    } else {
        // Pairs without a formula, such as those with Lab or HSB, pass their four components
        // through unchanged.
        copy();
    }
}

} // namespace

namespace MVPhotoshopUtil {

// --- Geometry ---------------------------------------------------------------

IntRect LayerArea()
{
    if (!gFilterRecord)
        return IntRect();
    // In the host's points h is the horizontal extent and v the vertical one, so h becomes the
    // right edge and v the bottom.
    if (Using32Bit())
        return IntRect(0, 0, Big()->imageSize32.h, Big()->imageSize32.v);
    return IntRect(0, 0, gFilterRecord->imageSize.h, gFilterRecord->imageSize.v);
}

IntRect DocumentArea()
{
    if (!gFilterRecord)
        return IntRect();
    if (Using32Bit())
        return IntRect(0, 0, Big()->wholeSize32.h, Big()->wholeSize32.v);
    return IntRect(0, 0, gFilterRecord->wholeSize.h, gFilterRecord->wholeSize.v);
}

IntRect SelectionBoundingBox()
{
    // The mask's rectangle can be smaller than the filter rectangle, because mask building crops
    // to the selected samples.
    if (gFilterGlobals && gFilterGlobals->mask)
        return gFilterGlobals->mask->rect;
    return GetFilterRect();
}

IntRect GetFilterRect()
{
    return gFilterRecord ? ReadRect(gFilterRecord->filterRect, &BigDocumentStruct::filterRect32) : IntRect();
}

IntRect GetInRect()
{
    return gFilterRecord ? ReadRect(gFilterRecord->inRect, &BigDocumentStruct::inRect32) : IntRect();
}

IntRect GetOutRect()
{
    return gFilterRecord ? ReadRect(gFilterRecord->outRect, &BigDocumentStruct::outRect32) : IntRect();
}

IntRect GetMaskRect()
{
    return gFilterRecord ? ReadRect(gFilterRecord->maskRect, &BigDocumentStruct::maskRect32) : IntRect();
}

void SetInRect(IntRect const& rect)
{
    if (gFilterRecord)
        WriteRect(gFilterRecord->inRect, &BigDocumentStruct::inRect32, rect);
}

void SetOutRect(IntRect const& rect)
{
    if (gFilterRecord)
        WriteRect(gFilterRecord->outRect, &BigDocumentStruct::outRect32, rect);
}

void SetMaskRect(IntRect const& rect)
{
    if (gFilterRecord)
        WriteRect(gFilterRecord->maskRect, &BigDocumentStruct::maskRect32, rect);
}

void Enable32BitCoordinates()
{
    if (BigDocumentStruct* big = Big())
        big->PluginUsing32BitCoordinates = 1;
}

// --- Counts and organisation --------------------------------------------------

int32_t InputChannels()
{
    if (!gFilterRecord)
        return 0;
    // The three counts describe the planes by kind; when all of them are zero, the plain plane
    // count is used. A layer with 1 transparency and 3 layer planes gives 4.
    const int32_t sum =
        gFilterRecord->inTransparencyMask + gFilterRecord->inLayerPlanes + gFilterRecord->inNonLayerPlanes;
    return sum == 0 ? gFilterRecord->planes : sum;
}

int32_t OutputChannels()
{
    if (!gFilterRecord)
        return 0;
    const int32_t sum =
        gFilterRecord->outTransparencyMask + gFilterRecord->outLayerPlanes + gFilterRecord->outNonLayerPlanes;
    return sum == 0 ? gFilterRecord->planes : sum;
}

int32_t BytesPerChannel()
{
    // A depth of 0 means that the host gave none and is taken as 8 bits. Otherwise 8, 16 and 32
    // give 1, 2 and 4, the values the mask code switches on.
    if (!gFilterRecord || gFilterRecord->depth == 0)
        return 1;
    return gFilterRecord->depth / 8;
}

PixelOrganization InputOrganization()
{
    if (!gFilterRecord)
        return PixelOrganization();
    const FilterRecord& r = *gFilterRecord;
    const ColorSpace space = ImageModeToPixelOrgSpace(r.imageMode);
    int32_t colours = r.inLayerPlanes + r.inNonLayerPlanes;
    // Without plane counts the number of colours follows from the mode, for example 4 for CMYK.
    // Multichannel has no fixed number and takes the record's plane count.
    if (colours == 0) {
        switch (r.imageMode) {
        case plugInModeCMYKColor:
            colours = 4;
            break;
        case plugInModeGrayScale:
        case plugInModeDuotone:
            colours = 1;
            break;
        case plugInModeMultichannel:
            colours = r.planes;
            break;
        default:
            colours = 3;
            break;
        }
    }
    const bool opacity = r.outTransparencyMask == 1;
    return PixelOrganization::Make(space, colours, opacity, true);
}

// --- Image modes and colour spaces ---------------------------------------------

ColorSpace ImageModeToPixelOrgSpace(int16_t imageMode)
{
    // The depth variants of a mode fall together, so the depth is lost here and has to come from
    // BytesPerChannel. Modes not listed count as RGB.
    switch (imageMode) {
    case plugInModeGrayScale:
    case plugInModeGray16:
    case plugInModeGray32:
        return ColorSpace_Gray;
    case plugInModeCMYKColor:
    case plugInModeCMYK64:
        return ColorSpace_CMYK;
    case plugInModeDuotone:
    case plugInModeDuotone16:
        return ColorSpace_Duotone;
    case plugInModeLabColor:
    case plugInModeLab48:
        return ColorSpace_Lab;
    default:
        return ColorSpace_RGB;
    }
}

// Gives the basic mode of a space and is not an exact inverse of ImageModeToPixelOrgSpace:
// plugInModeLab48 becomes Lab and comes back as plugInModeLabColor.
int16_t PixelOrgSpaceToImageMode(ColorSpace space)
{
    switch (space) {
    case ColorSpace_CMYK:
        return plugInModeCMYKColor;
    case ColorSpace_Lab:
        return plugInModeLabColor;
    case ColorSpace_Gray:
        return plugInModeGrayScale;
    case ColorSpace_Duotone:
        return plugInModeDuotone;
    default:
        return plugInModeRGBColor;
    }
}

// An unknown space becomes a single channel here, whereas the opposite direction falls back to
// RGB, so a round trip need not return the starting value.
ColorSpace ColorServicesSpaceToPixelOrgSpace(int16_t space)
{
    switch (space) {
    case plugIncolorServicesRGBSpace:
        return ColorSpace_RGB;
    case plugIncolorServicesHSBSpace:
        return ColorSpace_HSB;
    case plugIncolorServicesCMYKSpace:
        return ColorSpace_CMYK;
    case plugIncolorServicesLabSpace:
        return ColorSpace_Lab;
    case plugIncolorServicesGraySpace:
        return ColorSpace_Gray;
    default:
        return ColorSpace_SingleChannel;
    }
}

int16_t PixelOrgSpaceToColorServicesSpace(ColorSpace space)
{
    switch (space) {
    case ColorSpace_HSB:
        return plugIncolorServicesHSBSpace;
    case ColorSpace_CMYK:
        return plugIncolorServicesCMYKSpace;
    case ColorSpace_Lab:
        return plugIncolorServicesLabSpace;
    // Colour services have no duotone space, so duotone is handled as Gray and comes back as Gray.
    case ColorSpace_Gray:
    case ColorSpace_Duotone:
        return plugIncolorServicesGraySpace;
    default:
        return plugIncolorServicesRGBSpace;
    }
}

// --- Predicates -----------------------------------------------------------------

bool SelectionExists()
{
    if (!gFilterRecord)
        return false;
    const int16_t c = gFilterRecord->filterCase;
    return c == filterCaseFlatImageWithSelection || c == filterCaseEditableTransparencyWithSelection ||
           c == filterCaseProtectedTransparencyWithSelection;
}

bool LayerWithoutSelection()
{
    if (!gFilterRecord)
        return false;
    const int16_t c = gFilterRecord->filterCase;
    return c == filterCaseEditableTransparencyNoSelection || c == filterCaseProtectedTransparencyNoSelection;
}

bool In_Alpha(FilterRecord const* record)
{
    return record && record->inTransparencyMask == 1;
}

bool Out_Alpha(FilterRecord const* record)
{
    return record && record->outTransparencyMask == 1;
}

bool ShowUserInterface()
{
    if (!gFilterRecord || !gFilterRecord->descriptorParameters)
        return true;
    return gFilterRecord->descriptorParameters->playInfo == plugInDialogDisplay;
}

bool Verify_Host_Capabilities(bool)
{
    if (!gFilterRecord)
        return false;
    // propertyProcs and descriptorParameters are not part of this test, so the functions that use
    // them check for null themselves.
    const FilterRecord& r = *gFilterRecord;
    return r.handleProcs && r.abortProc && r.progressProc && r.bufferProcs && r.displayPixels && r.advanceState &&
           r.colorServices;
}

// The preference and action playback are examined at every call because they can change during a
// session. The companion's presence is cached, so a false from the earlier tests neither uses up
// nor alters the probe.
bool OutputOnNewLayerAvailable()
{
    {
        QSettings settings;
        if (ReadBoolPreference(settings, OUTPUT_ON_NEW_LAYER_STR, false))
            return false;
    }
    if (gFilterRecord && gFilterRecord->propertyProcs && gFilterRecord->propertyProcs->getPropertyProc) {
        intptr_t playing = 0;
        // Only a successful answer with a nonzero value counts as playback; a host that cannot
        // answer the query is treated as not playing an action.
        if (gFilterRecord->propertyProcs->getPropertyProc(kPhotoshopSignature, propPlayingAction, 0, &playing,
                                                          nullptr) == noErr &&
            playing != 0)
            return false;
    }
    if (!first_time)
        return automation_plug_in_loaded;
    // Cleared before the probe, so that a failure below is remembered too: later calls then return
    // automation_plug_in_loaded, which is still false.
    first_time = false;
    // Both suites are needed before anything is fetched, since the descriptor that the registry
    // hands out could not be freed without the second.
    if (!s_SPRegistry || !s_PSActionDescriptor)
        return false;
    PIActionDescriptor found = nullptr;
    if (s_SPRegistry->Get(kCompanionRegistryKey, &found) != noErr || !found)
        return false;
    // Only its presence counts; the copy the registry handed out is the plug-in's to free.
    s_PSActionDescriptor->Free(found);
    automation_plug_in_loaded = true;
    return true;
}

void* GetHostWindowID()
{
    return nullptr;
}

// --- Host callbacks ---------------------------------------------------------------

OSErr SafeAdvanceState()
{
    // A missing record or callback becomes paramErr, which AdvanceStateResult maps to Error. Image
    // requests therefore stop there and do not go on to read buffer fields from a null record.
    if (!gFilterRecord || !gFilterRecord->advanceState)
        return paramErr;
    return gFilterRecord->advanceState();
}

OSErr SafeColorServices(ColorServicesInfo* info)
{
    if (!gFilterRecord || !gFilterRecord->colorServices)
        return paramErr;
    return gFilterRecord->colorServices(info);
}

void GetForegroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    if (!gFilterRecord)
        return;
    // Shifting keeps the high byte, so 0x80FF gives 0x80. Without a record the three arguments
    // keep the caller's values.
    r = uint8_t(gFilterRecord->foreground.red >> 8);
    g = uint8_t(gFilterRecord->foreground.green >> 8);
    b = uint8_t(gFilterRecord->foreground.blue >> 8);
}

void GetBackgroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    if (!gFilterRecord)
        return;
    r = uint8_t(gFilterRecord->background.red >> 8);
    g = uint8_t(gFilterRecord->background.green >> 8);
    b = uint8_t(gFilterRecord->background.blue >> 8);
}

Handle HostNewHandle(int32_t size)
{
    return gFilterRecord->handleProcs->newProc(size);
}

void HostDisposeHandle(Handle handle)
{
    gFilterRecord->handleProcs->disposeProc(handle);
}

void Watch_Cursor_Active(FilterRecord* record, bool active)
{
    // The property means suspension, the opposite of active, hence the inverted value: active true
    // writes 0. A host without the property callback is left alone.
    if (record && record->propertyProcs && record->propertyProcs->setPropertyProc)
        record->propertyProcs->setPropertyProc(kPhotoshopSignature, propWatchSuspension, 0, active ? 0 : 1,
                                               nullptr);
}

bool Host_Can_Convert_Colors(int16_t source, int16_t result)
{
    if (!conversionSupport.checked)
        ProbeHostConversions();
    // Spaces outside the table give -1, which must be ruled out before indexing. Lab and HSB are
    // therefore reported as not convertible even if the host could handle them.
    const int s = SupportIndex(source);
    const int r = SupportIndex(result);
    return s >= 0 && r >= 0 && conversionSupport.supported[s][r];
}

// Both spaces are colour-services codes. source must hold four readable components and result have
// room for four even for Gray, because several paths copy all four.
void Convert_Color(int16_t sourceSpace, const int16_t* source, int16_t resultSpace, int16_t* result)
{
    if (!conversionSupport.checked)
        ProbeHostConversions();
    // Equal spaces skip the host, which keeps the components exactly as they were.
    if (sourceSpace == resultSpace) {
        std::copy(source, source + 4, result);
        return;
    }
    if (Host_Can_Convert_Colors(sourceSpace, resultSpace)) {
        ColorServicesInfo info{};
        info.infoSize = sizeof(ColorServicesInfo);
        info.selector = plugIncolorServicesConvertColor;
        info.sourceSpace = sourceSpace;
        info.resultSpace = resultSpace;
        std::copy(source, source + 4, info.colorComponents);
        // Support found by the probe does not guarantee this call, so its error is checked. On
        // failure the unconverted source is returned, not the local formula's result.
        if (SafeColorServices(&info) == noErr)
            std::copy(info.colorComponents, info.colorComponents + 4, result);
        else
            std::copy(source, source + 4, result);
        return;
    }
    ConvertInPlugIn(sourceSpace, source, resultSpace, result);
}

MVResult AdvanceStateResult(OSErr error)
{
    // Accepts both the host's error codes and the values 1 and -1, which already are result codes
    // and keep their meaning. A full scratch disk counts as out of memory, and codes not listed
    // become a plain error.
    switch (error) {
    case noErr:
        return MVResult(MVResult::Success);
    case 1:
        return MVResult(MVResult::Cancelled);
    case -1:
        return MVResult(MVResult::Error);
    case memFullErr:
    case scratchSpaceErr:
        return MVResult(MVResult::OutOfMemory);
    case userCanceledErr:
        return MVResult(MVResult::Cancelled);
    default:
        return MVResult(MVResult::Error);
    }
}

// --- Image requests ---------------------------------------------------------------

void ClearImageRequests()
{
    if (!gFilterRecord)
        return;
    SetInRect(IntRect(0, 0, 0, 0));
    // The rates are 16.16 fixed-point numbers, so 1 << 16 is 1.0: one sample per pixel, without
    // scaling. They are restored here so that a request never inherits another rate.
    gFilterRecord->inputRate = 1 << 16;
    SetOutRect(IntRect(0, 0, 0, 0));
    const Rect16& f = gFilterRecord->filterRect;
    // The mask rectangle is empty but placed at the filter rectangle's corner: with f.left = 10
    // and f.top = 20 it is (10, 20, 10, 20), which has no width or height.
    SetMaskRect(IntRect(f.left, f.top, f.left, f.top));
    gFilterRecord->maskRate = 1 << 16;
}

void StillWorking()
{
    // Clearing comes first so that the single input pixel is the only request left; output and
    // mask stay empty.
    ClearImageRequests();
    if (!gFilterRecord)
        return;
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = 0;
    SetInRect(IntRect(0, 0, 1, 1));
}

namespace {

// Clears the requests again when a request leaves, whatever its outcome.
struct ClearRequestsOnExit
{
    ~ClearRequestsOnExit() { ClearImageRequests(); }
};

} // namespace

MVResult RequestMask(MVImageBuffer*& out, IntRect const& rect)
{
    // Declared before the request so that its destructor runs on each return. After a success the
    // buffer address and row length have already been taken into the view, so clearing the
    // record's rectangles does not change them.
    ClearRequestsOnExit clear;
    ClearImageRequests();
    SetMaskRect(rect);
    const MVResult result = AdvanceStateResult(SafeAdvanceState());
    // Returns before the buffer fields are read, since they describe the requested mask only after
    // a successful advance.
    if (!result.Succeeded())
        return result;
    const int32_t rowBytes = gFilterRecord->maskRowBytes;
    auto* view = new MVImageBuffer(static_cast<uint8_t*>(gFilterRecord->maskData), rowBytes, 1, 1, 1, rect);
    // Without this, deleting the view would also release memory that belongs to the host.
    view->ownsData = false;
    view->pixelStep = 1;
    // Steps are counted in samples, and a mask sample is one byte, so the row length in bytes
    // serves directly. The diagonal step leads one row down and one sample right.
    view->rowStep = rowBytes;
    view->diagonalStep = rowBytes + 1;
    out = view;
    return result;
}

MVResult RequestInputOpacityChannel(MVImageBuffer*& out, IntRect const& rect)
{
    ClearRequestsOnExit clear;
    ClearImageRequests();
    SetInRect(rect);
    // Takes the last input plane, counted from zero: 3 colour planes and 1 transparency plane give
    // 4 channels and plane 3. Setting low and high to the same plane makes the host deliver one
    // channel by itself.
    const int16_t plane = int16_t(InputChannels() - 1);
    gFilterRecord->inLoPlane = plane;
    gFilterRecord->inHiPlane = plane;
    const MVResult result = AdvanceStateResult(SafeAdvanceState());
    if (!result.Succeeded())
        return result;
    const int32_t bytes = BytesPerChannel();
    const int32_t rowBytes = gFilterRecord->inRowBytes;
    auto* view = new MVImageBuffer(static_cast<uint8_t*>(gFilterRecord->inData), rowBytes, bytes, bytes, 1, rect);
    view->ownsData = false;
    view->pixelStep = 1;
    // The host gives the row length in bytes, but this view steps in samples. For 16-bit data with
    // 2000 bytes per row the row step is 1000 and the diagonal step 1001.
    view->rowStep = rowBytes / bytes;
    view->diagonalStep = view->rowStep + 1;
    out = view;
    return result;
}

// These three variables are all the state this module keeps between calls, so a newly added cached
// value has to be reset here as well.
void ResetModuleState()
{
    conversionSupport = ConversionSupport();
    first_time = true;
    automation_plug_in_loaded = false;
}

} // namespace MVPhotoshopUtil
