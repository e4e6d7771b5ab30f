#pragma once
// Small widgets of the filter dialog and its about box.
#include <QLabel>
#include <QProxyStyle>
#include <QScrollArea>
#include <QToolButton>

// A label that reports a left click (press and release on it).
class AboutBoxLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AboutBoxLabel(QWidget* parent = nullptr) : QLabel(parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};

// A tool button that reports a double-click, then handles it as usual.
class CustomButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr) : QToolButton(parent) {}

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The native style with combo boxes 15 pixels narrower, for the toolbar.
class ToolBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ToolBarStyle();

    QSize sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& contentsSize,
                           QWidget const* widget) const override;
};

// A standard page of the dialog's tabs.
class TabWidget : public QScrollArea
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr) : QScrollArea(parent) {}
};
