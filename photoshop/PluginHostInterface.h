#pragma once
// The image editor's plug-in interface as this plug-in uses it: the filter
// record the host hands to every selector call, the callbacks in it, the
// host properties asked for, and the suites reached through the basic suite.
// Only what the plug-in reads or writes is declared; a host (the real one or
// the test host) fills the record in this layout. All callbacks are called on
// the host's main thread.
#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------
// Basic types

using OSErr = int16_t;       // result of the host's callbacks
using SPErr = int32_t;       // result of the suite calls
using Boolean = uint8_t;
using Ptr = char*;
// A relocatable block: a pointer to the master pointer of the block. Only
// the host's handle callbacks make, size, lock and dispose of them.
using Handle = char**;
using Fixed = int32_t;       // 16.16 fixed point
using BufferID = struct HostBufferOpaque*;
using ASUnicode = uint16_t;  // one UTF-16 code unit

// Four characters packed big-endian, the first in the most significant byte.
constexpr uint32_t HostFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Rectangles: right and bottom are exclusive.
struct Rect16
{
    int16_t top, left, bottom, right;
};
struct Point16
{
    int16_t v, h;
};
struct VRect
{
    int32_t top, left, bottom, right;
};
struct VPoint
{
    int32_t v, h;
};

// ---------------------------------------------------------------------------
// Result codes

constexpr OSErr noErr = 0;
constexpr OSErr userCanceledErr = -128;
constexpr OSErr memFullErr = -108;
constexpr OSErr paramErr = -50;
// The host ran out of scratch space for a request.
constexpr OSErr scratchSpaceErr = -12100;
// A property or suite the host does not have.
constexpr OSErr errPlugInPropertyUndefined = -30901;
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = HostFourCC("S!Fd");

// ---------------------------------------------------------------------------
// Selectors of the entry point

constexpr int16_t filterSelectorAbout = 0;
constexpr int16_t filterSelectorParameters = 1;
constexpr int16_t filterSelectorPrepare = 2;
constexpr int16_t filterSelectorStart = 3;
constexpr int16_t filterSelectorContinue = 4;
constexpr int16_t filterSelectorFinish = 5;

// ---------------------------------------------------------------------------
// Image modes (the record's imageMode)

constexpr int16_t plugInModeBitmap = 0;
constexpr int16_t plugInModeGrayScale = 1;
constexpr int16_t plugInModeIndexedColor = 2;
constexpr int16_t plugInModeRGBColor = 3;
constexpr int16_t plugInModeCMYKColor = 4;
constexpr int16_t plugInModeHSLColor = 5;
constexpr int16_t plugInModeHSBColor = 6;
constexpr int16_t plugInModeMultichannel = 7;
constexpr int16_t plugInModeDuotone = 8;
constexpr int16_t plugInModeLabColor = 9;
constexpr int16_t plugInModeGray16 = 10;
constexpr int16_t plugInModeRGB48 = 11;
constexpr int16_t plugInModeLab48 = 12;
constexpr int16_t plugInModeCMYK64 = 13;
constexpr int16_t plugInModeDeepMultichannel = 14;
constexpr int16_t plugInModeDuotone16 = 15;
constexpr int16_t plugInModeRGB96 = 16;
constexpr int16_t plugInModeGray32 = 17;

// ---------------------------------------------------------------------------
// Filter cases (the record's filterCase): what the layer and selection are

constexpr int16_t filterCaseUnsupported = -1;
constexpr int16_t filterCaseFlatImageNoSelection = 1;
constexpr int16_t filterCaseFlatImageWithSelection = 2;
constexpr int16_t filterCaseFloatingSelection = 3;
constexpr int16_t filterCaseEditableTransparencyNoSelection = 4;
constexpr int16_t filterCaseEditableTransparencyWithSelection = 5;
constexpr int16_t filterCaseProtectedTransparencyNoSelection = 6;
constexpr int16_t filterCaseProtectedTransparencyWithSelection = 7;

// ---------------------------------------------------------------------------
// Host properties (getPropertyProc / setPropertyProc, signature '8BIM')

