/*
 * Pairs a captioned slider with a number field and keeps the two equal. A change in either one is
 * reported through ValueChanged and then copied to the other with that widget's signals blocked,
 * so one edit does not come back as a second. Typing moves the slider at once but is reported when
 * the field commits. The ends of mouse gestures and of field edits are passed on separately as
 * AddUndoStep.
 */
#include "ui/controls/SliderControl.h"

#include <cstdlib>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "ui/controls/IntSpinBox.h"

namespace {
// Room above the groove for the caption.
constexpr int kCaptionHeight = 17;
// Within this many pixels of the groove's centre a symmetric slider holds 0.
constexpr int kSnapDistance = 4;
} // namespace

CustomSlider::CustomSlider(QString const& caption, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), caption(caption)
{
    // Clicking the slider must not take the keyboard focus; IntSliderControl gives it to the
    // number field instead.
    setFocusPolicy(Qt::NoFocus);
}

QSize CustomSlider::sizeHint() const
{
    QSize size = QSlider::sizeHint();
    size.rheight() += kCaptionHeight;
    return size;
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, caption);

    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    // Drawn between groove and handle, so the mark lies over the groove and the handle covers it
    // at 0. With a height of 45 it runs from y = 8 to 32 / 4 + 5 = 13.
    if (IsSymmetric()) {
        painter.save();
        painter.setPen(QPen(Qt::black, 1));
        const int x = width() / 2;
        painter.drawLine(x, 8, x, (height() - 13) / 4 + 5);
        painter.restore();
    }

    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Put the handle under the pointer, so that the ordinary handling
        // below starts dragging it from there.
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QPoint p = event->position().toPoint();
        int start, end, position;
        if (orientation() == Qt::Horizontal) {
            // The value follows the handle's middle, which can't get nearer to a groove end than
            // half a handle. With a groove of 0..199 and a handle 10 wide, the usable run is
            // 5..194: a press at 5 or less gives one end of the range, at 194 or more the other,
            // and upsideDown swaps them.
            const int half = handle.width() / 2;
            start = groove.left() + half;
            end = groove.right() - half;
            position = p.x();
        } else {
            const int half = handle.height() / 2;
            start = groove.top() + half;
            end = groove.bottom() - half;
            position = p.y();
        }
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), position - start, end - start,
                                                 option.upsideDown));
        event->accept();
    }
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (IsSymmetric() && (event->buttons() & Qt::LeftButton)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int centre = (groove.left() + groove.right()) / 2;
        // With a groove of 0..199 the centre is 99, so x from 95 to 103 gives 0. Returning here
        // keeps the ordinary drag from replacing it with the value under the pointer.
        if (std::abs(event->position().toPoint().x() - centre) <= kSnapDistance) {
            setValue(0);
            event->accept();
            return;
        }
    }
    QSlider::mouseMoveEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // On a release, buttons() no longer holds the released button. Letting go of the left one
    // therefore ends the gesture, while releasing another button during a left drag does not.
    if (!(event->buttons() & Qt::LeftButton))
        emit AddUndoStep();
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    // setValue keeps to the range, so a slider of 10..50 goes to 10. The undo step comes from the
    // release that follows the double-click.
    setValue(0);
    event->accept();
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    // Ignored here and again in SliderControl, so the wheel passes on to the enclosing widgets and
    // does not change the value.
    event->ignore();
}

SliderControl::SliderControl(int key, QString const& caption, QString const& toolTip, QWidget* parent)
    : ParameterControl(parent), key(key)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(toolTip);

    slider = new CustomSlider(caption, this);
    // Only the undo signal is connected here; the derived class connects valueChanged once its
    // range is set.
    connect(slider, &CustomSlider::AddUndoStep, this, &SliderControl::EmitUndoStep);

    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(1);
    layout->addWidget(slider, 0);
    layout->addSpacing(5);
}

void SliderControl::OnSliderValueChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}

void SliderControl::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

IntSliderControl::IntSliderControl(int key, QString const& caption, QString const& toolTip, int minimum,
                                   int maximum, QWidget* parent)
    : SliderControl(key, caption, toolTip, parent), minimum(minimum), maximum(maximum)
{
    auto* field = new IntSpinBox(this);
    // The editor hands undo keys to its grandparent, so the chain must be editor, field, this
    // control.
    auto* editor = new IntLineEdit(field);
    field->SetEditor(editor);
    field->setFocusPolicy(Qt::StrongFocus);
    field->setRange(minimum, maximum);
    // Without this the field would report each typed digit as a value of its own.
    field->setKeyboardTracking(false);
    numberField = field;
    layout->addWidget(field);

    // Both ranges are set before the connections below: a range such as 10..50 moves the initial 0
    // to 10, which would otherwise be reported as an edit.
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksAbove);

    connect(slider, &QSlider::valueChanged, this, &IntSliderControl::OnSliderValueChanged);
    connect(editor, &QLineEdit::textChanged, this, &IntSliderControl::partialChange);
    connect(field, &QSpinBox::valueChanged, this, &IntSliderControl::onSpinBoxChanged);
    // The field also ends an edit when it loses the focus, so an undo step can arrive with no
    // change of value.
    connect(field, &QAbstractSpinBox::editingFinished, this, &SliderControl::EmitUndoStep);
}

IntSpinBox* IntSliderControl::NumberField() const
{
    // The cast holds because the constructor stores an IntSpinBox here.
    return static_cast<IntSpinBox*>(numberField);
}

void IntSliderControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // A value that can't be converted counts as 0, and both widgets then limit it to their range.
    // Both are blocked because showing a value must not report it, and the slider's slot would
    // also take the focus.
    const int value = val.toInt();
    {
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    const QSignalBlocker block(NumberField());
    NumberField()->setValue(value);
}

void IntSliderControl::OnSliderValueChanged(int value)
{
    IntSpinBox* field = NumberField();
    field->setFocus(Qt::TabFocusReason);
    // Reported before the field is updated, so a directly connected slot that reads the field
    // still finds the previous number.
    emit ValueChanged(key, QVariant(value));
    {
        const QSignalBlocker block(field);
        field->setValue(value);
    }
    field->Editor()->setCursorPosition(0);
    // The whole number stays selected, so typing after a drag replaces it.
    field->Editor()->selectAll();
}

void IntSliderControl::onSpinBoxChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
    {
        // Unblocked, the slider would call OnSliderValueChanged and report the same value again.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    NumberField()->selectAll();
}

void IntSliderControl::partialChange(QString const& text)
{
    // While typing the slider follows the field; the value is reported when
    // the field commits it.
    bool ok = false;
    int typed = text.toInt(&ok, 10);
    // An empty text or a lone minus sign puts the slider at 0, or at the nearest end if 0 is out
    // of range. In -100..100, a typed 500 shows as 100.
    if (!ok)
        typed = 0;
    const QSignalBlocker block(slider);
    slider->setValue(typed);
}
