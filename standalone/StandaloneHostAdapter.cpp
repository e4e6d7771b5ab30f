/*
 * Stands in for a host application when the filter runs on its own: it answers the filter's
 * questions about pixels, colours and files from a queue of image files. SetCurrentImage loads one
 * queue entry, and imageIO, inputBuffer and currentFile then describe it for the other methods. In
 * a batch, Render loads each entry in turn, hands the filter that entry's parameters, and saves
 * what WriteOutputPixels has put into the output buffer. For previews, an interactive load also
 * derives an 8-bit source and a pyramid of smaller copies, which ReadScaledInputPixels scales
 * from. The preview's colours go through a cached display transform, guarded by transformMutex and
 * dropped before another image takes over.
 */
#include "standalone/StandaloneHostAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

#include "VorlenBuildConstants.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/base/NestedEventLoops.h"
#include "filter/base/ThreadHandOff.h"
#include "filter/settings/UserPrompts.h"
#include "image/color/MVColorUtil.h"
#include "image/scaling/ImageResize.h"
#include "image/utils/MVImageUtilsCopy.h"
#include "standalone/ImageIO.h"
#include "standalone/MainWindow.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

// The context is part of the translation key, so a string moved between this helper and WindowText
// no longer finds its translation.
QString AdapterText(char const* text)
{
    return QCoreApplication::translate("StandaloneHostAdapter", text);
}