constexpr uint32_t kPhotoshopSignature = HostFourCC("8BIM");
// Simple: the host's version, major version in the high 16 bits.
constexpr uint32_t propVersion = HostFourCC("vers");
// Simple: non-zero while an action is being played back.
constexpr uint32_t propPlayingAction = HostFourCC("plip");
// Simple, set only: 1 suspends the host's watch cursor, 0 resumes it.
constexpr uint32_t propWatchSuspension = HostFourCC("wtch");
// Complex: the document's name as zero-terminated UTF-16 text in a handle
// that the caller disposes of.
constexpr uint32_t propUnicodeName = HostFourCC("unnm");

// The oldest host 'vers' this build refuses: major version 11 and below.
constexpr int32_t kVorlenNewestRefusedHostVersion = 0xBFFFF;

// ---------------------------------------------------------------------------
// Callbacks of the record

using TestAbortProc = Boolean (*)();
using ProgressProc = void (*)(int32_t done, int32_t total);
// Serves the requests stated in the record (in, out and mask rectangles,
// planes, rates) and answers with the delivered data in the record.
using AdvanceStateProc = OSErr (*)();

// Colour services.
constexpr int16_t plugIncolorServicesChooseColor = 0;
constexpr int16_t plugIncolorServicesConvertColor = 1;
constexpr int16_t plugIncolorServicesRGBSpace = 0;
constexpr int16_t plugIncolorServicesHSBSpace = 1;
constexpr int16_t plugIncolorServicesCMYKSpace = 2;
constexpr int16_t plugIncolorServicesLabSpace = 3;
constexpr int16_t plugIncolorServicesGraySpace = 4;
constexpr int16_t plugIncolorServicesHSLSpace = 5;
constexpr int16_t plugIncolorServicesXYZSpace = 6;
// As result space of a choice: the space the user picks in.
constexpr int16_t plugIncolorServicesChosenSpace = -1;

struct ColorServicesInfo
{
    int32_t infoSize;              // sizeof(ColorServicesInfo)
    int16_t selector;              // choose or convert
    int16_t sourceSpace;
    int16_t resultSpace;           // for a choice: in, the space wanted; out, the space chosen
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    void* reservedSourceSpaceInfo; // null
    void* reservedResultSpaceInfo; // null
    int16_t colorComponents[4];    // in and out; 0..255 per component for RGB, CMYK and Gray
    void* reserved;                // null
    void* selectorParameter;       // for a choice: the picker prompt (null: the host's own)
};
using ColorServicesProc = OSErr (*)(ColorServicesInfo* info);

// Display pixels: the host draws an 8-bit image, colour-managed for the
// display, into the plug-in's bitmap.
struct PSPixelMap
{
    int32_t version;                // 0
    VRect bounds;                   // the image, (0, 0, height, width)
    int32_t imageMode;              // plugInMode* of the image
    int32_t rowBytes;
    int32_t colBytes;               // bytes from one pixel to the next
    int32_t planeBytes;             // bytes from one plane to the next within a pixel
    void* baseAddr;                 // first sample of the image
    void* mat;                      // 0
    void* masks;                    // 0
    int32_t maskPhaseRow;           // 0
    int32_t maskPhaseCol;           // 0
    void* pixelOverlays;            // 0
    uint32_t colorManagementOptions; // 0
};
// The bitmap that displayPixels draws into (the platform context): 4 bytes
// a pixel, alpha first then red, green and blue (alpha premultiplied), rows
// top-down: the first row in memory is the bitmap's top row, as in every
// other image the plug-in exchanges.
struct DisplayPixelsBitmap
{
    uint8_t* data;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    VRect bounds;                   // (0, 0, height - 1, width - 1)
};
// Draws source's srcRect with its top-left at (dstRow, dstCol) of the bitmap
// that platformContext (a DisplayPixelsBitmap*) describes.
using DisplayPixelsProc = OSErr (*)(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                                    void* platformContext);

// Buffers: scratch memory counted against what the host grants the plug-in.
struct BufferProcs
{
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    OSErr (*allocateProc)(int32_t size, BufferID* bufferID);
    Ptr (*lockProc)(BufferID bufferID, Boolean moveHigh);
    void (*unlockProc)(BufferID bufferID);
    void (*freeProc)(BufferID bufferID);
    int32_t (*spaceProc)();
};

// Handles: the parameter block, descriptor handles, complex properties.
struct HandleProcs
{
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    Handle (*newProc)(int32_t size);
    void (*disposeProc)(Handle h);
    int32_t (*getSizeProc)(Handle h);
    OSErr (*setSizeProc)(Handle h, int32_t newSize);
    Ptr (*lockProc)(Handle h, Boolean moveHigh);
    void (*unlockProc)(Handle h);
};

