/*
 * Builds and paints one row of the step column. The row widget starts without a parent;
 * PlaceInParentView() hands it to the column and gives it its first dot, and SetCurrentStep()
 * repaints dot and label at each change. Both the parent and this object may delete the widget,
 * which is why it is held through a QPointer.
 */
#include "installer/wizard/StepIndicator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace {
constexpr int kHeight = 32;
constexpr int kDot = 14;
} // namespace

StepIndicator::StepIndicator()
    : stepIndicatorView(new QWidget)
{
    stepIndicatorView->setObjectName(QStringLiteral("stepIndicator"));
    auto* layout = new QHBoxLayout(stepIndicatorView);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    indicator = new QLabel(stepIndicatorView);
    indicator->setFixedSize(kDot, kDot);
    label = new QLabel(stepIndicatorView);
    layout->addWidget(indicator);
    // The label takes the spare width: in a row of 190, margins, dot and gap use 12 + 14 + 8 + 8 =
    // 42 and leave 148.
    layout->addWidget(label, 1);
    stepIndicatorView->resize(160, kHeight);
}

StepIndicator::~StepIndicator()
{
    // If the parent has already deleted the widget, the pointer is null and this does nothing.
    delete stepIndicatorView.data();
}

int StepIndicator::Height() const
{
    return stepIndicatorView ? stepIndicatorView->height() : 0;
}

// The parent must not be null. Its width is read once, so later resizing does not reach the row.
void StepIndicator::PlaceInParentView(QWidget* parent, int x, int y)
{
    stepIndicatorView->setParent(parent);
    stepIndicatorView->setGeometry(x, y, parent->width(), Height());
    // setParent() hides a widget, so it has to be shown again.
    stepIndicatorView->show();
    SetCurrentStep(false);
}

void StepIndicator::SetText(QString const& text)
{
    label->setText(text);
}

QPixmap StepIndicator::Dot(bool blue, qreal ratio)
{
    // At ratio 2 the pixmap has 28 x 28 device pixels, while the drawing below still uses 14 x 14
    // units.
    QPixmap pixmap(QSize(kDot, kDot) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = blue ? QColor(0x2a, 0x6f, 0xdb) : QColor(0xb4, 0xb4, 0xb4);
    QRadialGradient gradient(QPointF(kDot * 0.35, kDot * 0.3), kDot * 0.7);
    gradient.setColorAt(0, fill.lighter(150));
    gradient.setColorAt(1, fill);
    painter.setPen(QPen(fill.darker(130), 1));
    painter.setBrush(gradient);
    // The inset of 1 leaves room for the outline, half of which lies outside the ellipse.
    painter.drawEllipse(QRectF(1, 1, kDot - 2, kDot - 2));
    return pixmap;
}

void StepIndicator::SetCurrentStep(bool isCurrent)
{
    current = isCurrent;
    indicator->setPixmap(Dot(isCurrent, stepIndicatorView->devicePixelRatioF()));
    // Starts from the application font each time, so a former bold setting does not linger.
    QFont font = QApplication::font();
    font.setBold(isCurrent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, isCurrent ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    label->setPalette(palette);
}
