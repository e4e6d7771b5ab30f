/*
 * Builds a small picture of the whole host image, centred on a grey background, and draws a red
 * box over it for the part currently shown elsewhere. The first paint, or a call to NewImage, runs
 * BuildThumbnail, which stores the layer area and the thumbnail's placement. setCurrentRectangle
 * needs both to turn a footprint in layer pixels into the box, and Recenter uses the placement to
 * turn mouse positions into relative coordinates for viewRecentered. Painting only draws what
 * these steps have stored.
 */
#include "ui/preview/ThumbnailWidget.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include "filter/IHostAdapter.h"
#include "filter/base/NestedEventLoops.h"
#include "image/utils/MVImageUtilsComposite.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/preview/OnlyOnce.h"
#include "ui/preview/PreviewErrorException.h"

namespace {

constexpr int kSide = 100;
constexpr unsigned char kNeutralGrey = 192;

// Colour values of the thumbnail into the RGB background over the overlap:
// RGB copied, gray spread into the three channels, other spaces left out.
void CopyIntoBackground(Image<unsigned char> const& thumbnail, Image<unsigned char>& background)
{
    PixelOrganization const& o = thumbnail.organization;
    // BuildThumbnail has already moved the thumbnail's rectangle, so both rectangles are in
    // background coordinates and one (x, y) addresses both images.
    const IntRect r = thumbnail.Rect().Intersection(background.Rect());
    if (r.IsEmpty())
        return;
    const bool rgb = o.colorSpace == ColorSpace_RGB && o.colorChannels >= 3;
    const bool gray = o.colorSpace == ColorSpace_Gray && o.colorChannels >= 1;
    if (!rgb && !gray)
        return;
    const int first = o.FirstColorIndex();
    // Whole rows can be copied only when a pixel is exactly three colour bytes; an extra channel
    // such as opacity would shift the following pixels.
    const bool sameLayout = rgb && o.channelsPerPixel == 3;
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char const* in = thumbnail.PixelAt(r.left, y);
        unsigned char* out = background.PixelAt(r.left, y);
        if (sameLayout) {
            std::memcpy(out, in, size_t(r.Width()) * 3);
            continue;
        }
        for (int x = r.left; x < r.right; ++x, in += thumbnail.pixelStep, out += background.pixelStep) {
            if (rgb) {
                out[0] = in[first];
                out[1] = in[first + 1];
                out[2] = in[first + 2];
            } else {
                out[0] = out[1] = out[2] = in[first];
            }
        }
    }
}

} // namespace

// Stores the host without reading from it; pixels are first fetched when the widget is painted.
ThumbnailWidget::ThumbnailWidget(IHostAdapter* host) : QFrame(nullptr), host(host)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setFixedSize(kSide, kSide);
}

ThumbnailWidget::~ThumbnailWidget() = default;

void ThumbnailWidget::NewImage()
{
    // Set before the attempt, so a failed build is not repeated at each paint. Only another
    // NewImage() tries again.
    built = true;
    try {
        BuildThumbnail();
    } catch (std::bad_alloc const&) {
        // Without a display image paintEvent draws nothing, so no half-built picture appears.
        displayImage.reset();
        BaseGraphicsApplication* app = BaseGraphicsApplication::Instance();
        const QString title = app ? app->GetProductName() : QGuiApplication::applicationDisplayName();
        const QString text = PreviewErrorException::OutOfMemoryText();
        // Title and text are captured by value because the call may be queued and run after this
        // method has returned.
        auto show = [this, title, text] {
            if (errorPresenter) {
                errorPresenter(title, text);
            } else {
                QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::focusWidget());
                box.exec();
            }
        };
        // A box opened inside a paint would run its event loop there.
        if (painting)
            QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
        else
            show();
    } catch (...) {
    }
    update();
}