struct PropertyProcs
{
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    // A simple property's value goes to *simpleProperty, a complex one's
    // handle to *complexProperty (the caller disposes of it); either pointer
    // may be null when that form is not wanted.
    OSErr (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                             Handle* complexProperty);
    OSErr (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                             Handle complexProperty);
};

// ---------------------------------------------------------------------------
// Scripting

using PIActionDescriptor = struct ActionDescriptorOpaque*;
using PIDescriptorHandle = Handle;
using ASZString = struct ZStringOpaque*;
using DescriptorKeyID = uint32_t;
using DescriptorTypeID = uint32_t;

// Descriptor value types.
constexpr DescriptorTypeID typeBoolean = HostFourCC("bool");
constexpr DescriptorTypeID typeInteger = HostFourCC("long");
constexpr DescriptorTypeID typeFloat = HostFourCC("doub");
constexpr DescriptorTypeID typeText = HostFourCC("TEXT");

// playInfo and recordInfo.
constexpr int16_t plugInDialogDontDisplay = 0;
constexpr int16_t plugInDialogDisplay = 1;
constexpr int16_t plugInDialogSilent = 2;

struct PIDescriptorParameters
{
    int16_t descriptorParametersVersion;
    int16_t playInfo;                // how the dialog is to be shown when played back
    int16_t recordInfo;              // how it was shown when recorded
    PIDescriptorHandle descriptor;   // the descriptor played back; the plug-in puts its own here
};

// ---------------------------------------------------------------------------
// Big documents: 32-bit rectangles, used once the plug-in sets
// PluginUsing32BitCoordinates.

struct BigDocumentStruct
{
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint wholeSize32;
};

// ---------------------------------------------------------------------------
// Suites

struct SPBasicSuite
{
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
};

constexpr const char* kPSChannelPortsSuite = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr int32_t kPSChannelPortsSuiteVersion3 = 3;
constexpr const char* kPSDescriptorRegistrySuite = "61e608b0-40fd-11d1-8da3-00c04fd5f7ee";
constexpr int32_t kPSDescriptorRegistrySuiteVersion = 1;
constexpr const char* kPSActionDescriptorSuite = "df135115-c769-11d0-8079-00c04fd7ec47";
constexpr int32_t kPSActionDescriptorSuiteVersion = 2;
constexpr const char* kPSHandleSuite = "Photoshop Handle Suite for Plug-ins";
constexpr int32_t kPSHandleSuiteVersion2 = 2;
constexpr const char* kPSColorSpaceSuite = "Photoshop ColorSpace Suite for Plug-ins";
constexpr int32_t kPSColorSpaceSuiteVersion1 = 1;
constexpr const char* kASZStringSuite = "AS ZString Suite";
constexpr int32_t kASZStringSuiteVersion1 = 1;

// Channel ports and colour space: acquired for the length of each call, no
// function of theirs is used.
struct PSChannelPortsSuite3;
struct PSColorSpaceSuite1;

// Descriptors kept by the host under a text key for the length of its session.
struct PSDescriptorRegistryProcs
{
    // Keeps a copy of descriptor (the caller still owns its own).
    OSErr (*Register)(const char* key, PIActionDescriptor descriptor, Boolean isPersistent);
    OSErr (*Erase)(const char* key);
    // A new copy of the descriptor kept under key (the caller frees it), or
    // null with noErr when the key holds none.
    OSErr (*Get)(const char* key, PIActionDescriptor* descriptor);
};

struct PSActionDescriptorProcs
{
    OSErr (*Make)(PIActionDescriptor* descriptor);
    OSErr (*Free)(PIActionDescriptor descriptor);
    // A new descriptor holding what the handle holds (the handle stays the caller's).
    OSErr (*HandleToDescriptor)(PIDescriptorHandle h, PIActionDescriptor* descriptor);
    // A new handle holding the descriptor (the caller owns the handle).
    OSErr (*AsHandle)(PIActionDescriptor descriptor, PIDescriptorHandle* h);
    OSErr (*GetCount)(PIActionDescriptor descriptor, uint32_t* count);
    OSErr (*GetKey)(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    OSErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey);
    OSErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    OSErr (*Erase)(PIActionDescriptor descriptor, DescriptorKeyID key);
    OSErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    OSErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    OSErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    // Zero-terminated 8-bit text, stored as 'TEXT'.
    OSErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* text);
    // Stored as 'TEXT'; the descriptor keeps its own reference.
    OSErr (*PutZString)(PIActionDescriptor descriptor, DescriptorKeyID key, ASZString zstring);
    OSErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    OSErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    OSErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    // The text as 8-bit, zero-terminated, at most maxLength bytes with the zero.
    OSErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* text, uint32_t maxLength);
    // A new reference to the text (the caller releases it).
    OSErr (*GetZString)(PIActionDescriptor descriptor, DescriptorKeyID key, ASZString* zstring);
};

