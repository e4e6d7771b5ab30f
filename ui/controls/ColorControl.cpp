/*
 * Edits one colour parameter through a swatch, a menu of ready colours and an eyedropper that
 * samples the screen. Each choice travels as component text in ValueChanged, followed by
 * AddUndoStep; SetValueWithKey only repaints the swatch. Colours from the swatch and the
 * eyedropper also enter a history shared by all controls, which is loaded with the first control
 * and stored when the last one goes. The menu is rebuilt on each press of its button, because
 * another control may have changed that history.
 */
#include "ui/controls/ColorControl.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QToolButton>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/PreferenceKeys.h"
#include "ui/controls/ScreenColorSampler.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void RegisterControlResources()
{
    // The static's initializer runs once, however many controls are created.
    static const bool registered = [] {
        Q_INIT_RESOURCE(VorlenControlsResources);
        return true;
    }();
    (void)registered;
}

namespace {

// Also the number of preference entries, keyed 0 to 5, and of history items in each menu.
constexpr int kHistorySize = 6;
const char* const kEyedropperIcon = ":/icons/eyedropper_16_normal.png";
const char* const kMenuButtonIcon = ":/icons/color_picker_menu_16_normal.png";

// A colour from outside (a parameter value, the preferences): parsed, then
// brought into its space's ranges; unreadable text keeps the default grey.
MVColor ColorFromText(QString const& text)
{
    MVColor colour;
    colour.SetComponentsFromText(text);
    colour.Sanitize();
    return colour;
}

// Null without a filter object or without its host, so callers must test the result.
IHostAdapter* Host()
{
    return pGenFilter ? pGenFilter->host : nullptr;
}

} // namespace

// The vector starts at full length so that the loop can assign by index. Nothing here changes the
// length afterwards, and the other methods count on it.
ColorHistory::ColorHistory() : QVector<MVColor>(kHistorySize)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(COLOR_HISTORY_GROUP));
    for (int i = 0; i < kHistorySize; ++i)
        (*this)[i] = ColorFromText(settings.value(QString::number(i), QString()).toString());
    settings.endGroup();
}

// The only place where the recent colours are stored: a colour added to the history reaches the
// preferences when the object is destroyed.
ColorHistory::~ColorHistory()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(COLOR_HISTORY_GROUP));
    for (int i = 0; i < kHistorySize; ++i)
        settings.setValue(QString::number(i), at(i).GetComponentsAsText());
    settings.endGroup();
}

void ColorHistory::AddColorToHistory(MVColor const& colour)
{
    // Runs from the end, so each slot is read before it is overwritten: 4 goes to 5, then 3 to 4,
    // down to 0 to 1. The oldest colour drops out, and a colour already in the list is entered
    // again.
    for (int i = kHistorySize - 1; i > 0; --i)
        (*this)[i] = at(i - 1);
    (*this)[0] = colour;
}

MVColor ColorHistory::GetRecentColor(int index) const
{
    return index >= 0 && index < kHistorySize ? at(index) : MVColor();
}

ColorControlSwatch::ColorControlSwatch(QWidget* parent) : QWidget(parent)
{
    setFixedSize(32, 24);
}

void ColorControlSwatch::SetColor(MVColor const& c)
{
    colour = c;
    update();
}

void ColorControlSwatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void ColorControlSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the press began on the swatch too. picking stays set while
    // PickColor runs, so a click arriving meanwhile does not start a second one.
    if (event->button() == Qt::LeftButton && pressed && !picking) {
        IHostAdapter* host = Host();
        if (host) {
            picking = true;
            // The host works on a copy; any result other than 0 leaves the swatch's colour
            // untouched.
            MVColor picked = colour;
            if (host->PickColor(picked.space, picked.components) == 0) {
                picked.Sanitize();
                colour = picked;
                emit ColorPicked(colour);
                update();
            }
            picking = false;
        }
    }
    pressed = false;
}

void ColorControlSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::lightGray));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    // At 32 by 24 the fill covers 2..29 by 2..21, leaving a one-pixel gap inside the frame. A
    // disabled swatch shows only a grey frame.
    if (isEnabled())
        painter.fillRect(QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)), colour.ToQColor());
}

