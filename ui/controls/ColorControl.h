#pragma once
// One colour parameter: a label, a swatch that opens the host's colour
// picker, and a menu of the eyedropper (when enabled), the host's foreground
// and background colours, black, white and the six recent colours that every
// colour control alive shares and that the preferences keep between runs.
// The value is the colour's text form ("RGB: 255 255 255 ").
#include <boost/shared_ptr.hpp>

#include <QRgb>
#include <QVector>

#include "image/color/MVColor.h"
#include "ui/controls/ParameterControl.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;

// Six colours, entry 0 the most recent. Read from the preferences when made,
// written back when destroyed.
class ColorHistory : public QVector<MVColor>
{
public:
    ColorHistory();
    ~ColorHistory();
    ColorHistory(ColorHistory const&) = delete;
    ColorHistory& operator=(ColorHistory const&) = delete;

    // The colour becomes entry 0; the oldest drops out. No duplicate check.
    void AddColorToHistory(MVColor const& colour);
    MVColor GetRecentColor(int index) const;
};

class ColorControlSwatch : public QWidget
{
    Q_OBJECT

public:
    explicit ColorControlSwatch(QWidget* parent = nullptr);

    void SetColor(MVColor const& colour);
    MVColor Color() const { return colour; }
    bool Picking() const { return picking; }

signals:
    void ColorPicked(MVColor c);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed = false;
    MVColor colour;
    bool picking = false;
};

class ColorControl : public ParameterControl
{
    Q_OBJECT

public:
    ColorControl(int key, QString const& label, QString const& toolTip, bool withEyedropper,
                 QWidget* parent = nullptr);
    ~ColorControl() override;

    QVector<int> GetKeys() const override { return {key}; }
    MVColor GetSelectedColor() const;
    // Builds a new menu, which replaces (and frees) the control's old one.
    QMenu* InitMenu();
    // A 16 x 16 menu icon: black square, white inset, the colour inside.
    static QPixmap CreateMenuImage(QColor const& colour);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The shared recent colours; null while no colour control exists.
    static boost::shared_ptr<ColorHistory> history;
    static int ControlCount() { return controlCount; }

    ColorControlSwatch* Swatch() const { return swatch; }
    QToolButton* MenuButton() const { return menuButton; }
    QMenu* Menu() const { return menu; }
    QVector<QAction*> const& HistoryActions() const { return historyActions; }
    bool Picking() const { return eyedropperActive; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void SwatchColorPicked(MVColor c);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb color);

signals:
    void colorSelected(QRgb color);
    void AddUndoStep();

private:
    void TakeMenuColor(MVColor const& colour);
    void RefreshHistoryImages();
    void EndPick();

    int key;
    QLabel* label = nullptr;
    ColorControlSwatch* swatch = nullptr;
    QToolButton* menuButton = nullptr;
    QVector<QAction*> historyActions;
    MVColor foreground;
    MVColor background;
    MVColor white;
    MVColor black;
    QMenu* menu = nullptr;
    bool eyedropperActive = false;
    bool eyedropperEnabled;
    // The swatch's colour when the pick began, shown again when the pick
    // ends where no screen pixel can be read.
    MVColor colourBeforePick;

    static int controlCount;
};