void ThumbnailWidget::BuildThumbnail()
{
    const QRect C = contentsRect();
    // The background is one pixel smaller than the contents in each direction: contents 98 wide
    // give A = 97.
    const int A = C.width() - 1;
    const int B = C.height() - 1;
    if (!host || A <= 0 || B <= 0) {
        displayImage.reset();
        return;
    }
    // Kept for setCurrentRectangle, which scales footprints by this size.
    layerArea = host->GetLayerArea();
    const int W = layerArea.Width(), H = layerArea.Height();

    // The QImage uses the background's memory without owning it, so it has to go before the buffer
    // does.
    displayImage.reset();
    backgroundImage.reset();
    backgroundImage.reset(
        new Image<unsigned char>(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(0, 0, A, B)));
    backgroundImage->Fill(kNeutralGrey, backgroundImage->Rect());

    const PixelOrganization organization = host->GetInputOrganization();
    IntRect thumbRect;
    if (W <= A && H <= B) {
        thumbRect = layerArea;
    } else {
        // The larger ratio decides, so both sides fit and the proportions hold. With A = B = 97
        // and a layer of 9700 x 4850, s is 100 and the thumbnail 97 x 48. The lower limit of 2
        // keeps very long, thin images from shrinking to nothing: a height of 50 at the same s
        // would give 0.
        const double s = std::max(double(W) / A, double(H) / B);
        thumbRect = IntRect(0, 0, std::max(2, std::min(A, int(W / s))), std::max(2, std::min(B, int(H / s))));
    }
    boost::shared_ptr<Image<unsigned char>> thumbnail;
    if (!thumbRect.IsEmpty()) {
        thumbnail.reset(new Image<unsigned char>(organization, thumbRect));
        // A failed read leaves whatever it left; the navigator is a guide only.
        host->ReadScaledInputPixels(*thumbnail, Vector2<int>(thumbRect.Width(), thumbRect.Height()),
                                    IHostAdapter::HigherQuality);
        // Moves only the rectangle, not the pixels, which centres the thumbnail in background
        // coordinates. A 97 x 48 thumbnail in 97 x 97 moves by (0, 24).
        thumbnail->buffer.rect.Offset(Vector2<int>((A - thumbRect.Width()) / 2, (B - thumbRect.Height()) / 2));
        IntRect const& placed = thumbnail->Rect();
        left = placed.left;
        top = placed.top;
        right = placed.right;
        bottom = placed.bottom;
    } else {
        left = top = 0;
        // With right at -1 the width right - left + 1 is 0, which makes the box empty as well.
        right = bottom = -1;
    }
    // A new image discards the old footprint; this box stands until setCurrentRectangle is called
    // again.
    box = QRectF(left, top, right - left + 1, bottom - top + 1);

    if (thumbnail && thumbnail->organization.hasOpacity) {
        // Over white: the output keeps the thumbnail's layout (the compositing
        // writes an opacity value), of which only the colours are used.
        const PixelOrganization opaque =
            PixelOrganization::Make(organization.colorSpace, organization.colorChannels, false);
        Image<unsigned char> white(opaque, IntRect(0, 0, A, B));
        white.Fill(255, white.Rect());
        boost::shared_ptr<Image<unsigned char>> composited(
            new Image<unsigned char>(thumbnail->organization, thumbnail->Rect()));
        MVImageUtils::CompositeFramebuffer(thumbnail->Rect().Intersection(white.Rect()), *thumbnail, white,
                                           *composited);
        thumbnail = composited;
    }
    if (thumbnail)
        CopyIntoBackground(*thumbnail, *backgroundImage);

    // This constructor wraps the buffer instead of copying it, so backgroundImage must stay alive
    // and unreplaced as long as displayImage exists. The row stride is passed because rows may be
    // padded.
    displayImage = std::make_unique<QImage>(backgroundImage->buffer.data, A, B, backgroundImage->buffer.rowBytes,
                                            QImage::Format_RGB888);
}

