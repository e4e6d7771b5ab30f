#include "photoshop/PhotoshopHostAdapter.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <semaphore>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QStringList>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>
#include <QWidget>

#include "VorlenBuildConstants.h"
#include "filter/FinalRender.h"
#include "filter/base/ThreadHandOff.h"
#include "image/system/Diagnostics.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "ui/app/BaseGraphicsApplication.h"

IHostAdapter* pAdapter = nullptr;
QThread* PhotoshopHostAdapter::pMainThread = nullptr;
QMap<void*, AllocateMemoryParameters> PhotoshopHostAdapter::MemoryBlocksMap;

namespace {

// The conversion handed to the main thread; it lives on the caller's stack,
// which the blocking call keeps alive.
struct ConvertColorParameters
{
    ColorSpace sourceSpace;
    short const* source;
    ColorSpace destinationSpace;
    short* destination;
};

// Longest document name the host may hand over, its terminator included.
constexpr int kMaxNameUnits = 256;

// The folder holding the plug-in's own shared library.
QString PluginFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || !info.dli_fname)
        return QString();
    const QFileInfo library(QFile::decodeName(info.dli_fname));
    const QString folder = library.absoluteDir().canonicalPath();
    if (folder.isEmpty() || folder.toUtf8().size() >= 4096)
        return QString();
    return folder;
}

FilterRecord* Record()
{
    return gFilterRecord;
}

// A call that a worker hands to the main thread. A waiting worker is
// released once the call has run, or when the event is dropped without being
// delivered (its receiver gone), so that no worker waits forever.
class ForwardedCall : public QEvent
{
public:
    ForwardedCall(std::function<void()> call, std::binary_semaphore* done)
        : QEvent(Kind()), call(std::move(call)), done(done)
    {
        // Qt's queue of posted events hands the call over.
        ThreadHandOff::Publish();
    }
    ~ForwardedCall() override
    {
        if (done)
            done->release();
    }
    ForwardedCall(ForwardedCall const&) = delete;
    ForwardedCall& operator=(ForwardedCall const&) = delete;

    static QEvent::Type Kind()
    {
        static const QEvent::Type kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    void Run() { call(); }

private:
    std::function<void()> call;
    std::binary_semaphore* done;
};

} // namespace

PhotoshopHostAdapter::PhotoshopHostAdapter()
    : QObject(nullptr),
      blockPool([this](size_t bytes) { return AllocateHostBuffer(unsigned(bytes)); },
                [this](void* block) { FreeHostBuffer(block); })
{
    pMainThread = QThread::currentThread();
    pAdapter = this;
    bitmapContext = nullptr;
    SetDocumentName();
}

PhotoshopHostAdapter::~PhotoshopHostAdapter()
{
    // Blocks that workers gave back and the main thread has not freed yet.
    QCoreApplication::sendPostedEvents(this, ForwardedCall::Kind());
    DestroyImagePyramid();
    // The pool's slabs go back to the host, and the blocks the pool gave
    // back from a worker are freed.
    blockPool.Release();
    QCoreApplication::sendPostedEvents(this, ForwardedCall::Kind());
    delete bitmapContext;
    bitmapContext = nullptr;
    pMainThread = nullptr;
    pAdapter = nullptr;
}

bool PhotoshopHostAdapter::OnMainThread()
{
    return QThread::currentThread() == pMainThread;
}

void PhotoshopHostAdapter::CallOnMainThread(char const* slot, QGenericArgument first, QGenericArgument second)
{
    std::binary_semaphore done(0);
    QCoreApplication::postEvent(this, new ForwardedCall(
                                          [this, slot, first, second] {
                                              QMetaObject::invokeMethod(this, slot, Qt::DirectConnection, first,
                                                                        second);
                                          },
                                          &done));
    MVProcess::WakeRenderPolling();
    done.acquire();
}

bool PhotoshopHostAdapter::event(QEvent* e)
{
    ThreadHandOff::Receive();
    if (e->type() == ForwardedCall::Kind()) {
        static_cast<ForwardedCall*>(e)->Run();
        return true;
    }
    return QObject::event(e);
}

// ---- answers from the record and the run's state ----------------------------