// Host handles for the plug-in (the document name's handle is disposed of here).
struct PSHandleSuite2
{
    Handle (*New)(int32_t size);
    void (*Dispose)(Handle h);
    void (*SetLock)(Handle h, Boolean lock, Ptr* address, Boolean* oldLock);
    int32_t (*GetSize)(Handle h);
    OSErr (*SetSize)(Handle h, int32_t newSize);
};

// Reference-counted UTF-16 text.
struct ASZStringSuite
{
    // A new text (one reference) from count UTF-16 units.
    SPErr (*MakeFromUnicode)(const ASUnicode* units, size_t count, ASZString* zstring);
    SPErr (*AddRef)(ASZString zstring);
    SPErr (*Release)(ASZString zstring);
    // The UTF-16 units the text needs as a zero-terminated string, the zero included.
    SPErr (*LengthAsUnicodeCString)(ASZString zstring, uint32_t* length);
    // Writes at most size units, the terminating zero included. With
    // checkBufferSize a buffer too small answers an error and writes nothing;
    // without it the text is cut to fit.
    SPErr (*AsUnicodeCString)(ASZString zstring, ASUnicode* buffer, uint32_t size, Boolean checkBufferSize);
};

// ---------------------------------------------------------------------------
// The filter record

struct FilterColor16
{
    uint16_t red, green, blue, alpha; // RGB, 0..65535 a component
};

struct FilterRecord
{
    // The host.
    uint32_t hostSig;                 // '8BIM'
    int32_t serialNumber;
    SPBasicSuite* sSPBasic;           // null when the host offers no suites

    // Parameter storage: the plug-in's block, owned by the host between runs.
    Handle parameters;
    PIDescriptorParameters* descriptorParameters; // null when the host does not script

    // Memory the plug-in may use.
    int32_t maxSpace;                 // lowered by the plug-in at Prepare
    int32_t bufferSpace;

    // The image.
    int16_t imageMode;
    int16_t depth;                    // bits per sample: 8, 16 or 32
    int16_t planes;                   // plane count of the image
    Point16 imageSize;                // the layer, (v, h)
    Point16 wholeSize;                // the document, (v, h)
    Rect16 filterRect;                // the area to filter
    int16_t filterCase;
    Boolean isFloating;
    Boolean haveMask;                 // the host holds a selection mask
    Boolean autoMask;                 // the host applies the selection itself; the plug-in clears it
    FilterColor16 foreground;
    FilterColor16 background;

    // Plane counts of the layer: colour planes, transparency plane, other planes.
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;

    // Requests, served by advanceState. Interleaved planes lo..hi, one
    // sample per plane per pixel at depth / 8 bytes.
    Rect16 inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Fixed inputRate;                  // integer sampling rate << 16
    void* inData;                     // first sample of the delivered rectangle
    int32_t inRowBytes;

    Rect16 outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* outData;                    // the host's output block; taken at the next advance
    int32_t outRowBytes;

    Rect16 maskRect;
    Fixed maskRate;
    void* maskData;                   // 8-bit selection, one sample a pixel
    int32_t maskRowBytes;

    // Callbacks; each null when the host does not offer it.
    TestAbortProc abortProc;
    ProgressProc progressProc;
    AdvanceStateProc advanceState;
    ColorServicesProc colorServices;
    DisplayPixelsProc displayPixels;
    BufferProcs* bufferProcs;
    HandleProcs* handleProcs;
    PropertyProcs* propertyProcs;

    // 32-bit rectangles; null on hosts without big documents.
    BigDocumentStruct* bigDocumentData;
};

// The plug-in's only export; the host looks it up by this plain name.
using VorlenEntryPointProc = void (*)(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);
constexpr const char* kVorlenEntryPointName = "VorlenEntryPoint";

} // extern "C"