boost::shared_ptr<ColorHistory> ColorControl::history;
int ColorControl::controlCount = 0;

ColorControl::ColorControl(int key, QString const& labelText, QString const& toolTip, bool withEyedropper,
                           QWidget* parent)
    : ParameterControl(parent), key(key), historyActions(kHistorySize, nullptr), eyedropperEnabled(withEyedropper)
{
    RegisterControlResources();
    ++controlCount;
    // Has to exist before InitMenu, which draws the history's pictures.
    if (!history)
        history.reset(new ColorHistory);

    white.SetRGB(255, 255, 255);
    black.SetRGB(0, 0, 0);
    // The host's two colours are read once, here, and the menu goes on offering these values.
    // Without a host both keep the colour they were constructed with.
    if (IHostAdapter* host = Host()) {
        host->GetForegroundColor(foreground.space, foreground.components);
        foreground.Sanitize();
        host->GetBackgroundColor(background.space, background.components);
        background.Sanitize();
    }

    setToolTip(toolTip);
    label = new QLabel(labelText, this);
    swatch = new ColorControlSwatch(this);
    connect(swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);
    menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("colorControlButton"));
    menuButton->setIcon(QIcon(QString::fromLatin1(kMenuButtonIcon)));
    menuButton->setMenu(InitMenu());
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton#colorControlButton {padding-left:9px;padding-right:11px;"
                                             "padding-top:3px;padding-bottom:3px;}"));
    // The filter sees the button's press before the button does, which gives eventFilter the
    // chance to replace the menu first.
    menuButton->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(swatch);
    layout->addWidget(menuButton);
    layout->setAlignment(Qt::AlignLeft);

    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // The filter and the override cursor both belong to the whole application and would outlast
    // this control if a pick were still running.
    if (eyedropperActive) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    if (--controlCount == 0)
        history.reset(); // the last one writes the recent colours back
    // The menu has no parent, and setMenu does not make the button its owner.
    delete menu;
}

MVColor ColorControl::GetSelectedColor() const
{
    return swatch->Color();
}

// A one-pixel black frame and a white one surround 12 by 12 pixels of colour, so that both very
// light and very dark colours stand out.
QPixmap ColorControl::CreateMenuImage(QColor const& colour)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.fillRect(QRect(1, 1, 14, 14), Qt::white);
    painter.fillRect(QRect(2, 2, 12, 12), colour);
    return picture;
}

QMenu* ColorControl::InitMenu()
{
    auto* fresh = new QMenu;
    if (eyedropperEnabled) {
        fresh->addAction(QIcon(QString::fromLatin1(kEyedropperIcon)), tr("Eyedropper"), this,
                         &ColorControl::EyedropperSelected);
        fresh->addSeparator();
    }
    fresh->addAction(QIcon(CreateMenuImage(foreground.ToQColor())), tr("Foreground Color"), this,
                     &ColorControl::ForegroundSelected);
    fresh->addAction(QIcon(CreateMenuImage(background.ToQColor())), tr("Background Color"), this,
                     &ColorControl::BackgroundSelected);
    fresh->addSeparator();
    fresh->addAction(QIcon(CreateMenuImage(black.ToQColor())), tr("Black"), this, &ColorControl::BlackSelected);
    fresh->addAction(QIcon(CreateMenuImage(white.ToQColor())), tr("White"), this, &ColorControl::WhiteSelected);
    fresh->addSeparator();
    for (int i = 0; i < kHistorySize; ++i) {
        QAction* action = fresh->addAction(QIcon(CreateMenuImage(history->GetRecentColor(i).ToQColor())),
                                           tr("History %1").arg(i), this, &ColorControl::ColorHistorySelected);
        // The index lets one slot, ColorHistorySelected, serve all history items.
        action->setData(i);
        historyActions[i] = action;
    }
    // The old menu is deleted last, once the button and historyActions refer to the new one, so
    // neither is left pointing at deleted objects.
    QMenu* old = menu;
    menu = fresh;
    if (menuButton && menuButton->menu() == old)
        menuButton->setMenu(fresh);
    delete old;
    return fresh;
}

void ColorControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key == key)
        swatch->SetColor(ColorFromText(val.toString()));
}

// Shared by all the menu's colours, which do not enter the history; the value is reported before
// the undo step.
void ColorControl::TakeMenuColor(MVColor const& colour)
{
    swatch->SetColor(colour);
    emit ValueChanged(key, QVariant(colour.GetComponentsAsText()));
    emit AddUndoStep();
}

// Redraws the icons in the existing menu. Only this control's menu is touched; other controls
// catch up when their own button is pressed.
void ColorControl::RefreshHistoryImages()
{
    for (int i = 0; i < kHistorySize; ++i)
        if (historyActions[i])
            historyActions[i]->setIcon(QIcon(CreateMenuImage(history->GetRecentColor(i).ToQColor())));
}

// The swatch has already taken the colour before emitting, so only the report and the history are
// left to do.
void ColorControl::SwatchColorPicked(MVColor c)
{
    emit ValueChanged(key, QVariant(c.GetComponentsAsText()));
    emit AddUndoStep();
    history->AddColorToHistory(c);
    RefreshHistoryImages();
}

void ColorControl::ForegroundSelected()
{
    TakeMenuColor(foreground);
}

void ColorControl::BackgroundSelected()
{
    TakeMenuColor(background);
}

void ColorControl::WhiteSelected()
{
    TakeMenuColor(white);
}

void ColorControl::BlackSelected()
{
    TakeMenuColor(black);
}

void ColorControl::ColorHistorySelected()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    TakeMenuColor(history->GetRecentColor(action->data().toInt()));
}

void ColorControl::EyedropperSelected()
{
    // A second start is ignored, so one installed filter and one override cursor are matched by
    // one removal and one restore.
    if (eyedropperActive)
        return;
    eyedropperActive = true;
    // Kept because mouse moves overwrite the swatch with a preview.
    colourBeforePick = swatch->Color();
    qApp->installEventFilter(this);
    // The hot spot (0, 15) is the lower left corner of a 16-pixel picture.
    QApplication::setOverrideCursor(QCursor(QPixmap(QString::fromLatin1(kEyedropperIcon)), 0, 15));
}

void ColorControl::EyeDropperColorSelected(QRgb color)
{
    // Sets the swatch again, since the last preview may come from a different point than the
    // release.
    const MVColor picked{QColor(color)};
    swatch->SetColor(picked);
    emit ValueChanged(key, QVariant(picked.GetComponentsAsText()));
    emit AddUndoStep();
}

// Leaves the override cursor to be restored by the caller.
void ColorControl::EndPick()
{
    qApp->removeEventFilter(this);
    eyedropperActive = false;
}

// Serves two installations: on the menu button for the control's whole life, and on the
// application while a pick is running.
bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && qobject_cast<QToolButton*>(watched)) {
        // Fresh history pictures before the menu opens.
        menuButton->setMenu(InitMenu());
        // Returning false lets the button handle the press and open the menu it has just been
        // given.
        return false;
    }
    if (!eyedropperActive)
        return false;
    ScreenColorSampler& sampler = ScreenColorSampler::Active();
    QRgb colour = 0;
    switch (type) {
    case QEvent::MouseMove:
        // A move only previews the colour, and no value is reported before the release. Where no
        // pixel can be read, the last preview stays.
        if (sampler.PixelAt(sampler.CursorPosition(), colour))
            swatch->SetColor(MVColor(QColor(colour)));
        return true;
    case QEvent::MouseButtonRelease:
        // Ends the pick first, so that slots called by colorSelected run with the filter already
        // gone.
        EndPick();
        if (sampler.PixelAt(sampler.CursorPosition(), colour)) {
            emit colorSelected(colour);
            history->AddColorToHistory(MVColor(QColor(colour)));
            RefreshHistoryImages();
        } else {
            // No screen shows the cursor's position: nothing is picked.
            swatch->SetColor(colourBeforePick);
        }
        QApplication::restoreOverrideCursor();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Presses that get this far are swallowed, so the widget under the pointer does not react
        // to the pick.
        return true;
    default:
        // Everything else, such as painting and timers, carries on as usual during a pick.
        return false;
    }
}