QString WindowText(char const* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The log line (or box text) of a failed load or save of path.
QString LoadFailure(QString const& path, std::exception_ptr failure, bool saving)
{
    // Rethrowing lets the handlers sort the stored exception by type. The pointer must not be
    // null, which holds for the callers here: both pass what current_exception gave inside a
    // handler.
    try {
        std::rethrow_exception(failure);
    } catch (ImageIOException const& e) {
        // Both values go into a single arg call. With chained calls, a path that itself contains
        // "%2" would have the message put into the middle of it.
        return (saving ? AdapterText("Unable to save '%1': %2") : AdapterText("Unable to load '%1': %2"))
            .arg(path, e.message);
    } catch (std::bad_alloc const&) {
        return (saving ? AdapterText("Unable to save '%1': Ran out of memory.")
                       : AdapterText("Unable to load '%1': Ran out of memory."))
            .arg(path);
    } catch (...) {
        return (saving ? AdapterText("Unable to save '%1'. Please verify that it is a valid TIFF image.")
                       : AdapterText("Unable to load '%1'. Please verify that it is a valid TIFF image."))
            .arg(path);
    }
}

// The log line of a file whose render failed: the file is not saved.
QString RenderFailure(QString const& path, int code)
{
    if (code == MVResult::OutOfMemory)
        return AdapterText("Unable to render '%1': Ran out of memory. The file was not changed.").arg(path);
    return AdapterText("Unable to render '%1': An error occurred while rendering. The file was not changed.")
        .arg(path);
}

// Copies the pixels of the overlap of two buffers of one organisation.
void CopyOverlap(MVImageBuffer const& from, MVImageBuffer& to)
{
    // Both rectangles are in the same image coordinates. Pixels of the destination outside the
    // overlap keep their values, so a large image can be read or written piece by piece.
    const IntRect r = from.rect.Intersection(to.rect);
    if (r.IsEmpty() || !from.data || !to.data)
        return;
    // When pixel sizes differ, only the bytes both have are copied: from 4-byte to 3-byte pixels
    // the fourth byte is dropped, and from 3 to 4 the destination's fourth byte stays as it was.
    const int pixelBytes = std::min(from.pixelBytes, to.pixelBytes);
    const size_t rowBytes = size_t(r.Width()) * size_t(pixelBytes);
    const bool packed = from.pixelBytes == to.pixelBytes;
    for (int y = r.top; y < r.bottom; ++y) {
        // The offset counts from the buffer's own corner. With from.rect starting at left 5, top
        // 10 and 3-byte pixels, the pixel at x 8, y 12 lies 2 * rowBytes + 9 bytes in. The casts
        // make the products wide, so that they don't overflow int in large images.
        uint8_t const* src = from.data + ptrdiff_t(y - from.rect.top) * from.rowBytes +
                             ptrdiff_t(r.left - from.rect.left) * from.pixelBytes;
        uint8_t* dst =
            to.data + ptrdiff_t(y - to.rect.top) * to.rowBytes + ptrdiff_t(r.left - to.rect.left) * to.pixelBytes;
        if (packed) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (int x = 0; x < r.Width(); ++x)
            std::memcpy(dst + ptrdiff_t(x) * to.pixelBytes, src + ptrdiff_t(x) * from.pixelBytes, size_t(pixelBytes));
    }
}

// The returned pointer owns the Image object and takes no share in the buffer's owner, so the
// caller keeps the buffer alive for as long as the view is used.
template <typename T>
boost::shared_ptr<Image<T>> ViewOf(PixelOrganization const& organization, MVImageBuffer const& buffer)
{
    return boost::shared_ptr<Image<T>>(new Image<T>(organization, buffer));
}

// Waits for a scaling job on the pool. On the GUI thread the wait runs the
// event loop, user input excluded, so that timers and paints keep their time
// while the pool scales (a read from the unscaled source before the pyramid
// has a level, or any read on a loaded machine whose pool threads wait for a
// processor, takes tens of milliseconds); the caller's buffer and the source
// stay held by the job meanwhile. Off the GUI thread, and inside a paint or
// another section that forbids nested loops, the wait blocks.
MVResult WaitForScaling(QFuture<MVResult> future)
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (!future.isFinished() && app && QThread::currentThread() == app->thread() && NestedEventLoops::Allowed()) {
        QEventLoop loop;
        QFutureWatcher<MVResult> watcher;
        // Connected before setFuture, so that a job which ends at once cannot finish unheard and
        // leave the loop running.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // Asked again because the job may have ended during the setup. If it ends after this test,
        // the watcher's signal arrives through the loop's events and quits it.
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    future.waitForFinished();
    ThreadHandOff::Receive();
    // A cancelled job may have stored no result, and asking such a future for one is not allowed,
    // so that case is reported as Cancelled.
    return future.isResultReadyAt(0) ? future.result() : MVResult(MVResult::Cancelled);
}

// Scales the whole of src onto (0, 0)-(size) into dst's rectangle in
// near-square tiles on the thread pool, until they are done.
template <typename T>
void ScaleTiled(boost::shared_ptr<Image<T>> dst, boost::shared_ptr<Image<T>> const& src, IntRect const& srcRect,
                Vector2<int> const& size, MVImageUtils::Interpolation interpolation)
{
    auto tiles = ImageResize::GetTileDataForScaling<T>(dst, src, srcRect, IntRect(0, 0, size.x, size.y),
                                                       interpolation, QThread::idealThreadCount());
    WaitForScaling(ImageResize::ScaleImage_Threaded_NonBlocking<T>(tiles));
}

// The display profile: the ICC file the preferences name, else sRGB.
cmsHPROFILE OpenDisplayProfile()
{
    // The caller owns the returned profile and must close it, whichever way it was obtained.
    const QString path = QSettings().value(QString::fromLatin1(DISPLAY_PROFILE_STR), QString()).toString();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable()) {
            if (cmsHPROFILE profile = cmsOpenProfileFromFile(QFile::encodeName(info.absoluteFilePath()).constData(), "r")) {
                // Only an RGB profile that can serve as perceptual output is accepted, because
                // DisplayTransform builds 8-bit RGB output with it. One that fails the test is
                // closed here and sRGB takes its place.
                if (cmsGetColorSpace(profile) == cmsSigRgbData && cmsIsIntentSupported(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT))
                    return profile;
                cmsCloseProfile(profile);
            }
        }
    }
    return cmsCreate_sRGBProfile();
}

} // namespace

ImageInQueue::ImageInQueue(QString const& path) : fileName(path)
{
    // A new map holds the three localisation entries; a queue entry starts
    // with none, so that it changes nothing until it is given a snapshot.
    parameters.Clear();
}

StandaloneHostAdapter::StandaloneHostAdapter() : QObject(nullptr) {}

