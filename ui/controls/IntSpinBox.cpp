#include "ui/controls/IntSpinBox.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

IntSpinBox::IntSpinBox(QWidget* parent) : QSpinBox(parent) {}

void IntSpinBox::stepBy(int steps)
{
    if ((steps == 1 || steps == -1) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        steps *= 10;
    QSpinBox::stepBy(steps);
}

void IntSpinBox::focusOutEvent(QFocusEvent* event)
{
    // Text that does not read as a number counts as 0, brought into range.
    bool ok = false;
    int typed = lineEdit()->text().toInt(&ok, 10);
    if (!ok)
        typed = 0;
    if (typed != value())
        setValue(std::clamp(typed, minimum(), maximum()));
    lineEdit()->deselect();
    QSpinBox::focusOutEvent(event);
}

void IntSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        if (event->key() == Qt::Key_Up) {
            QSpinBox::stepBy(10);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            QSpinBox::stepBy(-10);
            event->accept();
            return;
        }
    }
    QSpinBox::keyPressEvent(event);
}

void IntSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QSpinBox::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        emit editingFinished();
        break;
    default:
        break;
    }
}

void IntSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A click on an arrow ends an edit.
    if (!(event->buttons() & Qt::LeftButton))
        emit editingFinished();
    QSpinBox::mouseReleaseEvent(event);
}

void IntSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

bool IntLineEdit::IsDialogUndoKey(QKeyEvent const* event)
{
    return !event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y);
}

bool IntLineEdit::event(QEvent* event)
{
    // The editor would claim these keys before shortcuts are looked up;
    // leaving them unclaimed lets the dialog's undo and redo shortcuts fire.
    if (event->type() == QEvent::ShortcutOverride && IsDialogUndoKey(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return false;
    }
    return QLineEdit::event(event);
}

void IntLineEdit::keyPressEvent(QKeyEvent* event)
{
    // No shortcut took the key: hand it to the control that holds the field.
    if (IsDialogUndoKey(event)) {
        QWidget* field = parentWidget();
        QWidget* control = field ? field->parentWidget() : nullptr;
        if (control) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                           ushort(event->count()));
            QApplication::sendEvent(control, &copy);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
