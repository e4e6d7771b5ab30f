#pragma once
// Everything the plug-in reads from or writes to the host's filter record
// and the host callbacks it makes, as free functions over the record of the
// current selector call (gFilterRecord). Rectangles are the engine's IntRect
// (left, top, right, bottom; right and bottom exclusive) in layer pixels.
// All of it runs on the host's main thread, inside a selector call.
#include <cstdint>

#include "filter/base/MVResult.h"
#include "image/geometry/IntRect.h"
#include "image/pixels/PixelBuffer.h"
#include "photoshop/PluginHostInterface.h"

namespace MVPhotoshopUtil {

// --- Geometry ---------------------------------------------------------------
// (0, 0) to the layer's size.
IntRect LayerArea();
// (0, 0) to the whole document's size.
IntRect DocumentArea();
// The run's whole-image mask's rectangle when there is one, else the filter rectangle.
IntRect SelectionBoundingBox();
IntRect GetFilterRect();
IntRect GetInRect();
IntRect GetOutRect();
IntRect GetMaskRect();
void SetInRect(IntRect const& rect);
void SetOutRect(IntRect const& rect);
void SetMaskRect(IntRect const& rect);
// Tells the host that the plug-in uses the 32-bit rectangles (when it offers them).
void Enable32BitCoordinates();

// --- Counts and organisation --------------------------------------------------
int32_t InputChannels();
int32_t OutputChannels();
// The record's depth / 8, 1 when the host gives no depth.
int32_t BytesPerChannel();
PixelOrganization InputOrganization();

// --- Image modes and colour spaces ---------------------------------------------
ColorSpace ImageModeToPixelOrgSpace(int16_t imageMode);
int16_t PixelOrgSpaceToImageMode(ColorSpace space);
ColorSpace ColorServicesSpaceToPixelOrgSpace(int16_t space);
int16_t PixelOrgSpaceToColorServicesSpace(ColorSpace space);

// --- Predicates -----------------------------------------------------------------
// filterCase 2, 5 or 7.
bool SelectionExists();
// filterCase 4 or 6: a layer with transparency and no selection.
bool LayerWithoutSelection();
bool In_Alpha(FilterRecord const* record);
bool Out_Alpha(FilterRecord const* record);
// No descriptor parameters, or the host asks to display the dialog.
bool ShowUserInterface();
// The record offers every callback the plug-in needs. The argument is not used.
bool Verify_Host_Capabilities(bool quiet);
// Whether this run may put its output on a new layer through the companion
// automation plug-in: not when the preference switches it off, not while an
// action plays back, and only when the companion registered itself (probed
// once per loaded plug-in).
bool OutputOnNewLayerAvailable();
// Always null: the plug-in's windows have no parent window of the host.
void* GetHostWindowID();

// --- Host callbacks ---------------------------------------------------------------
OSErr SafeAdvanceState();
OSErr SafeColorServices(ColorServicesInfo* info);
// The high byte of each 16-bit component of the record's colours.
void GetForegroundColor(uint8_t& r, uint8_t& g, uint8_t& b);
void GetBackgroundColor(uint8_t& r, uint8_t& g, uint8_t& b);
// The callers make sure the handle callbacks exist.
Handle HostNewHandle(int32_t size);
void HostDisposeHandle(Handle handle);
// Suspends (active false) or resumes the host's watch cursor.
void Watch_Cursor_Active(FilterRecord* record, bool active);
// Whether the host converts between the colour-services spaces (RGB, Gray
// and CMYK only); the first call of this or Convert_Color after the plug-in
// is loaded probes every pair.
bool Host_Can_Convert_Colors(int16_t source, int16_t result);
// Four components between colour-services spaces: through the host where it
// converts the pair, else by the plug-in's own formulas (0..255 components).
void Convert_Color(int16_t sourceSpace, const int16_t* source, int16_t resultSpace, int16_t* result);
// The advance-state error as an MVResult code: 0, 1, -1 and -108 as they
// are, -12100 -108, -128 (cancelled) 1, anything else -1.
MVResult AdvanceStateResult(OSErr error);

// --- Image requests ---------------------------------------------------------------
// Asks for nothing at the next advance.
void ClearImageRequests();
// Asks for one pixel of the first plane, so that the host calls Continue.
void StillWorking();
// The host's selection over rect, or its transparency plane over rect, as
// a new single-channel view into the host's buffer (the caller deletes the
// view; the data stays the host's and is valid until the next advance).
// On an error out is left as it was.
MVResult RequestMask(MVImageBuffer*& out, IntRect const& rect);
MVResult RequestInputOpacityChannel(MVImageBuffer*& out, IntRect const& rect);

// Forgets the colour-conversion table and the companion probe, as after a
// new load of the plug-in (for tests).
void ResetModuleState();

} // namespace MVPhotoshopUtil
