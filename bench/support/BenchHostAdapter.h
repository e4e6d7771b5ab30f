/*
 * Answers a filter's host calls from memory, so that a render can be timed without an image
 * editor. The constructor only sizes two images of equal area and depth; a derived class or the
 * caller puts pixels into input before rendering. The render pulls them through ReadInputPixels
 * and hands results to WriteOutputPixels, which changes output alone, so one host can serve
 * repeated renders of the same source. Geometry and depth queries read from input.
 */
#pragma once
// The benchmarks' host: an RGB image of its own read by the render and a
// second one it writes, no selection, no user interface.
#include "filter/IHostAdapter.h"
#include "image/pixels/PixelBuffer.h"

class BenchHostAdapter : public IHostAdapter
{
public:
    // Inside the parentheses standAlone is the argument, which hides the member of that name. The
    // 3 channels must agree with GetInputOrganization: at 2 bytes per channel a pixel takes 3 x 2
    // = 6 bytes.
    BenchHostAdapter(IntRect const& area, int bytesPerChannel, bool standAlone)
        : input(area, bytesPerChannel, 3), output(area, bytesPerChannel, 3), standAlone(standAlone)
    {
    }

    QString GetGeneralFilterDir() override { return {}; }
    QString GetSupportFilesDir() override { return {}; }
    int32_t GetBytesPerChannel() override { return input.bytesPerChannel; }
    IntRect GetDocumentArea() override { return input.rect; }
    QString GetDocumentName() override { return QStringLiteral("bench"); }
    IntRect GetLayerArea() override { return input.rect; }
    IntRect GetSelectionBoundingBox() override { return input.rect; }
    bool MaskExists() override { return false; }
    MVResult ReadMaskPixels(IntRect const&, MVImageBuffer&) override { return -1; }
    // Returns 0 even if buf shares no area with input, so the result code does not tell how much
    // was copied.
    MVResult ReadInputPixels(MVImageBuffer& buf) override
    {
        CopyOverlappingBytes(input, buf);
        return 0;
    }
    // The scaled reads fail at once with a nonzero code and leave their buffers untouched, so no
    // preview can be built from this host.
    MVResult ReadScaledInputPixels(MVImageBuffer&, Vector2<int> const&, Interpolation) override { return -1; }
    MVResult ReadScaledInputPixels(Image<unsigned char>&, Vector2<int> const&, Interpolation) override { return -1; }
    MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>&, Vector2<int> const&) override { return -1; }
    MVResult WriteOutputPixels(MVImageBuffer const& buf) override
    {
        CopyOverlappingBytes(buf, output);
        return 0;
    }
    bool CheckAbort() override { return false; }
    void UpdateProgress(double) override {}
    PixelOrganization GetInputOrganization() override { return PixelOrganization::Make(ColorSpace_RGB, 3, false); }
    WId GetHostWindowID() override { return 0; }
    QWidget* GetHostWindow() override { return nullptr; }
    void ConvertColor(ColorSpace, short const*, ColorSpace, short*) override {}
    int32_t PickColor(ColorSpace&, short*) override { return 1; }
    void GetForegroundColor(ColorSpace&, short*) override {}
    void GetBackgroundColor(ColorSpace&, short*) override {}
    bool OutputOnNewLayerAvailable() override { return false; }
    void* AllocateMemoryBlock(unsigned int) override { return nullptr; }
    void FreeMemoryBlock(void*) override {}
    bool AutoSelecting() override { return false; }
    bool ApplyingInNewLayer() override { return false; }
    void ColorCorrect(Image<unsigned char>*, unsigned char*) override {}
    bool Scripted() override { return false; }
    bool MultipleFiles() override { return false; }
    // The file list is one entry at index 0, and both moves are refused to match it.
    int32_t NumberOfFiles() override { return 1; }
    int32_t GetCurrentFile() override { return 0; }
    bool MoveToNextFile(bool) override { return false; }
    bool MoveToPreviousFile() override { return false; }
    void TakeSnapshot(FilterParametersMap const&) override {}
    bool isStandAlone() override { return standAlone; }
    bool SelectionExists() override { return false; }
    QString GetHostBundleIdentifier() override { return {}; }
    void SetFilterDialog(QObject const*) override {}
    void BuildImagePyramid() override {}
    void DestroyImagePyramid() override {}

    MVImageBuffer input;
    MVImageBuffer output;
    bool standAlone;
};
