/*
 * Connects radio buttons, a number field and a mouse-driven dial to integer parameters. User input
 * leaves as ValueChanged followed by AddUndoStep, while values set from outside are shown with the
 * inner widgets' signals blocked, so they are not reported back. In the rotation control the field
 * and the dial update each other, and only one of them reports each change. During a drag the dial
 * filters the whole application's events, so the filter has to be removed when the drag ends or
 * the dial is destroyed.
 */
#include "ui/controls/ChoiceControls.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/controls/IntSpinBox.h"

namespace {
// Any angle as 0..359.
int NormalizedDegrees(int degrees)
{
    // The remainder takes the sign of the dividend: -90 stays -90 and becomes 270, while 720 gives
    // 0.
    const int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}
} // namespace

RadioGroupControl::RadioGroupControl(int key, QString caption, QString const& toolTip, int columns, int rows,
                                     QWidget* parent)
    : ParameterControl(parent), key(key), columns(columns), rows(rows)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    groupBox = new QGroupBox(caption, this);
    groupBox->setToolTip(toolTip);
    layout->addWidget(groupBox);
    grid = new QGridLayout(groupBox);
    grid->setContentsMargins(5, 5, 5, 5);
}

RadioGroupControl::~RadioGroupControl() = default;

void RadioGroupControl::AddPair(int value, QString const& label)
{
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (grid->itemAtPosition(row, column))
                continue;
            // Radio buttons with the same parent exclude one another, so the shared group box
            // keeps a single one checked.
            auto* button = new QRadioButton(label, groupBox);
            button->setMinimumHeight(25);
            // Values must be distinct: the map holds one button for each value, and both
            // SetValueWithKey and selectionChanged find buttons only through it.
            buttons.insert(value, button);
            grid->addWidget(button, row, column, Qt::AlignLeft | Qt::AlignVCenter);
            connect(button, &QRadioButton::toggled, this, &RadioGroupControl::selectionChanged);
            return;
        }
    }
}

void RadioGroupControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // A value that has no button leaves the present choice as it is.
    QRadioButton* button = buttons.value(val.toInt(), nullptr);
    if (!button)
        return;
    // The button that loses the check reports false, which is ignored; block
    // the new one so that nothing is reported.
    const QSignalBlocker block(button);
    button->setChecked(true);
}

// Switching toggles two buttons. Only the one gaining the check passes, so one choice gives one
// value and one undo step.
void RadioGroupControl::selectionChanged(bool checked)
{
    if (!checked)
        return;
    for (auto it = buttons.constBegin(); it != buttons.constEnd(); ++it) {
        if (it.value()->isChecked()) {
            emit ValueChanged(key, QVariant(it.key()));
            emit AddUndoStep();
            return;
        }
    }
}

RotationCanvas::RotationCanvas(QWidget* parent) : QWidget(parent) {}

RotationCanvas::~RotationCanvas()
{
    // A dial destroyed in mid-drag is still installed as a filter on the application object.
    if (dragging)
        qApp->removeEventFilter(this);
}

// Repaints without emitting newRotation, so the control can set the dial from its field without a
// loop.
void RotationCanvas::SetAngle(int degrees)
{
    angle = degrees;
    update();
}

void RotationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = !parentWidget() || parentWidget()->isEnabled();
    painter.setPen(QPen(enabled ? QColor(Qt::black) : QColor(Qt::gray), 2.0, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    const QPointF centre(width() * 0.5, height() * 0.5);
    // The 10 pixels leave room for the knob, which is centred on the circle's edge. A dial 60 wide
    // has a radius of 20.
    const double radius = width() / 2 - 10;
    painter.drawEllipse(centre, radius, radius);
    // Radians, negated because screen y grows downwards: on a 60 by 60 dial, 90 degrees puts the
    // end at (30, 10), straight above the centre.
    const double d = -angle * 0.017453292;
    const QPointF end(centre.x() + radius * std::cos(d), centre.y() + radius * std::sin(d));
    painter.drawLine(centre, end);
    // The knob is a white disc over a slightly larger black one.
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(end - QPointF(4, 4), QSizeF(8, 8)));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(end - QPointF(3.5, 3.5), QSizeF(7, 7)));
}