StandaloneHostAdapter::~StandaloneHostAdapter()
{
    // The transform is a plain lcms handle that no member's destructor releases, so it has to be
    // deleted by hand.
    DropDisplayTransform();
    errorLog.clear();
    queue.clear();
    imageIO.reset();
    sourceByteImage.reset();
    inputBuffer.reset();
}

void StandaloneHostAdapter::setFileNameList(QStringList const& paths)
{
    // Paths are added behind those already queued; a second call does not replace the list.
    for (QString const& path : paths)
        queue.append(ImageInQueue(path));
}

bool StandaloneHostAdapter::SetCurrentImage(int index, bool interactive)
{
    if (index < 0 || index >= queue.size())
        return false;
    const QString path = queue[index].fileName;
    // The file is read into a local object first. If that fails, the current image, its index and
    // its preview stay as they were.
    boost::shared_ptr<ImageIO> loaded;
    std::exception_ptr failure;
    try {
        loaded.reset(new ImageIO);
        loaded->ReadImage(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Lets go of the half-read file before the message is shown, so that its memory isn't held
        // while the box is open.
        loaded.reset();
        const QString text = LoadFailure(path, failure, false);
        if (interactive) {
            UserPrompts::Message box;
            box.icon = UserPrompts::Icon::Warning;
            box.text = text;
            UserPrompts::Current().ShowMessage(box);
        } else {
            errorLog += text + u'\n';
        }
        return false;
    }
    currentFile = index;
    DestroyImagePyramid();
    // The cached transform is recognised by the address of its ImageIO. Once that object is freed,
    // a later one may get the same address, so the transform is dropped here rather than left to
    // the comparison.
    DropDisplayTransform();
    imageIO = loaded;
    inputBuffer = loaded->inputBuffer;
    // Only interactive loads pay for the preview source and the pyramid; Render passes false and
    // works from inputBuffer alone.
    if (interactive) {
        try {
            GetSourceByteImageUnscaled(sourceByteImage);
        } catch (std::bad_alloc const&) {
            // The preview keeps no source it cannot have; the file itself
            // is loaded and renders.
            sourceByteImage.reset();
        }
        // Does nothing when the source was given up just above.
        BuildImagePyramid();
    }
    return true;
}

void StandaloneHostAdapter::SaveCurrentImage()
{
    if (currentFile < 0 || currentFile >= queue.size() || !imageIO)
        return;
    const QString path = queue[currentFile].fileName;
    try {
        imageIO->WriteImage(path);
    } catch (...) {
        // A failed save is reported only through the log, which Render shows once the queue is
        // done; the loop goes on to the next file.
        errorLog += LoadFailure(path, std::current_exception(), true) + u'\n';
    }
}

int StandaloneHostAdapter::Render(IGeneralFilter* filter)
{
    errorLog.clear();
    const int n = int(queue.size());
    if (mainWindow) {
        mainWindow->filesBar->setRange(0, n);
        mainWindow->filesBar->setVisible(n > 1);
        mainWindow->filesLabel->setVisible(n > 1);
    }
    // Takes the number of files already dealt with: for a queue of three the loop shows 0, 1 and
    // 2, and the lines after it show 3.
    const auto showFilesProgress = [this](int done) {
        if (!mainWindow)
            return;
        mainWindow->filesBar->setValue(done);
        mainWindow->filesLabel->setText(
            WindowText("%1 of %2 files processed").arg(done).arg(mainWindow->filesBar->maximum()));
    };

    // Ends up as the code of the last file that was rendered, or 0 if none was. Files that could
    // not be loaded don't change it; they appear in the log.
    int result = 0;
    for (int i = 0; i < int(queue.size()); ++i) {
        showFilesProgress(i);
        if (!SetCurrentImage(i, false))
            continue;
        const QString path = queue[i].fileName;
        if (mainWindow)
            mainWindow->currentFileName = QFileInfo(path).fileName();
        // These are the settings TakeSnapshot stored for this entry. An entry without a snapshot
        // has an empty map.
        filter->UseTheseParameters(queue[i].parameters);
        result = int(filter->Render().code);
        if (result == 0) {
            SaveCurrentImage();
        } else if (result == MVResult::Cancelled) {
            // Cancelling ends the whole batch: this file is not saved and the ones after it are
            // not opened. Files saved earlier keep their new contents.
            break;
        } else {
            // Neither saved nor passed over in silence: the original stays
            // as it was and the log names the file.
            errorLog += RenderFailure(path, result) + u'\n';
        }
    }

    if (mainWindow) {
        mainWindow->fileBar->setValue(mainWindow->fileBar->maximum());
        mainWindow->fileLabel->setText(
            WindowText("%1% complete processing %2").arg(100).arg(mainWindow->currentFileName));
        mainWindow->filesBar->setValue(n);
        mainWindow->filesLabel->setText(
            WindowText("%1 of %2 files processed").arg(n).arg(mainWindow->filesBar->maximum()));
    }

    if (!errorLog.isEmpty()) {
        QDialog log(QApplication::activeWindow(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
        log.setWindowTitle(app ? app->GetProductName() : QStringLiteral("Vorlen 2"));
        // The layout, the button and the text field are children of the dialog on the stack and
        // are deleted with it.
        auto* layout = new QVBoxLayout(&log);
        auto* ok = new QPushButton(AdapterText("OK"), &log);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &log, &QDialog::accept);
        layout->addWidget(ok, 0, Qt::AlignRight);
        auto* text = new QPlainTextEdit(errorLog, &log);
        text->setObjectName(QStringLiteral("errorLogText"));
        text->setReadOnly(true);
        text->setMinimumWidth(450);
        layout->addWidget(text);
        UserPrompts::Current().RunDialog(log);
    }
    return result;
}

// Starts the preview again from the image already loaded, without reading the file a second time.
void StandaloneHostAdapter::LaunchImagePyramidBuilding()
{
    GetSourceByteImageUnscaled(sourceByteImage);
    BuildImagePyramid();
}

void StandaloneHostAdapter::GetSourceByteImageUnscaled(boost::shared_ptr<Image<unsigned char>>& out)
{
    const boost::shared_ptr<MVImageBuffer> loaded = inputBuffer;
    if (!loaded)
        return;
    // 8-bit input is viewed in place, while 16-bit input is converted into a copy with memory of
    // its own. Either way the pyramid and the preview deal only with bytes.
    const PixelOrganization organization = GetInputOrganization();
    if (loaded->bytesPerChannel == 1) {
        // A view of the loaded pixels that holds its own reference to them,
        // so that it stays valid after a later load releases the file.
        Image<unsigned char>* view = new Image<unsigned char>(organization, *loaded);
        out = boost::shared_ptr<Image<unsigned char>>(view, [loaded](Image<unsigned char>* p) { delete p; });
    } else if (loaded->bytesPerChannel == 2) {
        auto copy = boost::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(organization, loaded->rect));
        const Image<unsigned short> source(organization, *loaded);
        MVImageUtils::CopyRegionToByte<unsigned short>(source, *copy, loaded->rect);
        out = copy;
    }
}

QString StandaloneHostAdapter::GetGeneralFilterDir()
{
    return QCoreApplication::applicationDirPath();
}

QString StandaloneHostAdapter::GetSupportFilesDir()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    if (!app)
        return QString();
    const QString folder = app->GetCommonApplicationDataPath() + QStringLiteral("/Morvane/") + app->GetProductFolderName();
    // The limit counts UTF-8 bytes, not characters: a path of 2000 three-byte characters takes
    // 6000 bytes and is refused. An empty string tells the caller that there is no usable folder.
    if (!QFileInfo(folder).isDir() || folder.toUtf8().size() > 4096)
        return QString();
    return folder;
}

