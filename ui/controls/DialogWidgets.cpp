#include "ui/controls/DialogWidgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleFactory>

void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        emit clicked();
    }
}

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QToolButton::mouseDoubleClickEvent(event);
}

// A style of its own kind over the native one (the application's style is
// owned by the application and must not be taken over).
ToolBarStyle::ToolBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QSize ToolBarStyle::sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& contentsSize,
                                     QWidget const* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    if (type == CT_ComboBox)
        size.rwidth() -= 15;
    return size;
}