QString PhotoshopHostAdapter::GetGeneralFilterDir()
{
    return PluginFolder();
}

QString PhotoshopHostAdapter::GetSupportFilesDir()
{
    // The machine-wide support files: the folder that VORLEN2_COMMON_DATA
    // names, as for the application frame, else the share folder of the
    // plug-in's prefix, in the build tree (<build>/plugins beside
    // <build>/share) or installed (<prefix>/lib/vorlen2 below <prefix>/share).
    QStringList bases;
    const QString overridden = qEnvironmentVariable("VORLEN2_COMMON_DATA");
    if (!overridden.isEmpty()) {
        bases << overridden;
    } else {
        const QString folder = PluginFolder();
        if (folder.isEmpty())
            return QString();
        bases << folder + QStringLiteral("/../share") << folder + QStringLiteral("/../../share");
    }
    for (QString const& base : bases) {
        const QString support = QDir(base + QStringLiteral("/Morvane/Vorlen 2")).canonicalPath();
        if (!support.isEmpty() && QFileInfo(support).isDir() && support.toUtf8().size() < 4096)
            return support;
    }
    return QString();
}

int32_t PhotoshopHostAdapter::GetBytesPerChannel()
{
    return MVPhotoshopUtil::BytesPerChannel();
}

IntRect PhotoshopHostAdapter::GetDocumentArea()
{
    return MVPhotoshopUtil::DocumentArea();
}

QString PhotoshopHostAdapter::GetDocumentName()
{
    return documentName;
}

IntRect PhotoshopHostAdapter::GetLayerArea()
{
    return MVPhotoshopUtil::LayerArea();
}

IntRect PhotoshopHostAdapter::GetSelectionBoundingBox()
{
    return MVPhotoshopUtil::SelectionBoundingBox();
}

bool PhotoshopHostAdapter::MaskExists()
{
    return gFilterGlobals && gFilterGlobals->mask;
}

PixelOrganization PhotoshopHostAdapter::GetInputOrganization()
{
    return MVPhotoshopUtil::InputOrganization();
}

WId PhotoshopHostAdapter::GetHostWindowID()
{
    return WId(0);
}

QWidget* PhotoshopHostAdapter::GetHostWindow()
{
    return hostWindow.get();
}

void PhotoshopHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    uint8_t r = 0, g = 0, b = 0;
    MVPhotoshopUtil::GetForegroundColor(r, g, b);
    space = ColorSpace_RGB;
    components[0] = r;
    components[1] = g;
    components[2] = b;
}

void PhotoshopHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    uint8_t r = 0, g = 0, b = 0;
    MVPhotoshopUtil::GetBackgroundColor(r, g, b);
    space = ColorSpace_RGB;
    components[0] = r;
    components[1] = g;
    components[2] = b;
}

bool PhotoshopHostAdapter::OutputOnNewLayerAvailable()
{
    return MVPhotoshopUtil::OutputOnNewLayerAvailable();
}

bool PhotoshopHostAdapter::AutoSelecting()
{
    return gFilterGlobals && gFilterGlobals->autoSelecting;
}

bool PhotoshopHostAdapter::ApplyingInNewLayer()
{
    return gFilterGlobals && gFilterGlobals->applyingInNewLayer;
}

bool PhotoshopHostAdapter::Scripted()
{
    return scripted;
}

bool PhotoshopHostAdapter::MultipleFiles()
{
    return false;
}

int32_t PhotoshopHostAdapter::NumberOfFiles()
{
    return 1;
}

int32_t PhotoshopHostAdapter::GetCurrentFile()
{
    return 0;
}

// A run holds one image: there is no other file to move to.
bool PhotoshopHostAdapter::MoveToNextFile(bool)
{
    return false;
}

bool PhotoshopHostAdapter::MoveToPreviousFile()
{
    return false;
}

void PhotoshopHostAdapter::TakeSnapshot(FilterParametersMap const&) {}

bool PhotoshopHostAdapter::isStandAlone()
{
    return false;
}

bool PhotoshopHostAdapter::SelectionExists()
{
    return MVPhotoshopUtil::SelectionExists();
}