bool RotationCanvas::AngleAt(QPoint const& global, int& degrees) const
{
    const QPoint centre = mapToGlobal(QPoint((width() - 1) / 2, (height() - 1) / 2));
    const double dx = double(global.x() - centre.x());
    const double dy = double(global.y() - centre.y());
    if (std::fabs(dx) <= 1e-12 && std::fabs(dy) <= 1e-12)
        return false;
    // Screen y grows downwards; the result runs counter-clockwise from the
    // right. Kept in 0..359 whatever the rounding gives.
    const int a = int((std::atan2(dy, -dx) + 3.141592654) * 180.0 / 3.141592654);
    degrees = NormalizedDegrees(a);
    return true;
}

// Reads the cursor itself rather than an event's position, so it works for events sent to any
// widget. On the exact centre there is no direction, and the last angle stays.
void RotationCanvas::TakeAngleFromCursor()
{
    int degrees = 0;
    if (!AngleAt(QCursor::pos(), degrees))
        return;
    angle = degrees;
    update();
    emit newRotation(angle);
}

void RotationCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!dragging) {
        dragging = true;
        // Filtering the application's events lets the drag go on outside this small widget.
        qApp->installEventFilter(this);
    }
    TakeAngleFromCursor();
}

// Moves and the release are consumed during a drag, so widgets under the pointer do not react to
// them; other events pass through.
bool RotationCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (!dragging)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        TakeAngleFromCursor();
        return true;
    case QEvent::MouseButtonRelease:
        qApp->removeEventFilter(this);
        dragging = false;
        // The final angle goes out before the undo step, so the step closes over the value at the
        // release point. The drag is already over by then, for any slot that asks.
        TakeAngleFromCursor();
        emit sendUndoStep();
        return true;
    default:
        return false;
    }
}

RotationControl::RotationControl(int key, QString const& caption, QString const& toolTip, QWidget* parent)
    : ParameterControl(parent), key(key)
{
    setToolTip(toolTip);

    spinBox = new IntSpinBox(this);
    spinBox->SetEditor(new IntLineEdit(spinBox));
    spinBox->setFocusPolicy(Qt::StrongFocus);
    spinBox->setRange(0, 359);
    // Stepping up from 359 gives 0, and down from 0 gives 359, as on the dial.
    spinBox->setWrapping(true);

    auto* label = new QLabel(caption, this);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(label);
    column->addWidget(spinBox);
    column->addStretch();

    canvas = new RotationCanvas(this);
    canvas->setMinimumSize(60, 60);
    canvas->setMaximumSize(60, 60);
    canvas->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(canvas);
    layout->addLayout(column);
    layout->addStretch();

    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &RotationControl::EmitUndoStep);
    connect(spinBox, &QSpinBox::valueChanged, this, &RotationControl::onSpinBoxChanged);
    connect(canvas, &RotationCanvas::sendUndoStep, this, &RotationControl::EmitUndoStep);
    connect(canvas, &RotationCanvas::newRotation, this, &RotationControl::updateSpinBox);
}

void RotationControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // The parameter layer wraps angles into 0..359; dial and field agree on it.
    const int degrees = NormalizedDegrees(val.toInt());
    canvas->SetAngle(degrees);
    const QSignalBlocker block(spinBox);
    spinBox->setValue(degrees);
}

void RotationControl::onSpinBoxChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
    canvas->SetAngle(value % 360);
}

void RotationControl::updateSpinBox(int angle)
{
    {
        // Unblocked, the field would call onSpinBoxChanged and the same angle would be reported
        // twice. The block ends before the signal below.
        const QSignalBlocker block(spinBox);
        spinBox->setValue(angle);
    }
    emit ValueChanged(key, QVariant(angle));
}

void RotationControl::EmitUndoStep()
{
    emit AddUndoStep();
}

void ComboNoWheel::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent, so a scrolling panel moves and the choice
    // stays.
    event->ignore();
}
