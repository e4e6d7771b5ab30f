/*
 * Shows the preview zoom as a percentage and turns typed percentages into zoom requests.
 * newZoomValue stores a factor and writes its text; textModified parses what was typed and only
 * emits a request, so the stored zoom changes when newZoomValue is called. Both record the text in
 * lastText, which keeps an unchanged field from asking again.
 */
#include "ui/preview/ZoomLineEdit.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLocale>

ZoomLineEdit::ZoomLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setLocale(QLocale::c());
    // The low 16 bits of the editing keys' codes.
    for (int key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Delete, Qt::Key_Down,
                    Qt::Key_Period, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Escape})
        allowedKeys.insert(char16_t(key & 0xffff));
}

ZoomLineEdit::~ZoomLineEdit() = default;

QString ZoomLineEdit::ZoomText(double zoom)
{
    // From 1.0 up the percentage is cut to a whole number (1.999 gives "199"); below it two
    // decimals stay.
    const QString number = zoom >= 1.0 ? QString::number(int(100.0 * zoom)) : QString::number(100.0 * zoom, 'f', 2);
    return QStringLiteral("%1 %").arg(number);
}

QValidator* ZoomLineEdit::MakeValidator(QObject* parent)
{
    auto* validator = new QDoubleValidator(12.5, 3200.0, 2, parent);
    validator->setLocale(QLocale::c());
    return validator;
}

void ZoomLineEdit::newZoomValue(double newZoom)
{
    // Listeners of the line edit's own signals must not take this for typing. The earlier blocking
    // state is put back, not simply cleared.
    const bool blocked = blockSignals(true);
    zoom = newZoom;
    setText(ZoomText(newZoom));
    blockSignals(blocked);
    lastText = text();
}

void ZoomLineEdit::textModified()
{
    if (text() == lastText)
        return;
    lastText = text();
    QString t = lastText;
    t.replace(QLatin1Char('%'), QLatin1Char(' '));
    bool ok = false;
    const double value = QLocale::c().toDouble(t.trimmed(), &ok);
    // "150 %" gives 1.5 and "5000" is held at 32. Unreadable text requests the stored zoom again.
    if (ok && std::isfinite(value))
        emit NewZoomLevel(std::clamp(value / 100.0, 0.01, 32.0));
    else
        emit NewZoomLevel(zoom);
}

void ZoomLineEdit::focusOutEvent(QFocusEvent* event)
{
    textModified();
    QLineEdit::focusOutEvent(event);
}

void ZoomLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) &&
        (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y)) {
        // The dialog's undo and redo, not the field's own.
        QWidget* target = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        if (target) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                           ushort(event->count()));
            QCoreApplication::sendEvent(target, &copy);
        }
        event->accept();
        return;
    }
    const QString text = event->text();
    // Keys without text pass. Backspace or Return may carry a control character, so those are
    // looked up by code below.
    if (text.isEmpty() || text.at(0).isNumber()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (allowedKeys.contains(char16_t(event->key() & 0xffff)))
        QLineEdit::keyPressEvent(event);
}