QString PhotoshopHostAdapter::GetHostBundleIdentifier()
{
    if (BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance())
        return app->GetPhotoshopFilterBundleIdentifier();
    return QStringLiteral(VORLEN_PLUGIN_BUNDLE_IDENTIFIER);
}

void PhotoshopHostAdapter::SetFilterDialog(QObject const* dialog)
{
    if (dialog && dialog->metaObject()->indexOfSlot("ForceReloadOfImages()") >= 0)
        QObject::connect(&pyramid, SIGNAL(PyramidCompleted()), dialog, SLOT(ForceReloadOfImages()));
    // The whole layer is read now, before the dialog is shown.
    BuildImagePyramid();
}

// ---- document name ------------------------------------------------------------

void PhotoshopHostAdapter::SetDocumentName()
{
    documentName.clear();
    FilterRecord* const record = Record();
    if (!record || !s_PSHandleSuite || !record->handleProcs || !record->propertyProcs ||
        !record->propertyProcs->getPropertyProc)
        return;
    Handle name = nullptr;
    const OSErr error =
        record->propertyProcs->getPropertyProc(kPhotoshopSignature, propUnicodeName, 0, nullptr, &name);
    if (error != noErr || !name)
        return;
    HandleProcs* const handles = record->handleProcs;
    const int32_t bytes = handles->getSizeProc ? handles->getSizeProc(name) : 0;
    const int32_t units = bytes / 2;
    if (units < 2) {
        // Nothing but the terminator (or less): no name at all.
        MV_WriteToConsole(QStringLiteral("The host's document name is shorter than two UTF-16 units; "
                                         "the document is shown without a name."));
    } else if (handles->lockProc && handles->unlockProc) {
        if (Ptr address = handles->lockProc(name, false)) {
            // The last unit is the terminator; a longer name is cut to the
            // longest the host may send.
            const int32_t kept = std::min(units, int32_t(kMaxNameUnits)) - 1;
            const auto* text = reinterpret_cast<char16_t const*>(address);
            int32_t length = 0;
            while (length < kept && text[length] != 0)
                ++length;
            documentName = QString::fromUtf16(text, length);
        }
        handles->unlockProc(name);
    }
    s_PSHandleSuite->Dispose(name);
}

// ---- host memory --------------------------------------------------------------

void* PhotoshopHostAdapter::AllocateMemoryBlock(unsigned int size)
{
    // The host's sizes are signed 32-bit: a larger request is refused, never
    // cut down to a smaller block.
    if (size == 0 || size > unsigned(std::numeric_limits<int32_t>::max()))
        return nullptr;
    // A worker's small block comes from the pool, which asks the host for
    // a slab only now and then; when the host has none, the block is asked
    // for on its own.
    if (size <= HostBlockPool::kLargestPiece && !OnMainThread())
        if (void* piece = blockPool.Allocate(size))
            return piece;
    return AllocateHostBuffer(size);
}

void* PhotoshopHostAdapter::AllocateHostBuffer(unsigned int size)
{
    if (size == 0 || size > unsigned(std::numeric_limits<int32_t>::max()))
        return nullptr;
    AllocateMemoryParameters parameters;
    parameters.size = int32_t(size);
    if (OnMainThread())
        _InternalAllocMemory(&parameters);
    else
        CallOnMainThread("_InternalAllocMemory", Q_ARG(void*, &parameters));
    return parameters.address;
}

void PhotoshopHostAdapter::FreeMemoryBlock(void* block)
{
    if (!block || blockPool.Free(block))
        return;
    FreeHostBuffer(block);
}

void PhotoshopHostAdapter::FreeHostBuffer(void* block)
{
    if (!block)
        return;
    if (OnMainThread()) {
        AllocateMemoryParameters parameters;
        parameters.address = block;
        _InternalFreeMemory(&parameters);
        return;
    }
    // A worker giving a block back need not wait for the host: the main
    // thread frees it when it next delivers its posted events (at once when
    // a final render polls). So a worker never waits on a main thread that
    // is itself waiting for the workers to finish (a cache freeing its
    // blocks on the pool, for one), and the adapter frees what is still
    // queued before it goes.
    QCoreApplication::postEvent(this, new ForwardedCall(
                                          [this, block] {
                                              AllocateMemoryParameters parameters;
                                              parameters.address = block;
                                              QMetaObject::invokeMethod(this, "_InternalFreeMemory",
                                                                        Qt::DirectConnection,
                                                                        Q_ARG(void*, &parameters));
                                          },
                                          nullptr));
    MVProcess::WakeRenderPolling();
}