int32_t StandaloneHostAdapter::GetBytesPerChannel()
{
    return inputBuffer ? inputBuffer->bytesPerChannel : 1;
}

IntRect StandaloneHostAdapter::GetDocumentArea()
{
    return inputBuffer ? inputBuffer->rect : IntRect();
}

QString StandaloneHostAdapter::GetDocumentName()
{
    return imageIO ? imageIO->fileName : QString();
}

// An image file has neither separate layers nor a selection, so this and the selection's box are
// both the whole document, and empty while nothing is loaded.
IntRect StandaloneHostAdapter::GetLayerArea()
{
    return GetDocumentArea();
}

IntRect StandaloneHostAdapter::GetSelectionBoundingBox()
{
    return GetDocumentArea();
}

bool StandaloneHostAdapter::MaskExists()
{
    return false;
}

MVResult StandaloneHostAdapter::ReadMaskPixels(IntRect const&, MVImageBuffer& out)
{
    // No selection here: the mask is full everywhere.
    if (out.rect.IsEmpty() || !out.data)
        return MVResult(out.bytesPerChannel == 1 || out.bytesPerChannel == 2 ? 0 : -1);
    if (out.bytesPerChannel == 1) {
        SingleChannelImage<unsigned char> mask(out);
        mask.Fill(255, mask.Rect());
        return MVResult(0);
    }
    if (out.bytesPerChannel == 2) {
        SingleChannelImage<unsigned short> mask(out);
        // A full 16-bit mask is written as 32768, not 65535, so code that combines mask and pixel
        // values has to reckon with that scale.
        mask.Fill(32768, mask.Rect());
        return MVResult(0);
    }
    return MVResult(MVResult::Error);
}

