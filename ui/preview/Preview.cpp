/*
 * Paints the preview as a scene background and steers the renderer that fills it. When the
 * geometry has changed, a paint hands zoom and viewport to the renderer, gets back the image
 * origin, and then draws in viewport pixels whatever pixmap the renderer has. The passes wait for
 * that paint, because geometryKnown is set only there, and a zoom must be set before it, since a
 * zoom of 0 paints nothing. Renderer signals come back as repaints, error boxes or a rerun
 * request. A failure stops painting through errorShown until the parameters or the geometry
 * change.
 */
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"

#include <algorithm>
#include <new>

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QSettings>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/PreferenceKeys.h"
#include "filter/base/NestedEventLoops.h"
#include "image/color/MVColor.h"
#include "ui/app/BaseGraphicsApplication.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands at file scope, apart
// from the helpers below.
static void RegisterPreviewResourcesOnce()
{
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(PreviewResources);
    }
}

void InitPreviewResources()
{
    RegisterPreviewResourcesOnce();
}

namespace {

const QColor kSurround(191, 191, 191);
constexpr int kProgressTimerMilliseconds = 100;
// Counted from the last restart of progressClock: the bar also shows for this long after a pass
// starts and after rendering was last seen.
constexpr qint64 kProgressShownAfterMilliseconds = 500;

// The fourteen grey levels of the drop shadow's sides, nearest first.
constexpr int kShadowLevels[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};

QColor ColorPreference(QSettings& settings, const char* key, const char* defaultText)
{
    MVColor color;
    color.SetComponentsFromText(QString::fromLatin1(defaultText));
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (stored.isValid())
        color.SetComponentsFromText(stored.toString());
    unsigned char r = 0, g = 0, b = 0;
    color.GetRGB(&r, &g, &b);
    return QColor(r, g, b);
}

// The stored value is read as text, so " 8 " gives 8, while a missing or non-numeric value such as
// "8px" gives the default.
int IntPreference(QSettings& settings, const char* key, int defaultValue)
{
    const QVariant stored = settings.value(QString::fromLatin1(key));
    if (!stored.isValid())
        return defaultValue;
    bool ok = false;
    const int value = stored.toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

} // namespace

Preview::Preview(QObject* parent, IHostAdapter* host) : QGraphicsScene(parent), host(host)
{
    InitPreviewResources();
    // The queued renderingError connection below copies its argument through Qt's meta-type
    // system, which must know the type.
    qRegisterMetaType<PreviewErrorException>();
    zoomFactor = 0.0;
    geometryChanged = true;
    showOriginal = false;
    splitMode = 0;
    NewImage();
    connect(&renderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    // Queued: a message box must not open inside a tile's stage chain.
    connect(&renderer, &TileRenderer::renderingError, this, &Preview::showError, Qt::QueuedConnection);
    connect(&renderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&renderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    progressClock.start();
    errorBoxOpen = false;
    errorShown = false;
    painting = false;
    cornerBottomRight = QImage(QStringLiteral(":/corner.png"));
    cornerBottomLeft = cornerBottomRight.mirrored(true, false);
    cornerTopRight = cornerBottomRight.mirrored(false, true);
    cornerTopLeft = cornerBottomRight.mirrored(true, true);
    connect(&progressTimer, &QTimer::timeout, this, &Preview::updateProgress);
    progressDeadlineClock.start();
    progressDeadline = progressDeadlineClock.elapsed();
}

Preview::~Preview()
{
    // No tile may still be at work when the members are destroyed after this body.
    renderer.CancelAndWait();
    // The views leave before the scene's own destructor removes the items:
    // the scroll bars that removal changes would otherwise call into this
    // object after its own part is gone.
    const QList<QGraphicsView*> shown = views();
    for (QGraphicsView* view : shown) {
        if (PreviewView* own = qobject_cast<PreviewView*>(view))
            own->DetachPreview();
        else
            view->setScene(nullptr);
    }
}

// Keeps the zoom within 0.01 to 32, then raises it where a side of the scene would come out under
// 3 pixels: a scene 100 wide at 0.01 would be 1 pixel, so the zoom becomes 3 / 100 = 0.03. An
// empty scene skips this, which also avoids dividing by zero.
void Preview::setZoomFactor(double zoom)
{
    zoomFactor = std::clamp(zoom, 0.01, 32.0);
    const QRectF scene = sceneRect();
    if (scene.width() > 0 && zoomFactor * scene.width() < 3.0)
        zoomFactor = 3.0 / scene.width();
    if (scene.height() > 0 && zoomFactor * scene.height() < 3.0)
        zoomFactor = 3.0 / scene.height();
    geometryChanged = true;
    emit CurrentZoomChanged(zoomFactor);
}

// Without a host the layer is empty and the scene becomes 0 x 0. Clearing geometryKnown makes the
// next pass wait for a paint of the new image, and clearing errorShown lets that paint happen
// after an earlier failure.
void Preview::NewImage()
{
    const IntRect layer = host ? host->GetLayerArea() : IntRect();
    setSceneRect(0, 0, layer.Width(), layer.Height());
    geometryChanged = true;
    geometryKnown = false;
    errorShown = false;
    labelFont = QFont(font().family(), 12);
    labelText = host ? host->GetDocumentName() : QString();
    if (labelText.isEmpty()) {
        labelWidth = labelHeight = 0;
    } else {
        const QSize size = QFontMetrics(labelFont).size(Qt::TextSingleLine, labelText);
        labelWidth = size.width();
        labelHeight = size.height();
    }
    update();
}

bool Preview::CancelAllProcessing()
{
    renderer.CancelAndWait();
    return true;
}

void Preview::GeometryHasChanged()
{
    geometryChanged = true;
}

// Starts the first pass, or tries again every millisecond until a paint has given the renderer its
// geometry. Failures thrown here go to PassFailed(); an abort is an ordinary end and stays silent.
void Preview::RunFilterStep1()
{
    if (!geometryKnown) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    displayedProgress = 0.0;
    progressClock.restart();
    QTimer::singleShot(100, this, [this] { update(); });
    try {
        renderer.Step1();
    } catch (PreviewErrorException const& e) {
        PassFailed(e);
    } catch (std::bad_alloc const&) {
        PassFailed(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
    } catch (RenderAbortException const&) {
    } catch (RenderException const&) {
        PassFailed(PreviewErrorException(MVResult(MVResult::Error)));
    } catch (...) {
    }
}

void Preview::RunFilterStep2()
{
    if (!geometryKnown) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    progressClock.restart();
    try {
        renderer.Step2();
    } catch (PreviewErrorException const& e) {
        PassFailed(e);
    } catch (std::bad_alloc const&) {
        PassFailed(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
    } catch (...) {
    }
    QTimer::singleShot(100, this, [this] { update(); });
}

void Preview::abortRendering()
{
    renderer.CancelNoWait();
}

void Preview::setSplitMode(SPLITMODE newMode)
{
    splitMode = std::clamp(newMode, 0, 4);
    update();
}

// Shows one error at a time: the box runs its own event loop, in which further errors can arrive,
// and those are dropped while errorBoxOpen is set.
void Preview::showError(PreviewErrorException e)
{
    if (errorBoxOpen)
        return;
    if (painting || renderer.Waiting()) {
        // Not inside a paint or a cancel-and-wait: try again shortly.
        QTimer::singleShot(10, this, [this, e] { showError(e); });
        return;
    }
    errorBoxOpen = true;
    BaseGraphicsApplication* app = BaseGraphicsApplication::Instance();
    const QString title = app ? app->GetProductName() : QGuiApplication::applicationDisplayName();
    if (errorPresenter) {
        errorPresenter(title, e.message);
    } else {
        QMessageBox box(QMessageBox::Critical, title, e.message, QMessageBox::Ok, QApplication::focusWidget());
        box.exec();
    }
    errorBoxOpen = false;
}

void Preview::setShowOriginal(bool Original)
{
    showOriginal = Original;
    update();
}

void Preview::allDone()
{
    displayedProgress = 1.0;
}

void Preview::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

// Runs on each timer tick, but repaints only once the deadline set by the last paint of the bar
// has passed. DrawProgressBar() puts it 200 ms ahead while rendering and 500 ms ahead otherwise.
void Preview::updateProgress()
{
    if (progressDeadlineClock.elapsed() > progressDeadline)
        update();
}

// Clearing geometryChanged matters: drawBackground() takes a set flag as a new geometry and would
// paint, and perhaps fail, again. The box is queued because this may run inside a paint.
void Preview::PassFailed(PreviewErrorException const& e)
{
    errorShown = true;
    geometryChanged = false;
    QMetaObject::invokeMethod(this, [this, e] { showError(e); }, Qt::QueuedConnection);
}

// Both maps are sorted by key, so walking them in step compares like with like, and the size check
// keeps b within its map. Without a filter the snapshot taken by PaintPass() is empty, which
// counts as equal.
bool Preview::ParametersEqualSnapshot() const
{
    if (!pGenFilter)
        return parameterSnapshot.isEmpty();
    QMap<int, QVariant> const& current = pGenFilter->currentParameters.map;
    if (current.size() != parameterSnapshot.size())
        return false;
    for (auto a = current.cbegin(), b = parameterSnapshot.cbegin(); a != current.cend(); ++a, ++b)
        if (a.key() != b.key() || a.value() != b.value())
            return false;
    return true;
}

QRectF Preview::ViewportRect() const
{
    QList<QGraphicsView*> const list = views();
    if (list.isEmpty())
        return QRectF();
    QWidget* viewport = list.first()->viewport();
    return QRectF(0, 0, viewport->width(), viewport->height());
}

QImage Preview::CheckerboardImage(int size, QColor const& color1, QColor const& color2)
{
    QImage image(2 * size, 2 * size, QImage::Format_RGB32);
    image.fill(color1);
    QPainter p(&image);
    p.fillRect(size, 0, size, size, color2);
    p.fillRect(0, size, size, size, color2);
    return image;
}

// Guards PaintPass() against re-entry and passes its failures to PassFailed(), so that what it
// throws does not leave the paint event. The painter's state is restored after a failure too.
void Preview::drawBackground(QPainter* painter, QRectF const& exposed)
{
    if (zoomFactor == 0.0 || painting)
        return;
    // After a failure a paint goes ahead only if the geometry was marked changed or the parameters
    // differ from the snapshot of the last paint; otherwise each repaint could fail again and open
    // another box.
    if (errorShown) {
        if (geometryChanged)
            errorShown = false;
        else if (ParametersEqualSnapshot())
            return;
        else
            errorShown = false;
    }
    if (views().isEmpty())
        return;
    painting = true;
    painter->save();
    try {
        // The paint may read the host's pixels: their wait runs no events.
        const NestedEventLoops::Forbid noNestedLoop;
        PaintPass(painter, exposed);
    } catch (PreviewErrorException const& e) {
        PassFailed(e);
    } catch (std::bad_alloc const&) {
        PassFailed(PreviewErrorException(MVResult(MVResult::OutOfMemory)));
    } catch (RenderAbortException const&) {
    } catch (RenderException const&) {
        PassFailed(PreviewErrorException(MVResult(MVResult::Error)));
    } catch (...) {
    }
    painter->restore();
    painting = false;
}

void Preview::PaintPass(QPainter* painter, QRectF const& exposed)
{
    // Taken before the steps that can fail, so a failed paint is remembered with the parameters it
    // used.
    parameterSnapshot = pGenFilter ? pGenFilter->currentParameters.map : QMap<int, QVariant>();
    const QRectF visible = exposed.intersected(sceneRect());
    const QRectF viewport = ViewportRect();
    const int vw = int(viewport.width()), vh = int(viewport.height());
    // The flag is cleared only at the end of the pass: after an abort the next paint hands the
    // geometry over again.
    if (geometryChanged) {
        const Vector2<int> origin = renderer.GeometryChanged(exposed, sceneRect(), viewport, zoomFactor);
        originX = origin.x;
        originY = origin.y;
        geometryKnown = true;
    }

    // The view's scroll and zoom transform is dropped: from here on coordinates are viewport
    // pixels, with the image at originX, originY.
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);

    bool hasMatte = false;
    QBrush matte;
    // The matte is read from the settings on every paint, so a changed preference shows at the
    // next repaint. It lies only under the image, and only if the host's input has opacity.
    if (host && host->GetInputOrganization().hasOpacity) {
        hasMatte = true;
        QSettings settings;
        settings.beginGroup(QString::fromLatin1(FILTER_DIALOG_GROUP));
        switch (IntPreference(settings, PREVIEW_MATTE_STR, 0)) {
        case 0: {
            const int s = std::clamp(IntPreference(settings, PREVIEW_CHECKBOARD_SIZE_STR, 8), 2, 30);
            const QColor c1 = ColorPreference(settings, PREVIEW_CHECKERBOARD_COLOR_1_STR, "RGB: 204 204 204 ");
            const QColor c2 = ColorPreference(settings, PREVIEW_CHECKERBOARD_COLOR_2_STR, "RGB: 255 255 255  ");
            matte = QBrush(CheckerboardImage(s, c1, c2));
            painter->setBrushOrigin(int(zoomFactor * visible.x()), int(zoomFactor * visible.y()));
            break;
        }
        case 1:
            matte = QBrush(Qt::black);
            break;
        case 2:
            matte = QBrush(Qt::gray);
            break;
        case 3:
            matte = QBrush(Qt::white);
            break;
        case 4:
            matte = QBrush(ColorPreference(settings, CUSTOM_BACKGROUND_COLOR_STR, "RGB: 0 255 255 "));
            break;
        default:
            matte = QBrush(kSurround);
            break;
        }
    }

    const QRect all(0, 0, vw, vh);
    QPixmap* pixmap = nullptr;
    try {
        pixmap = showOriginal ? renderer.GetFullResSourcePixmap() : renderer.GetBestPixmapAvailable();
    } catch (...) {
        // The viewport is filled before the exception goes on to drawBackground(), so a failed
        // paint still leaves a plain surround.
        painter->fillRect(all, kSurround);
        throw;
    }
    // The surround; an opaque image covers its own rectangle.
    if (pixmap && !pixmap->isNull() && !pixmap->hasAlphaChannel()) {
        // Four bands around the image. In an 800 x 600 viewport, a 400 x 300 image at 200, 150
        // leaves 150 rows above and below and 200 columns left and right; QRect's bottom and right
        // are inclusive, hence the + 1. If the image lies outside the viewport the intersection is
        // null, its bottom is -1, and the second band covers everything.
        const QRect image = QRect(originX, originY, pixmap->width(), pixmap->height()).intersected(all);
        const QRect bands[] = { QRect(0, 0, vw, image.top()),
                                QRect(0, image.bottom() + 1, vw, vh - image.bottom() - 1),
                                QRect(0, image.top(), image.left(), image.height()),
                                QRect(image.right() + 1, image.top(), vw - image.right() - 1, image.height()) };
        for (QRect const& band : bands)
            if (!band.isEmpty())
                painter->fillRect(band, kSurround);
    } else {
        painter->fillRect(all, kSurround);
    }
    int imageBottom = originY;
    if (pixmap && !pixmap->isNull()) {
        const int w = pixmap->width(), h = pixmap->height();
        if (hasMatte)
            painter->fillRect(QRect(originX, originY, w, h), matte);
        painter->drawPixmap(originX, originY, *pixmap);
        drawborder(painter, originX, originY, w, h);
        imageBottom = originY + h;
    }

    // Modes 1 to 4 lay the source over the top, left, bottom or right half of the result. An odd
    // size loses nothing: of 101 rows the top half is 50 and the bottom half 51.
    if (splitMode != 0) {
        if (QPixmap* source = renderer.GetBestSourcePixmapAvailable(); source && !source->isNull()) {
            const int w = source->width(), h = source->height();
            const int ox = originX, oy = originY;
            QLine line;
            switch (splitMode) {
            case 1:
                painter->drawPixmap(ox, oy, *source, 0, 0, w, h / 2);
                line = QLine(ox, oy + h / 2, ox + w, oy + h / 2);
                break;
            case 2:
                painter->drawPixmap(ox, oy, *source, 0, 0, w / 2, h);
                line = QLine(ox + w / 2, oy, ox + w / 2, oy + h);
                break;
            case 3:
                painter->drawPixmap(ox, oy + h / 2, *source, 0, h / 2, w, h - h / 2);
                line = QLine(ox, oy + h / 2, ox + w, oy + h / 2);
                break;
            default:
                painter->drawPixmap(ox + w / 2, oy, *source, w / 2, 0, w - w / 2, h);
                line = QLine(ox + w / 2, oy, ox + w / 2, oy + h);
                break;
            }
            painter->setPen(QPen(QColor(Qt::gray), 1));
            painter->drawLine(line);
            painter->setPen(Qt::NoPen);
        }
    }

    DrawProgressBar(painter, vw, vh);

    // The name is drawn only if the image ends above its strip. White one pixel lower, then black
    // over it, gives the letters a light edge.
    if (imageBottom < vh - labelHeight && !labelText.isEmpty()) {
        const QRect rect(QPoint(0, vh - 1 - labelHeight), QPoint(vw - 1, vh - 1));
        painter->setFont(labelFont);
        painter->setPen(QColor(Qt::white));
        painter->drawText(rect.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, labelText);
        painter->setPen(QColor(Qt::black));
        painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, labelText);
    }

    if (geometryChanged)
        emit CurrentRectangleChanged(visible);
    geometryChanged = false;
}

// Draws the bar and keeps its timer in step. While the renderer reports work, each paint restarts
// progressClock, so the bar stays for up to 500 ms after the work ends, showing the last value or
// the 1.0 set by allDone().
void Preview::DrawProgressBar(QPainter* painter, int vw, int vh)
{
    const bool rendering = renderer.ShouldDisplayProgress();
    const bool shown = rendering || progressClock.elapsed() < kProgressShownAfterMilliseconds;
    if (!shown) {
        // One last repaint, then the timer stops; the next paint finds it idle and asks for
        // nothing more.
        if (progressTimer.isActive()) {
            update();
            progressTimer.stop();
        }
        return;
    }
    if (!progressTimer.isActive())
        progressTimer.start(kProgressTimerMilliseconds);
    if (rendering) {
        progressClock.restart();
        displayedProgress = std::max(renderer.Progress(), 0.05);
        progressDeadline = progressDeadlineClock.elapsed() + 200;
    } else {
        progressDeadline = progressDeadlineClock.elapsed() + 500;
    }

    // In an 800 x 600 viewport the bar is 160 x 12 at 320, 540 and r is 3; at half progress the
    // gray part is int(154 * 0.5) = 77 wide and 6 high.
    const int K = std::max(int(0.02 * vh), 2);
    const int top = int(0.9 * vh);
    const int left = int(0.4 * vw);
    const int L = int(0.2 * vw);
    const int r = int(0.33 * K);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::black);
    painter->drawRoundedRect(QRect(left, top, L, K), r, r, Qt::AbsoluteSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(Qt::gray));
    painter->drawRect(QRect(left + r, top + r, int((L - 2 * r) * displayedProgress), K - 2 * r));
    painter->restore();
}

// Draws the shadow outside the image, in viewport coordinates: 14 one-pixel lines along each side,
// each lighter than the one before, and four corner pictures. The lines start and end 15 pixels in
// from the corners, where the pictures take over.
void Preview::drawborder(QPainter* painter, int x, int y, int w, int h)
{
    const int m = std::min(w, h);
    double opacity = 1.0;
    // The shadow fades with the shorter side: full from 200 pixels, (114 - 28) / 172 = 0.5 at 114,
    // and none at 28 or less.
    if (m <= 199)
        opacity = std::clamp((m - 28) / 172.0, 0.0, 1.0);
    if (opacity <= 0.0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setOpacity(opacity);
    for (int i = 0; i < 14; ++i) {
        const int g = kShadowLevels[i];
        const QColor level(g, g, g);
        if (m >= 30) {
            // The same pixels as the one-pixel lines below, filled as
            // rectangles (the raster engine draws long lines pixel by pixel).
            painter->fillRect(QRect(QPoint(x + 15, y - i - 1), QPoint(x + w - 15, y - i - 1)), level);
            painter->fillRect(QRect(QPoint(x - i - 1, y + 15), QPoint(x - i - 1, y + h - 15)), level);
            painter->fillRect(QRect(QPoint(x + w + i, y + 15), QPoint(x + w + i, y + h - 15)), level);
            painter->fillRect(QRect(QPoint(x + 15, y + h + i), QPoint(x + w - 15, y + h + i)), level);
            continue;
        }
        // Below 30 pixels the shorter side's end point lies before its start, where a rectangle
        // would be empty but a line still draws.
        painter->setPen(QPen(level, 1));
        painter->drawLine(x + 15, y - i - 1, x + w - 15, y - i - 1);
        painter->drawLine(x - i - 1, y + 15, x - i - 1, y + h - 15);
        painter->drawLine(x + w + i, y + 15, x + w + i, y + h - 15);
        painter->drawLine(x + 15, y + h + i, x + w - 15, y + h + i);
    }
    auto corner = [painter](QImage const& image, int cx, int cy, QRect const& a, QRect const& b) {
        painter->setClipRegion(QRegion(a).united(QRegion(b)));
        painter->drawImage(cx, cy, image);
    };
    // Each clip is the part of the corner image outside the image itself.
    corner(cornerBottomRight, x + w - 15, y + h - 15, QRect(QPoint(x + w, y + h - 14), QPoint(x + w + 14, y + h + 15)),
           QRect(QPoint(x + w - 14, y + h), QPoint(x + w + 15, y + h + 14)));
    corner(cornerBottomLeft, x - 15, y + h - 15, QRect(QPoint(x - 15, y + h - 14), QPoint(x - 1, y + h + 15)),
           QRect(QPoint(x - 15, y + h), QPoint(x + 14, y + h + 14)));
    corner(cornerTopLeft, x - 15, y - 15, QRect(QPoint(x - 15, y - 15), QPoint(x - 1, y + 14)),
           QRect(QPoint(x - 15, y - 15), QPoint(x + 14, y - 1)));
    corner(cornerTopRight, x + w - 15, y - 15, QRect(QPoint(x + w - 14, y - 15), QPoint(x + w + 15, y - 1)),
           QRect(QPoint(x + w, y - 14), QPoint(x + w + 14, y + 15)));
    painter->setClipping(false);
    painter->setOpacity(1.0);
    painter->restore();
}