void PhotoshopHostAdapter::_InternalAllocMemory(void* pParams)
{
    auto* parameters = static_cast<AllocateMemoryParameters*>(pParams);
    parameters->address = nullptr;
    FilterRecord* const record = Record();
    BufferProcs* const buffers = record ? record->bufferProcs : nullptr;
    if (!buffers || !buffers->allocateProc || !buffers->lockProc)
        return;
    BufferID id = nullptr;
    if (buffers->allocateProc(parameters->size, &id) != noErr || !id)
        return;
    void* address = buffers->lockProc(id, false);
    if (!address) {
        // A buffer that cannot be locked is of no use: give it back now.
        if (buffers->freeProc)
            buffers->freeProc(id);
        return;
    }
    parameters->bufferID = id;
    parameters->address = address;
    MemoryBlocksMap.insert(address, *parameters);
}

void PhotoshopHostAdapter::_InternalFreeMemory(void* pParams)
{
    auto* parameters = static_cast<AllocateMemoryParameters*>(pParams);
    const auto found = MemoryBlocksMap.find(parameters->address);
    if (found == MemoryBlocksMap.end())
        return;
    const BufferID id = found->bufferID;
    MemoryBlocksMap.erase(found);
    FilterRecord* const record = Record();
    BufferProcs* const buffers = record ? record->bufferProcs : nullptr;
    if (!buffers)
        return;
    if (buffers->unlockProc)
        buffers->unlockProc(id);
    if (buffers->freeProc)
        buffers->freeProc(id);
}

// ---- colour services ------------------------------------------------------------

void PhotoshopHostAdapter::ConvertColor(ColorSpace sourceSpace, short const* source, ColorSpace destinationSpace,
                                        short* destination)
{
    ConvertColorParameters parameters{sourceSpace, source, destinationSpace, destination};
    if (OnMainThread())
        _InternalConvertColor(&parameters);
    else
        CallOnMainThread("_InternalConvertColor", Q_ARG(void*, &parameters));
}

void PhotoshopHostAdapter::_InternalConvertColor(void* ConvertStruct)
{
    auto* p = static_cast<ConvertColorParameters*>(ConvertStruct);
    MVPhotoshopUtil::Convert_Color(MVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(p->sourceSpace), p->source,
                                   MVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(p->destinationSpace),
                                   p->destination);
}

int32_t PhotoshopHostAdapter::PickColor(ColorSpace& space, short* components)
{
    ColorServicesInfo info{};
    info.infoSize = int32_t(sizeof(ColorServicesInfo));
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = MVPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(space);
    info.resultSpace = plugIncolorServicesChosenSpace;
    info.reservedSourceSpaceInfo = nullptr;
    info.reservedResultSpaceInfo = nullptr;
    for (int c = 0; c < 4; ++c)
        info.colorComponents[c] = components[c];
    info.reserved = nullptr;
    info.selectorParameter = nullptr;

    if (RunHostColorPicker(info) != noErr)
        return 1;

    const int16_t chosen = info.resultSpace;
    if (chosen == plugIncolorServicesHSBSpace || chosen == plugIncolorServicesLabSpace ||
        chosen == plugIncolorServicesHSLSpace || chosen == plugIncolorServicesXYZSpace) {
        info.selector = plugIncolorServicesConvertColor;
        info.sourceSpace = chosen;
        info.resultSpace = plugIncolorServicesRGBSpace;
        if (MVPhotoshopUtil::SafeColorServices(&info) != noErr)
            return -1;
    }
    space = MVPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(info.resultSpace);
    for (int c = 0; c < 4; ++c)
        components[c] = info.colorComponents[c];
    return 0;
}