MVResult StandaloneHostAdapter::ReadInputPixels(MVImageBuffer& buf)
{
    // Without a loaded image the buffer is left untouched and the call still reports success.
    if (inputBuffer)
        CopyOverlap(*inputBuffer, buf);
    return MVResult(0);
}

MVResult StandaloneHostAdapter::ReadScaledInputPixels(MVImageBuffer& buf, Vector2<int> const& size, Interpolation)
{
    const boost::shared_ptr<MVImageBuffer> loaded = inputBuffer;
    // All of these cases leave buf unwritten and report success. The depths must agree because the
    // views below read both buffers with the same channel type.
    if (!loaded || buf.rect.IsEmpty() || size.x <= 0 || size.y <= 0 || buf.bytesPerChannel != loaded->bytesPerChannel)
        return MVResult(0);
    // buf.rect is a part of the scaled image, not of the original. For a 4000 x 3000 layer at the
    // origin and a size of 1000 x 750, a buf.rect from (200, 100) to (300, 200) shows the source
    // area from (800, 400) to (1200, 800). Tent is used whatever interpolation was asked for.
    const PixelOrganization organization = GetInputOrganization();
    if (loaded->bytesPerChannel == 1)
        ScaleTiled<unsigned char>(ViewOf<unsigned char>(organization, buf), ViewOf<unsigned char>(organization, *loaded),
                                  GetLayerArea(), size, MVImageUtils::Tent);
    else if (loaded->bytesPerChannel == 2)
        ScaleTiled<unsigned short>(ViewOf<unsigned short>(organization, buf),
                                   ViewOf<unsigned short>(organization, *loaded), GetLayerArea(), size,
                                   MVImageUtils::Tent);
    return MVResult(0);
}

MVResult StandaloneHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size,
                                                      Interpolation how)
{
    if (image.Rect().IsEmpty() || size.x <= 0 || size.y <= 0)
        return MVResult(0);
    // Holds its own share of the chosen image. The wait below can run the event loop, and a
    // handler there may replace sourceByteImage while the tiles still read from it.
    boost::shared_ptr<Image<unsigned char>> source;
    IntRect destination(0, 0, size.x, size.y);
    if (pyramid.FinishedLevels() > 0)
        source = pyramid.getImage(destination);
    // Until the pyramid has a finished level, or when it offers no image for this size, the
    // unscaled source is used: slower, but the preview has something to show.
    if (!source)
        source = sourceByteImage;
    if (!source)
        return MVResult(0);
    const auto view = ViewOf<unsigned char>(image.organization, image.buffer);
    if (how == Fast)
        WaitForScaling(ImageResize::StartPreviewScaling(view, source, source->Rect(), IntRect(0, 0, size.x, size.y)));
    else if (how == HigherQuality)
        ScaleTiled<unsigned char>(view, source, source->Rect(), size, MVImageUtils::Lanczos);
    return MVResult(0);
}

// MaskExists answers false here, so there is no mask to scale and the image is left as it is.
MVResult StandaloneHostAdapter::ReadScaledMaskPixels(SingleChannelImage<unsigned char>&, Vector2<int> const&)
{
    return MVResult(0);
}

