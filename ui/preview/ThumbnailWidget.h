#pragma once
// The navigator: a 100 x 100 thumbnail of the whole host image on a neutral
// grey, with a red box around the part the preview shows. Pressing or
// dragging in it asks the preview to centre there. The thumbnail is built at
// the first paint and again at every NewImage(). GUI thread only.
#include <functional>
#include <memory>

#include <QFrame>
#include <QImage>
#include <QRectF>
#include <boost/shared_ptr.hpp>

#include "image/geometry/IntRect.h"
#include "image/pixels/Image.h"

class IHostAdapter;

class ThumbnailWidget : public QFrame
{
    Q_OBJECT

public:
    // Shows an out-of-memory message: title and text. The default is a
    // critical message box over the application's focus widget; tests
    // install their own.
    using ErrorPresenter = std::function<void(QString const& title, QString const& text)>;

    explicit ThumbnailWidget(IHostAdapter* host);
    ~ThumbnailWidget() override;

    QRectF Box() const { return box; }
    // The thumbnail inside the background image; right and bottom one past
    // the last pixel.
    IntRect Placement() const { return IntRect(left, top, right, bottom); }
    bool Built() const { return built; }
    bool HasDisplayImage() const { return displayImage != nullptr; }
    // The background image as drawn (A x B pixels), or a null image.
    QImage DisplayImage() const { return displayImage ? displayImage->copy() : QImage(); }
    void SetErrorPresenter(ErrorPresenter presenter) { errorPresenter = std::move(presenter); }

signals:
    void viewRecentered(double RelativeX, double RelativeY);

public slots:
    void setCurrentRectangle(QRectF Footprint);
    void NewImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void BuildThumbnail();
    void Recenter(QMouseEvent* event);

    IHostAdapter* host;
    boost::shared_ptr<Image<unsigned char>> backgroundImage;
    std::unique_ptr<QImage> displayImage;
    QRectF box;
    int left = 0, top = 0, right = -1, bottom = -1;
    IntRect layerArea;
    bool built = false;
    bool painting = false; // the first paint is building the thumbnail
    ErrorPresenter errorPresenter;
};