OSErr PhotoshopHostAdapter::RunHostColorPicker(ColorServicesInfo& info)
{
    QWidget* const modal = QApplication::activeModalWidget();
    const OSErr picked = MVPhotoshopUtil::SafeColorServices(&info);
    if (modal)
        modal->activateWindow();
    return picked;
}

// ---- display colour correction ----------------------------------------------------

void PhotoshopHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* output)
{
    if (!image)
        return;
    if (OnMainThread()) {
        _InternalColorCorrect(image, output);
        return;
    }
    ByteImage* target = image;
    UInt8* out = output;
    if (out)
        CallOnMainThread("_InternalColorCorrect", Q_ARG(ByteImage*, target), Q_ARG(UInt8*, out));
    else
        CallOnMainThread("_InternalColorCorrect", Q_ARG(ByteImage*, target));
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage* pImage)
{
    _InternalColorCorrect(pImage, nullptr);
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB)
{
    FilterRecord* const record = Record();
    if (!pImage || !record || !record->displayPixels)
        return;
    const int width = pImage->Width();
    const int height = pImage->Height();
    if (width <= 0 || height <= 0 || !pImage->buffer.data)
        return;
    const int channels = pImage->buffer.channels;
    // With an output the opacity sample follows the colours; in place the
    // image holds three colour samples a pixel.
    if (pOutputARGB ? channels < 1 : channels < 3)
        return;

    if (!bitmapContext || bitmapSize.bottom != height - 1 || bitmapSize.right != width - 1) {
        delete bitmapContext;
        bitmapContext = nullptr;
        bitmapBuffer.reset();
        bitmapSize = VRect{0, 0, -1, -1};
        const int64_t rowBytes = int64_t(width) * 4;
        const int64_t total = rowBytes * height;
        if (rowBytes > std::numeric_limits<int32_t>::max() || total > std::numeric_limits<int32_t>::max())
            return;
        try {
            bitmapBuffer.reset(new uint8_t[size_t(total)]());
            // The bitmap's rows lie top-down: bitmap row i is image row i.
            bitmapContext = new DisplayPixelsBitmap{bitmapBuffer.get(), width, height, int32_t(rowBytes),
                                                    VRect{0, 0, height - 1, width - 1}};
        } catch (std::bad_alloc const&) {
            bitmapBuffer.reset();
            return;
        }
        bitmapSize = VRect{0, 0, height - 1, width - 1};
    }

    PSPixelMap map{};
    map.version = 0;
    map.bounds = VRect{0, 0, height, width};
    map.imageMode = MVPhotoshopUtil::PixelOrgSpaceToImageMode(pImage->organization.colorSpace);
    map.rowBytes = pImage->buffer.rowBytes;
    map.colBytes = channels;
    map.planeBytes = 1;
    map.baseAddr = pImage->buffer.data;
    if (record->displayPixels(&map, &map.bounds, 0, 0, bitmapContext) != noErr || !bitmapContext->data)
        return;

    uint8_t const* const bitmap = bitmapContext->data;
    const ptrdiff_t bitmapRowBytes = bitmapContext->rowBytes;
    const int opacity = pImage->organization.hasOpacity ? pImage->organization.OpacityIndex() : -1;
    IntRect const& r = pImage->Rect();
    for (int y = 0; y < height; ++y) {
        uint8_t const* from = bitmap + ptrdiff_t(y) * bitmapRowBytes;
        unsigned char* pixel = pImage->PixelAt(r.left, r.top + y);
        if (pOutputARGB) {
            // Blue, green, red, then the image's opacity: a 32-bit ARGB
            // pixel in little-endian byte order.
            uint8_t* to = pOutputARGB + ptrdiff_t(y) * width * 4;
            for (int x = 0; x < width; ++x, from += 4, to += 4, pixel += pImage->pixelStep) {
                to[0] = from[3];
                to[1] = from[2];
                to[2] = from[1];
                to[3] = opacity >= 0 ? pixel[opacity] : 255;
            }
        } else {
            for (int x = 0; x < width; ++x, from += 4, pixel += pImage->pixelStep) {
                pixel[0] = from[1];
                pixel[1] = from[2];
                pixel[2] = from[3];
            }
        }
    }
}