MVResult StandaloneHostAdapter::WriteOutputPixels(MVImageBuffer const& buf)
{
    boost::shared_ptr<MVImageBuffer> output;
    try {
        if (imageIO)
            output = imageIO->GetoutputMVImageBuffer();
    } catch (...) {
        return MVResult(MVResult::OutOfMemory);
    }
    // Having no image loaded, getting no buffer and catching an exception of whatever type are all
    // reported as OutOfMemory.
    if (!output)
        return MVResult(MVResult::OutOfMemory);
    // Only the part that buf covers is written, so a result can arrive in several pieces.
    CopyOverlap(buf, *output);
    return MVResult(0);
}

// Without a main window nobody can ask for an abort, and the answer is false.
bool StandaloneHostAdapter::CheckAbort()
{
    return mainWindow && mainWindow->abortRequested;
}

void StandaloneHostAdapter::UpdateProgress(double fraction)
{
    if (!mainWindow)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    QProgressBar* const bar = mainWindow->fileBar;
    // The bar cuts the value off while the label rounds it: at 0.999 a bar from 0 to 100 stands at
    // 99 and the text says 100%.
    bar->setValue(int(bar->minimum() + (bar->maximum() - bar->minimum()) * fraction));
    mainWindow->fileLabel->setText(WindowText("%1% complete processing %2")
                                       .arg(QString::number(fraction * 100.0, 'f', 0), mainWindow->currentFileName));
}

PixelOrganization StandaloneHostAdapter::GetInputOrganization()
{
    // The fourth channel counts as opacity, never as a colour; without an image the answer is RGB
    // without opacity.
    const bool opacity = inputBuffer && inputBuffer->channels == 4;
    return PixelOrganization::Make(ColorSpace_RGB, 3, opacity, true);
}

WId StandaloneHostAdapter::GetHostWindowID()
{
    return mainWindow ? mainWindow->winId() : WId(0);
}

QWidget* StandaloneHostAdapter::GetHostWindow()
{
    return mainWindow;
}

void StandaloneHostAdapter::ConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out)
{
    // Both arrays hold four components. Pairs of colour spaces that none of the branches below
    // handles leave out unchanged.
    if (from == to) {
        std::copy(in, in + 4, out);
        return;
    }
    if (from == ColorSpace_RGB && to == ColorSpace_Gray) {
        // Adding 1 before the division rounds the mean to the nearest whole number: 10, 20 and 32
        // give 63 / 3 = 21, where 62 / 3 would give 20.
        const short g = short((int(in[0]) + int(in[1]) + int(in[2]) + 1) / 3);
        std::fill(out, out + 4, g);
        return;
    }
    if (from == ColorSpace_CMYK && to == ColorSpace_RGB) {
        double cmyk[4];
        for (int c = 0; c < 4; ++c)
            cmyk[c] = (255.0 - double(in[c])) / 255.0;
        double rgb[3];
        MVColorUtil::CMYKtoRGB(cmyk, rgb);
        for (int c = 0; c < 3; ++c)
            out[c] = short(rgb[c] * 255.0);
        out[3] = 255;
    }
}

int32_t StandaloneHostAdapter::PickColor(ColorSpace& space, short* components)
{
    // The components are taken as RGB whatever space says, and clamped because QColor treats
    // values outside 0 to 255 as invalid.
    const QColor initial(std::clamp(int(components[0]), 0, 255), std::clamp(int(components[1]), 0, 255),
                         std::clamp(int(components[2]), 0, 255), 255);
    QColorDialog dialog(initial, QApplication::activeWindow());
    // Returns 1 when no colour was chosen, with space and components unchanged, and 0 after a
    // choice.
    if (UserPrompts::Current().RunDialog(dialog) != QDialog::Accepted)
        return 1;
    const QColor chosen = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    if (!chosen.isValid())
        return 1;
    space = ColorSpace_RGB;
    components[0] = short(chosen.red());
    components[1] = short(chosen.green());
    components[2] = short(chosen.blue());
    return 0;
}

void StandaloneHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    // Fixed greys stand in for a host's colours, here and in GetBackgroundColor. Only three
    // components are written; a fourth keeps its value.
    space = ColorSpace_RGB;
    components[0] = components[1] = components[2] = 170;
}

void StandaloneHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    space = ColorSpace_RGB;
    components[0] = components[1] = components[2] = 85;
}

bool StandaloneHostAdapter::OutputOnNewLayerAvailable()
{
    return false;
}

// Never hands out memory, which is why FreeMemoryBlock has nothing to release.
void* StandaloneHostAdapter::AllocateMemoryBlock(unsigned int)
{
    return nullptr;
}

void StandaloneHostAdapter::FreeMemoryBlock(void*) {}

bool StandaloneHostAdapter::AutoSelecting()
{
    return false;
}

bool StandaloneHostAdapter::ApplyingInNewLayer()
{
    return false;
}

// Takes no lock itself: WriteDisplayPixels calls it with transformMutex held, and locking that
// mutex a second time on the same thread would deadlock. Only a transform that was really made is
// kept, so after a failure the next call tries again.
cmsHTRANSFORM StandaloneHostAdapter::DisplayTransform()
{
    if (displayTransform && transformFor == imageIO.get())
        return displayTransform;
    if (displayTransform)
        cmsDeleteTransform(displayTransform);
    displayTransform = nullptr;
    transformFor = nullptr;
    if (!imageIO || !imageIO->colorSpace)
        return nullptr;
    cmsHPROFILE display = OpenDisplayProfile();
    if (!display)
        return nullptr;
    // The file's own rendering intent is used if its profile supports it as input; otherwise the
    // perceptual one.
    const cmsUInt32Number intent =
        cmsIsIntentSupported(imageIO->colorSpace, cmsUInt32Number(imageIO->renderingIntent), LCMS_USED_AS_INPUT)
            ? cmsUInt32Number(imageIO->renderingIntent)
            : INTENT_PERCEPTUAL;
    displayTransform = cmsCreateTransform(imageIO->colorSpace, TYPE_RGB_8, display, TYPE_RGB_8, intent, 0);
    // A finished lcms transform no longer needs the profiles it was made from, so the display
    // profile can be closed at once. The image's profile belongs to imageIO and is left open.
    cmsCloseProfile(display);
    if (displayTransform)
        transformFor = imageIO.get();
    return displayTransform;
}

void StandaloneHostAdapter::DropDisplayTransform()
{
    // Locks the mutex on its own, so it must not be called by code that already holds it.
    std::lock_guard<std::mutex> hold(transformMutex);
    if (displayTransform)
        cmsDeleteTransform(displayTransform);
    displayTransform = nullptr;
    transformFor = nullptr;
}

bool StandaloneHostAdapter::WriteDisplayPixels(Image<unsigned char> const& image, uint32_t* argb)
{
    cmsHTRANSFORM transform = nullptr;
    {
        std::lock_guard<std::mutex> hold(transformMutex);
        transform = DisplayTransform();
    }
    // False means that argb was not written, and the caller keeps its uncorrected pixels.
    if (!transform)
        return false;
    const int w = image.Width();
    const int h = image.Height();
    const int k = image.buffer.channels;
    const IntRect r = image.Rect();
    // The transform reads and writes tightly packed 3-byte pixels, while the image's pixels lie
    // pixelStep bytes apart, so each row is repacked here first.
    std::vector<uint8_t> rgb(size_t(w) * 3), converted(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        unsigned char const* row = image.PixelAt(r.left, r.top + y);
        for (int x = 0; x < w; ++x) {
            unsigned char const* p = row + ptrdiff_t(x) * image.pixelStep;
            // With fewer than three channels, the first one is repeated for red, green and blue.
            for (int c = 0; c < 3; ++c)
                rgb[size_t(x) * 3 + size_t(c)] = k >= 3 ? p[c] : p[0];
        }
        cmsDoTransform(transform, rgb.data(), converted.data(), cmsUInt32Number(w));
        uint32_t* out = argb + ptrdiff_t(y) * w;
        // Packs opaque pixels, w to a row with no padding: converted values 16, 32 and 48 become
        // 0xff102030.
        for (int x = 0; x < w; ++x)
            out[x] = 0xff000000u | (uint32_t(converted[size_t(x) * 3]) << 16) |
                     (uint32_t(converted[size_t(x) * 3 + 1]) << 8) | uint32_t(converted[size_t(x) * 3 + 2]);
    }
    return true;
}

void StandaloneHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* out)
{
    if (!image || image->Rect().IsEmpty() || !imageIO || !imageIO->colorSpace || image->buffer.channels < 3)
        return;
    const int w = image->Width();
    const int h = image->Height();
    // With out given, the image stays unchanged and out receives width * height pixels of 4 bytes.
    // Without it, the image itself is corrected below.
    if (out) {
        // Aligned or not, the caller's bytes are written as whole pixels.
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        if (WriteDisplayPixels(*image, pixels.data()))
            std::memcpy(out, pixels.data(), pixels.size() * sizeof(uint32_t));
        return;
    }
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    if (!WriteDisplayPixels(*image, pixels.data()))
        return;
    const IntRect r = image->Rect();
    for (int y = 0; y < h; ++y) {
        unsigned char* row = image->PixelAt(r.left, r.top + y);
        uint32_t const* in = pixels.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) {
            unsigned char* p = row + ptrdiff_t(x) * image->pixelStep;
            // Each cast keeps the lowest 8 bits, so 0xff102030 gives back 16, 32 and 48. Further
            // channels, such as opacity, are not touched.
            p[0] = uchar(in[x] >> 16);
            p[1] = uchar(in[x] >> 8);
            p[2] = uchar(in[x]);
        }
    }
}

bool StandaloneHostAdapter::Scripted()
{
    return false;
}

bool StandaloneHostAdapter::MultipleFiles()
{
    return queue.size() > 1;
}

int32_t StandaloneHostAdapter::NumberOfFiles()
{
    return int32_t(queue.size());
}

int32_t StandaloneHostAdapter::GetCurrentFile()
{
    return currentFile;
}

bool StandaloneHostAdapter::MoveToNextFile(bool interactive)
{
    if (currentFile + 1 >= queue.size())
        return false;
    // The index moves before the load and stays there if the load fails, so the next call goes on
    // to the file after an unreadable one. False therefore means either the end of the queue or a
    // file that could not be loaded.
    ++currentFile;
    return SetCurrentImage(currentFile, interactive);
}

bool StandaloneHostAdapter::MoveToPreviousFile()
{
    return false;
}

void StandaloneHostAdapter::TakeSnapshot(FilterParametersMap const& parameters)
{
    // Stores a setting for the current entry only, for Render to hand to the filter later; without
    // a current entry the call has no effect.
    if (currentFile >= 0 && currentFile < queue.size())
        queue[currentFile].parameters = parameters;
}

bool StandaloneHostAdapter::isStandAlone()
{
    return true;
}

bool StandaloneHostAdapter::SelectionExists()
{
    return false;
}

QString StandaloneHostAdapter::GetHostBundleIdentifier()
{
    return QStringLiteral(VORLEN_BUNDLE_IDENTIFIER);
}

void StandaloneHostAdapter::SetFilterDialog(QObject const* dialog)
{
    // The string-based connect below finds its slot by name at run time, so a dialog without that
    // slot is passed over here. Qt ends the connection when either object is destroyed.
    if (!dialog || dialog->metaObject()->indexOfSlot("ForceReloadOfImages()") < 0)
        return;
    QObject::connect(&pyramid, SIGNAL(PyramidCompleted()), dialog, SLOT(ForceReloadOfImages()));
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    if (!sourceByteImage)
        return;
    boost::shared_ptr<Image<unsigned char>> source = sourceByteImage;
    // An empty pointer, since there is no mask to go with the source.
    boost::shared_ptr<SingleChannelImage<unsigned char>> noMask;
    pyramid.initialize(source, noMask);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    // clear() cancels the level being built and waits for its running tiles
    // without spinning; the watcher then learns of the end from the events.
    pyramid.Watcher().cancel();
    pyramid.clear();
    // Stops after 100 passes even if the watcher still reports a running job, so a load cannot
    // hang here. Every pass delivers pending events, so handlers may run inside this call, at a
    // point where SetCurrentImage has not yet put the new image in place.
    for (int pass = 0; pass < 100 && pyramid.Watcher().isRunning(); ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