void ThumbnailWidget::setCurrentRectangle(QRectF Footprint)
{
    // With no layer area there is nothing to scale by, and the divisions below would be by zero.
    if (layerArea.Width() <= 0 || layerArea.Height() <= 0)
        return;
    const QRect C = contentsRect();
    const double sx = double(right - left + 1) / layerArea.Width();
    const double sy = double(bottom - top + 1) / layerArea.Height();
    // The footprint is scaled to thumbnail size, then shifted by the thumbnail's place in the
    // background and by the contents' offset in the widget.
    QRectF next(C.x() + left + sx * Footprint.x(), C.y() + top + sy * Footprint.y(), sx * Footprint.width(),
                sy * Footprint.height());
    if (next.width() <= 0 || next.height() <= 0) {
        next.setWidth(0);
        next.setHeight(0);
    }
    // Avoids repaints when the same footprint is reported again. The tolerance is relative, so a
    // change from exactly 0 counts as a move.
    if (qFuzzyCompare(next.x(), box.x()) && qFuzzyCompare(next.y(), box.y()) &&
        qFuzzyCompare(next.width(), box.width()) && qFuzzyCompare(next.height(), box.height()))
        return;
    box = next;
    update();
}

void ThumbnailWidget::Recenter(QMouseEvent* event)
{
    // Tests buttons() rather than button(), because a move event reports no single button. An
    // ignored event passes on to the parent widget.
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    const QPoint p = event->pos();
    const double pw = right - left + 1, ph = bottom - top + 1;
    // Gives 0.5 at the middle and clamps drags that leave the thumbnail. With left 0 and right 97,
    // x = 48 gives 0.5, x = 97 gives 1, and anything beyond stays 1.
    const double rx = std::clamp((p.x() - (left + right) / 2) / pw + 0.5, 0.0, 1.0);
    const double ry = std::clamp((p.y() - (top + bottom) / 2) / ph + 0.5, 0.0, 1.0);
    emit viewRecentered(rx, ry);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event)
{
    Recenter(event);
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event)
{
    Recenter(event);
}

void ThumbnailWidget::paintEvent(QPaintEvent*)
{
    // The first paint reads the host's pixels: their wait runs no events.
    const NestedEventLoops::Forbid noNestedLoop;
    OnlyOnce guard;
    if (!guard.First()) {
        update();
        return;
    }
    if (!built) {
        // While this is set, NewImage queues its out-of-memory message instead of opening it
        // inside the paint.
        painting = true;
        NewImage();
        painting = false;
        // This paint draws nothing; the one requested here finds built set and shows the result.
        update();
        return;
    }
    if (!displayImage)
        return;
    const QRect C = contentsRect();
    QPainter painter(this);
    painter.drawImage(QRectF(C), *displayImage, QRectF(0, 0, displayImage->width(), displayImage->height()));

    // Inset by one pixel, so that the two-pixel pen stays within the contents. A box reaching past
    // the edge is drawn along it.
    const QRectF R(C.x() + 1, C.y() + 1, C.width() - 2, C.height() - 2);
    const double t = std::clamp(box.y(), R.top(), R.bottom());
    const double b = std::clamp(box.y() + box.height(), R.top(), R.bottom());
    const double l = std::clamp(box.x(), R.left(), R.right());
    const double r = std::clamp(box.x() + box.width(), R.left(), R.right());
    const QRectF clamped(l, t, r - l, b - t);
    if (!C.contains(clamped.toAlignedRect()))
        return;
    painter.setPen(QPen(QColor(255, 74, 74), 2));
    painter.drawLine(QPointF(l, t), QPointF(r, t));
    painter.drawLine(QPointF(r, t), QPointF(r, b));
    painter.drawLine(QPointF(r, b), QPointF(l, b));
    painter.drawLine(QPointF(l, b), QPointF(l, t));
    // QFrame's own paintEvent is not called, so the frame is drawn here, on top of the image.
    drawFrame(&painter);
}
