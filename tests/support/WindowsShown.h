#pragma once
// Records the class name of every window shown while it lives: a widget
// shown before it has its parent becomes a window of its own, flashes on the
// desktop and takes the activation from the dialog being opened.
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

namespace VorlenTest {

class WindowsShown : public QObject
{
public:
    WindowsShown() { qApp->installEventFilter(this); }
    ~WindowsShown() override { qApp->removeEventFilter(this); }

    QString Names() const { return shown.join(u' '); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Show && widget && widget->isWindow())
            shown << QString::fromLatin1(widget->metaObject()->className());
        return false;
    }

private:
    QStringList shown;
};

} // namespace VorlenTest
