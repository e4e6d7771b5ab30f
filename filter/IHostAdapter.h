#pragma once
// Everything the engine needs from the program it runs in. Each host
// deliverable implements it once; the host binding creates the adapter before
// the filter object, keeps it alive until after the filter object is deleted,
// and deletes it itself.
//
// Document coordinates are the host document's pixel coordinates; rectangles
// are half-open. Every call comes from the host's main thread except where a
// comment says otherwise.
#include <QString>
#include <qwindowdefs.h>

#include "filter/base/FilterParameters.h"
#include "filter/base/MVResult.h"
#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"
#include "image/geometry/Vector2.h"

class QObject;
class QWidget;

class IHostAdapter
{
public:
    // The quality of a scaled read.
    enum Interpolation : int32_t { Fast = 1, HigherQuality = 2 };

    // Folder of the running deliverable's executable; empty when unknown.
    virtual QString GetGeneralFilterDir() = 0;
    // The deliverable's shared-support folder; empty when unknown.
    virtual QString GetSupportFilesDir() = 0;
    // 1 (8-bit) or 2 (16-bit, 0..32768).
    virtual int32_t GetBytesPerChannel() = 0;
    virtual IntRect GetDocumentArea() = 0;
    virtual QString GetDocumentName() = 0;
    // The area of the layer being filtered, in document coordinates.
    virtual IntRect GetLayerArea() = 0;
    // The selection's bounding box (the image area when there is no selection).
    virtual IntRect GetSelectionBoundingBox() = 0;
    virtual bool MaskExists() = 0;
    // The selection mask over area into out (one channel, covering area):
    // 0 unselected up to full scale (255 or 32768).
    virtual MVResult ReadMaskPixels(IntRect const& area, MVImageBuffer& out) = 0;
    // Copies the image into the part of buf's rectangle that lies inside it,
    // in GetInputOrganization() at GetBytesPerChannel(); the rest of buf is
    // left unchanged.
    virtual MVResult ReadInputPixels(MVImageBuffer& buf) = 0;
    // As ReadInputPixels for the layer scaled so that its whole area maps
    // onto (0, 0)-(size); buf's rectangle is in scaled coordinates. An empty
    // rectangle succeeds without work.
    virtual MVResult ReadScaledInputPixels(MVImageBuffer& buf, Vector2<int> const& size, Interpolation how) = 0;
    virtual MVResult ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size,
                                           Interpolation how) = 0;
    // The mask scaled the same way into the mask's rectangle.
    virtual MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, Vector2<int> const& size) = 0;
    // Writes buf (document coordinates, input organisation) into the host's
    // output, clipped to it.
    virtual MVResult WriteOutputPixels(MVImageBuffer const& buf) = 0;
    // True once the user asked to stop.
    virtual bool CheckAbort() = 0;
    // Progress of the whole final render, 0 to 1.
    virtual void UpdateProgress(double fraction) = 0;
    virtual PixelOrganization GetInputOrganization() = 0;
    // The host window as a native handle; 0 when there is none.
    virtual WId GetHostWindowID() = 0;
    // The parent of the filter dialog; may be null.
    virtual QWidget* GetHostWindow() = 0;
    // Converts four components between colour spaces; equal spaces copy.
    // Called from any thread.
    virtual void ConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out) = 0;
    // The host's colour picker: 0 and the picked colour written back, or
    // non-zero (1: cancelled) with the colour unchanged.
    virtual int32_t PickColor(ColorSpace& space, short* components) = 0;
    virtual void GetForegroundColor(ColorSpace& space, short* components) = 0;
    virtual void GetBackgroundColor(ColorSpace& space, short* components) = 0;
    virtual bool OutputOnNewLayerAvailable() = 0;
    // At least bytes bytes of host memory, or null (always null for 0).
    // Called from any thread.
    virtual void* AllocateMemoryBlock(unsigned int bytes) = 0;
    // Called from any thread.
    virtual void FreeMemoryBlock(void* block) = 0;
    // The mask comes from the layer's transparency.
    virtual bool AutoSelecting() = 0;
    virtual bool ApplyingInNewLayer() = 0;
    // Display colour correction of an 8-bit preview image: in place when out
    // is null, else into out as 4-byte ARGB pixels, width x 4 bytes a row.
    // Called from any thread.
    virtual void ColorCorrect(Image<unsigned char>* image, unsigned char* out) = 0;
    // The host replays stored parameters.
    virtual bool Scripted() = 0;
    virtual bool MultipleFiles() = 0;
    virtual int32_t NumberOfFiles() = 0;
    // 0-based index of the current file; asked by render tasks, constant while
    // a render runs.
    virtual int32_t GetCurrentFile() = 0;
    virtual bool MoveToNextFile(bool load) = 0;
    virtual bool MoveToPreviousFile() = 0;
    // Keeps a copy of the parameters for the current file.
    virtual void TakeSnapshot(FilterParametersMap const& parameters) = 0;
    virtual bool isStandAlone() = 0;
    // Asked by render tasks, constant while a render runs.
    virtual bool SelectionExists() = 0;
    // Identifier of the bundle that holds the engine.
    virtual QString GetHostBundleIdentifier() = 0;
    virtual ~IHostAdapter() = default;
    // Once per dialog run, before the dialog is shown.
    virtual void SetFilterDialog(QObject const* dialog) = 0;
    virtual void BuildImagePyramid() = 0;
    // Cancels and waits for the pyramid's work and empties it.
    virtual void DestroyImagePyramid() = 0;
};
