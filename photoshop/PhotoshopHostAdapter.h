#pragma once
// The plug-in's host: every question of the engine, the dialog and the
// preview answered from the host's filter record, its callbacks and suites,
// or from the run's state. One adapter exists per filter run, made on the
// host's main thread before the filter object and deleted after it.
//
// The host may be called only on its main thread. Host memory, colour
// conversion and display colour correction asked for on another thread are
// carried out on the main thread as blocking queued calls of the _Internal
// slots; reads, writes, progress and cancel come from the main thread only.
// The adapter is also the memory behind host_malloc and host_free.
#include <cstdint>

#include <QMap>
#include <QObject>
#include <QString>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include "filter/IHostAdapter.h"
#include "image/scaling/ImagePyramid.h"
#include "photoshop/HostBlockPool.h"
#include "photoshop/PluginHostInterface.h"

class QThread;
class QWidget;

using ByteImage = Image<unsigned char>;
using UInt8 = unsigned char;

// One host buffer handed out as a block of pixel memory.
struct AllocateMemoryParameters
{
    int32_t size = 0;
    BufferID bufferID = nullptr;
    void* address = nullptr;
};

// The live adapter behind host_malloc and host_free; null between runs.
extern IHostAdapter* pAdapter;

class PhotoshopHostAdapter : public QObject, public IHostAdapter
{
    Q_OBJECT

public:
    PhotoshopHostAdapter();
    ~PhotoshopHostAdapter() override;
    PhotoshopHostAdapter(PhotoshopHostAdapter const&) = delete;
    PhotoshopHostAdapter& operator=(PhotoshopHostAdapter const&) = delete;

    // --- IHostAdapter ---
    QString GetGeneralFilterDir() override;
    QString GetSupportFilesDir() override;
    int32_t GetBytesPerChannel() override;
    IntRect GetDocumentArea() override;
    QString GetDocumentName() override;
    IntRect GetLayerArea() override;
    IntRect GetSelectionBoundingBox() override;
    bool MaskExists() override;
    MVResult ReadMaskPixels(IntRect const& rect, MVImageBuffer& buffer) override;
    MVResult ReadInputPixels(MVImageBuffer& buffer) override;
    MVResult ReadScaledInputPixels(MVImageBuffer& buffer, Vector2<int> const& size, Interpolation how) override;
    MVResult ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size, Interpolation how) override;
    MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, Vector2<int> const& size) override;
    MVResult WriteOutputPixels(MVImageBuffer const& buffer) override;
    bool CheckAbort() override;
    void UpdateProgress(double fraction) override;
    PixelOrganization GetInputOrganization() override;
    WId GetHostWindowID() override;
    QWidget* GetHostWindow() override;
    void ConvertColor(ColorSpace sourceSpace, short const* source, ColorSpace destinationSpace,
                      short* destination) override;
    int32_t PickColor(ColorSpace& space, short* components) override;
    void GetForegroundColor(ColorSpace& space, short* components) override;
    void GetBackgroundColor(ColorSpace& space, short* components) override;
    bool OutputOnNewLayerAvailable() override;
    void* AllocateMemoryBlock(unsigned int size) override;
    void FreeMemoryBlock(void* block) override;
    bool AutoSelecting() override;
    bool ApplyingInNewLayer() override;
    void ColorCorrect(Image<unsigned char>* image, unsigned char* output) override;
    bool Scripted() override;
    bool MultipleFiles() override;
    int32_t NumberOfFiles() override;
    int32_t GetCurrentFile() override;
    bool MoveToNextFile(bool load) override;
    bool MoveToPreviousFile() override;
    void TakeSnapshot(FilterParametersMap const& parameters) override;
    bool isStandAlone() override;
    bool SelectionExists() override;
    QString GetHostBundleIdentifier() override;
    void SetFilterDialog(QObject const* dialog) override;

    // --- pixel exchange with the host ---
    // The most bytes of pixels one advance asks the host for: a larger block
    // is exchanged in strips of whole rows. A block of a whole layer (144 MB
    // at 24 megapixels and 16 bits) would make the host fill a block of that
    // size, page by fresh page, for the plug-in to copy and throw away;
    // strips of this size stay in the processor's cache between the host's
    // copy and the plug-in's, and far inside the memory the plug-in asks the
    // host for at Prepare.
    static constexpr int64_t kExchangeStripBytes = 2 << 20;
    // Fills buffer's rectangle (in host-sampled coordinates at rate) with the
    // host's samples; pixels the host does not deliver keep their values.
    // The buffer has the host's depth and channel count.
    MVResult ReadInputPixelsAdvanceState(MVImageBuffer& buffer, int rate);
    // The same into an 8-bit image, 16-bit host samples converted.
    MVResult ReadInputPixelsAdvanceState(Image<unsigned char>& image, int rate);
    MVResult WriteOutputPixelsAdvanceState(MVImageBuffer const& buffer);
    // The host's sampling rate for a scaled read of block (target
    // coordinates, the layer shown at size), and the block and the document
    // in the host's sampled coordinates.
    int CalculateUpscaledRectangle(IntRect& sampledRequest, IntRect& sampledDocument, IntRect const& block,
                                   Vector2<int> const& size);

    // Marks the run as a replay of stored parameters (the descriptor reader).
    void SetScripted(bool value) { scripted = value; }

public Q_SLOTS:
    void _InternalAllocMemory(void* pParams);
    void _InternalFreeMemory(void* pParams);
    // The plug-in for 32-bit hosts draws into an offscreen of its own.
    virtual void _InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB);
    void _InternalColorCorrect(ByteImage* pImage);
    void _InternalConvertColor(void* ConvertStruct);
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

public:
    // The background pyramid of the layer (and of the selection).
    ImagePyramid pyramid;
    // The small blocks that worker threads ask for, carved out of host buffers.
    HostBlockPool blockPool;

protected:
    // Runs the calls that workers forward to this thread.
    bool event(QEvent* e) override;
    // The host's colour picker for PickColor, on the main thread; gives the
    // focus back to the dialog afterwards (the host's picker took it).
    virtual OSErr RunHostColorPicker(ColorServicesInfo& info);

private:
    // One host buffer of size bytes for a block (on the main thread, or
    // carried there), and its return.
    void* AllocateHostBuffer(unsigned int size);
    void FreeHostBuffer(void* block);
    void SetDocumentName();
    // True on the thread that built the adapter.
    static bool OnMainThread();
    // Has the main thread invoke slot (by name, with the given arguments)
    // and waits until it has run there: a blocking queued call that also
    // wakes a final render's polling wait, so that the call is delivered at
    // once rather than at the render's next polling pass.
    void CallOnMainThread(char const* slot, QGenericArgument first, QGenericArgument second = QGenericArgument());

    // The display bitmap of the last colour correction, kept while images
    // of its size come (top-down rows, 4 bytes a pixel, alpha first).
    DisplayPixelsBitmap* bitmapContext = nullptr;
    boost::shared_array<uint8_t> bitmapBuffer;
    VRect bitmapSize{0, 0, -1, -1};
    boost::shared_ptr<QWidget> hostWindow;
    bool scripted = false;
    QString documentName;

    static QThread* pMainThread;
    static QMap<void*, AllocateMemoryParameters> MemoryBlocksMap;
};
