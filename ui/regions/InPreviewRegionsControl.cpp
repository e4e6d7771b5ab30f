// The region editor's panel and its handling of buttons, keys, the mouse and
// values from the dialog. Its painting, cursors and tooltips are in
// InPreviewRegionsPainting.cpp.
#include "ui/regions/InPreviewRegionsControl.h"

#include <algorithm>

#include <QBrush>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QPixmap>
#include <QTimeLine>
#include <QToolButton>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/preview/Preview.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void RegisterRegionResourcesOnce()
{
    // A function-local static runs the lambda once, at the first control built, however many
    // follow.
    static const bool registered = [] {
        Q_INIT_RESOURCE(RegionResources);
        return true;
    }();
    (void)registered;
}

namespace {

// At most this many regions: the add buttons stop there.
constexpr int kMaximumRegionCount = 20;
// A new region lands within this many screen pixels of its default centre.
constexpr float kPlacementScatter = 30.0f;
// The item covers the regions with this many screen pixels to spare.
constexpr float kBoundsMargin = 40.0f;
constexpr int kAnimationMilliseconds = 200;

} // namespace

// Builds the panel first and the item's state after it. The resources have to be registered before
// the first button, because CreatePushButton loads its picture at once and would get an empty
// pixmap otherwise.
InPreviewRegionsControl::InPreviewRegionsControl(int key, FilterDialog* dialog, QColor const& editorColor,
                                                 CheckboxControl* checkBox, int displayModeKey,
                                                 int normalDisplayValue, int maskDisplayValue)
    : InPreviewParameterControl(nullptr),
      dialog(dialog),
      key(key),
      displayModeKey(displayModeKey),
      normalDisplayValue(normalDisplayValue),
      maskDisplayValue(maskDisplayValue)
{
    RegisterRegionResourcesOnce();
    InitPreviewResources(); // the arrow cursor is the preview's

    QToolButton* reset = CreatePushButton(QString(), QStringLiteral(":/icons/reset_16.png"),
                                          tr("Reset to a single region in the default position."));
    connect(reset, &QToolButton::clicked, this, &InPreviewRegionsControl::ResetButtonClicked);
    deleteButton =
        CreatePushButton(QString(), QStringLiteral(":/icons/red_x_16.png"), tr("Delete the active region"));
    connect(deleteButton, &QToolButton::clicked, this, &InPreviewRegionsControl::DeleteButtonClicked);
    radialButton =
        CreatePushButton(tr("Add Radial"), QStringLiteral(":/icons/radial_tool.png"), tr("Add radial shape"));
    connect(radialButton, &QToolButton::clicked, this, &InPreviewRegionsControl::RadialButtonClicked);
    planarButton =
        CreatePushButton(tr("Add Planar"), QStringLiteral(":/icons/planar_tool.png"), tr("Add planar shape"));
    connect(planarButton, &QToolButton::clicked, this, &InPreviewRegionsControl::PlanarButtonClicked);
    halfPlanarButton = CreatePushButton(tr("Add Half"), QStringLiteral(":/icons/half_planar_tool.png"),
                                        tr("Add half planar shape (Vorlen 1 planar shape)"));
    connect(halfPlanarButton, &QToolButton::clicked, this, &InPreviewRegionsControl::HalfPlanarButtonClicked);
    showMaskButton =
        CreatePushButton(tr("Show Mask"), QString(), tr("Press and hold this button to show the mask."));
    // Show Mask listens to press and release instead of a click, so the mask display lasts as long
    // as the button is held.
    connect(showMaskButton, &QToolButton::pressed, this, &InPreviewRegionsControl::ShowMaskButtonPressed);
    connect(showMaskButton, &QToolButton::released, this, &InPreviewRegionsControl::ShowMaskButtonReleased);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(showMaskButton);
    top->addStretch(1);
    if (checkBox)
        top->addWidget(checkBox);
    // Adding the nested layouts to the panel's own layout makes their widgets children of the
    // panel, which then owns the buttons and the check box.
    outer->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->addWidget(reset);
    column->addWidget(deleteButton);
    buttons->addLayout(column);
    buttons->addWidget(radialButton);
    buttons->addWidget(planarButton);
    buttons->addWidget(halfPlanarButton);
    outer->addLayout(buttons);
    // Three add buttons of at most 80 pixels fit the tab column side by side;
    // their labels under the icons are set small enough for the wide system
    // font to fit them uncut. Show Mask has its row to itself and keeps its
    // whole label.
    for (QToolButton* button : {radialButton, planarButton, halfPlanarButton})
        button->setStyleSheet(QStringLiteral("QToolButton { padding:2px ; font-size:9pt; }"));
    showMaskButton->setMaximumWidth(QWIDGETSIZE_MAX);
    // Measured after the style sheets are set, since padding and font size change the size hint.
    // The widest of the three sets the minimum for all, so they line up evenly.
    const int addWidth = std::max({radialButton->sizeHint().width(), planarButton->sizeHint().width(),
                                   halfPlanarButton->sizeHint().width()});
    radialButton->setMinimumWidth(addWidth);
    planarButton->setMinimumWidth(addWidth);
    halfPlanarButton->setMinimumWidth(addWidth);

    setAcceptHoverEvents(true);
    // The timeline has a QObject parent as well as the shared pointer. The destructor resets the
    // pointer while the parent is alive, which takes the timeline off its list of children, so it
    // is deleted once.
    animationTimeline.reset(new QTimeLine(kAnimationMilliseconds, this));
    // Frames 0 to 100 become a progress of 0 to 1 in SetAnimationFrame.
    animationTimeline->setFrameRange(0, 100);
    connect(animationTimeline.get(), &QTimeLine::frameChanged, this, &InPreviewRegionsControl::SetAnimationFrame);

    SetupPaintingAttributes(editorColor);
    // The same two opacities as in the focus handlers, set here because no focus event has arrived
    // yet.
    setOpacity(QWidget::hasFocus() ? 1.0 : 0.5);
    UpdateButtonEnabledState();
}

// The item leaves its scene while the control is still whole (the scene's
// index may ask the item about itself); the widget base then leaves its
// parent. The timeline, the held regions and the painter attributes go with
// the members.
InPreviewRegionsControl::~InPreviewRegionsControl()
{
    // Cut first, so a zoom change can no longer reach the item. Removing it from the scene calls
    // itemChange, which disconnects again without harm and, with no scene left, connects nothing.
    disconnect(zoomConnection);
    if (QGraphicsScene* owner = scene())
        owner->removeItem(this);
    fadingRegion.reset();
    draggedRegion.reset();
    dragCopy.reset();
    animationTimeline.reset();
}

QToolButton* InPreviewRegionsControl::CreatePushButton(QString const& text, QString const& iconPath,
                                                       QString const& tooltip)
{
    // Made without a parent; the button gets one when its layout is installed in the panel.
    auto* button = new QToolButton;
    if (!iconPath.isEmpty()) {
        const QPixmap pixmap(iconPath);
        button->setIcon(QIcon(pixmap));
        // The icon is shown at the picture's own size, not at the style's default icon size.
        button->setIconSize(pixmap.size());
    }
    button->setStyleSheet(QStringLiteral("QToolButton { padding:2px ; }"));
    button->setText(text);
    button->setToolTip(tooltip);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMaximumWidth(80);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    return button;
}

// An item in no scene, or in a scene that is not a Preview, also reports 0, which EffectiveZoom
// turns into 1.
double InPreviewRegionsControl::SceneZoom() const
{
    auto* preview = qobject_cast<Preview*>(scene());
    return preview ? preview->ZoomFactor() : 0.0;
}

float InPreviewRegionsControl::EffectiveZoom() const
{
    const float zoom = float(SceneZoom());
    // The preview keeps a zoom it was given at 0.01 or more; before that it
    // is 0, which counts as 1.
    return zoom > 0.0f ? std::max(zoom, 0.001f) : 1.0f;
}

// Without a filter or a host this is a default IntRect, so callers need no null checks of their
// own.
IntRect InPreviewRegionsControl::LayerArea() const
{
    if (pGenFilter != nullptr && pGenFilter->host != nullptr)
        return pGenFilter->host->GetLayerArea();
    return IntRect();
}

void InPreviewRegionsControl::SendValueChangedSignal(bool addUndoStep)
{
    // The value goes out before the undo request, so whoever handles the request has already been
    // told the new value. A directly connected listener may set a value back during this emit, so
    // callers must not assume that a drag still runs afterwards.
    emit ValueChanged(key, QVariant(regions.GetValueAsText()));
    if (addUndoStep)
        emit AddUndoStep();
}

// Has to run after each change to the number of regions; the constructor, SetValueWithKey and
// ButtonClicked call it.
void InPreviewRegionsControl::UpdateButtonEnabledState()
{
    const int count = regions.GetRegionCount();
    const bool canAdd = count < kMaximumRegionCount;
    radialButton->setEnabled(canAdd);
    planarButton->setEnabled(canAdd);
    halfPlanarButton->setEnabled(canAdd);
    deleteButton->setEnabled(count > 0);
}

void InPreviewRegionsControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // A value from outside (undo, a loaded setting) replaces what a running
    // drag holds: the drag ends here and its release writes nothing.
    if (dragging)
        EndDrag();
    // Must come before the regions change: boundingRect is computed from them, and the scene needs
    // to note the old bounds before they are replaced. Every edit in this class keeps this order.
    prepareGeometryChange();
    regions.SetValueWithText(val.toString());
    UpdateButtonEnabledState();
    QGraphicsItem::update();
}

void InPreviewRegionsControl::SetAnimationFrame(int p_FrameNumber)
{
    animationProgress = float(p_FrameNumber) * 0.01f;
    QGraphicsItem::update();
}

void InPreviewRegionsControl::SetVisible(bool p_Visible)
{
    // Both base classes have a setVisible. This one hides or shows the overlay and leaves the tool
    // panel alone.
    QGraphicsItem::setVisible(p_Visible);
}

void InPreviewRegionsControl::StartAnimation()
{
    // QTimeLine refuses to start while it is running, so it is stopped first; start then begins
    // again at frame 0.
    animationTimeline->stop();
    animationTimeline->start();
    // frameChanged is emitted only when the frame number differs. On the first run the timeline
    // already stands at frame 0 while the progress is still 1.0, so the first frame is applied by
    // hand.
    SetAnimationFrame(animationTimeline->currentFrame());
}

// Drops the drag's state without touching the regions or emitting anything. Moves and releases
// that arrive later find no dragged region and return.
void InPreviewRegionsControl::EndDrag()
{
    dragging = false;
    draggedRegion.reset();
    dragCopy.reset();
    dragKind = 0;
}

// ---- buttons and key actions ------------------------------------------------------

void InPreviewRegionsControl::RadialButtonClicked(bool)
{
    ButtonClicked(AddRadial);
}

void InPreviewRegionsControl::PlanarButtonClicked(bool)
{
    ButtonClicked(AddPlanar);
}

void InPreviewRegionsControl::HalfPlanarButtonClicked(bool)
{
    ButtonClicked(AddHalfPlanar);
}

void InPreviewRegionsControl::DeleteButtonClicked(bool)
{
    ButtonClicked(DeleteActive);
}

void InPreviewRegionsControl::ResetButtonClicked(bool)
{
    ButtonClicked(ResetRegions);
}

// The common path of the panel buttons and the Delete, Backspace and Home keys. The formerly
// active region is remembered before the list changes; focus, animation, the value with its undo
// step and the button states follow the change, and ActionExecuted comes last, when all of them
// are up to date.
void InPreviewRegionsControl::ButtonClicked(int action)
{
    prepareGeometryChange();
    // The shared pointer keeps this region alive even if the action below takes it out of the
    // list.
    if (regions.activeRegion >= 0)
        fadingRegion = regions.GetRegion(regions.activeRegion);

    // Up to 30 screen pixels each way, in image pixels; drawn for every action.
    const float c = kPlacementScatter / EffectiveZoom();
    const Vector2<float> draw = randomSequence.RandomFloatVector2(Vector2<float>(2 * c, 2 * c));
    const QPointF offset(draw.x - c, draw.y - c);
    const IntRect layer = LayerArea();

    switch (action) {
    case AddRadial:
    case AddPlanar:
    case AddHalfPlanar: {
        // Relies on the three region types being consecutive and in the order of the add actions
        // 0, 1 and 2. Changing either order would add the wrong shape.
        const boost::shared_ptr<SingleRegion> added = regions.AddRegion(kRegionTypeRadial + action);
        if (added)
            added->SetRegionCenterInImageCoordinates(added->GetRegionCenterInImageCoordinates(layer) + offset,
                                                     layer);
        break;
    }
    case DeleteActive:
        regions.DeleteActiveRegion();
        break;
    case ResetRegions: {
        // The type has to be read before Reset drops the region. A reset keeps the active region's
        // type; 0 means that none was active.
        int type = regions.activeRegion >= 0 ? regions.GetRegion(regions.activeRegion)->GetRegionType() : 0;
        regions.Reset();
        if (type == 0) {
            const bool selection = pGenFilter != nullptr && pGenFilter->host != nullptr &&
                                   pGenFilter->host->SelectionExists();
            // With no type to keep, an existing selection in the host leads to a planar region and
            // no selection to a radial one. The new region gets no random offset, unlike one from
            // an add button.
            type = selection ? kRegionTypePlanar : kRegionTypeRadial;
        }
        regions.AddRegion(type);
        // A running drag still holds a region from before the reset; ending it keeps later moves
        // from editing that one.
        EndDrag();
        break;
    }
    default:
        break;
    }

    // Gives the panel the keyboard, so arrow keys and Delete work on the regions right after a
    // click.
    QWidget::setFocus(Qt::OtherFocusReason);
    StartAnimation();
    SendValueChangedSignal(true);
    UpdateButtonEnabledState();
    QGraphicsItem::update();
    emit ActionExecuted();
}

void InPreviewRegionsControl::ShowMaskButtonPressed()
{
    emit ValueChanged(displayModeKey, QVariant(maskDisplayValue));
    QWidget::setFocus(Qt::OtherFocusReason);
    // Reached from the M key too, when the button is not yet down. setDown changes its look
    // without emitting pressed, so this slot is not entered again.
    if (!showMaskButton->isDown())
        showMaskButton->setDown(true);
}

void InPreviewRegionsControl::ShowMaskButtonReleased()
{
    emit ValueChanged(displayModeKey, QVariant(normalDisplayValue));
    // After the M key the button is still drawn as pressed and is let up here; after the mouse it
    // is already up.
    if (showMaskButton->isDown())
        showMaskButton->setDown(false);
}

// ---- mouse --------------------------------------------------------------------------

void InPreviewRegionsControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Only the left button edits: the right one is the view's context menu,
    // which would take the release of a drag.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const IntRect layer = LayerArea();
    const QPointF position = event->scenePos();
    dragKind = 0;
    // The hit test also fills dragKind with the part of the region that was hit, which
    // BeginDragging and the cursor update use later.
    const int index = regions.GetRegionIndexByPosition(position, layer, EffectiveZoom(), dragKind);
    if (index < 0) {
        // A press beside all regions gives up the focus, which dims the overlay, and is ignored so
        // that the scene can offer it to whatever lies below.
        QWidget::clearFocus();
        event->ignore();
        return;
    }
    // Only the region that is already active can be dragged. A press on another one just activates
    // it, and moving it takes a second press.
    if (index == regions.activeRegion) {
        const boost::shared_ptr<SingleRegion> active = regions.GetRegion(index);
        dragging = active->BeginDragging(position, dragKind, layer);
        if (dragging) {
            draggedRegion = active;
            // A copy of the region as it was at the press. Each move is handed this copy and the
            // start point along with the current position.
            dragCopy.reset(active->Clone());
            dragStart = position;
        }
    } else {
        // Switching the active region is no edit: it restarts the animation and repaints but sends
        // no value.
        prepareGeometryChange();
        if (regions.activeRegion >= 0)
            fadingRegion = regions.GetRegion(regions.activeRegion);
        regions.SetActiveRegion(index);
        StartAnimation();
        QGraphicsItem::update();
    }
    QWidget::setFocus(Qt::MouseFocusReason);
}

void InPreviewRegionsControl::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // True after a press that only activated a region, or once a value from outside has ended the
    // drag.
    if (!dragging || !draggedRegion)
        return;
    const QPointF position = event->scenePos();
    prepareGeometryChange();
    draggedRegion->Dragging(position, event->modifiers(), dragStart, dragCopy.get(), LayerArea());
    QGraphicsItem::update();
    // Sent for every move without an undo step, so a whole drag becomes the single step that the
    // release adds.
    SendValueChangedSignal(false);
    // The value may have ended the drag (a listener that sets values back).
    if (draggedRegion)
        UpdateMouseCursor(draggedRegion, dragKind, position);
}

void InPreviewRegionsControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!dragging || !draggedRegion)
        return;
    // The region finishes its drag before EndDrag lets go of the pointer. The undo request comes
    // after both, so its listeners see no drag in progress.
    draggedRegion->EndDragging(event->scenePos(), LayerArea());
    EndDrag();
    // The value was sent by the last move.
    emit AddUndoStep();
}

void InPreviewRegionsControl::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QPointF position = event->scenePos();
    // Cleared on every move before the region under the mouse is marked, so a highlight does not
    // stay behind on a region the mouse has left.
    regions.ClearPaintHighlightIdentifier();
    // A local variable, so that hovering leaves dragKind alone.
    int kind = 0;
    const int index = regions.GetRegionIndexByPosition(position, LayerArea(), EffectiveZoom(), kind);
    if (index < 0) {
        setProperTooltip(boost::shared_ptr<SingleRegion>(), kind);
        UpdateMouseCursor(boost::shared_ptr<SingleRegion>(), kind, position);
    } else {
        const boost::shared_ptr<SingleRegion> region = regions.GetRegion(index);
        region->paintHighlightIdentifier = kind;
        region->Sanitize();
        UpdateMouseCursor(region, kind, position);
        setProperTooltip(region, kind);
    }
    // The cursor and the tooltip are updated on every move because the cursor is given the
    // position; a repaint is needed only when the region or the part under the mouse changes.
    if (index == hoverIndex && kind == hoverKind)
        return;
    hoverIndex = index;
    hoverKind = kind;
    QGraphicsItem::update();
}

// ---- keys and focus -------------------------------------------------------------

void InPreviewRegionsControl::keyPressEvent(QKeyEvent* event)
{
    const int k = event->key();
    // Repeats of a held M are not handled here, so the mask value is sent once per press.
    if (k == Qt::Key_M && !event->isAutoRepeat()) {
        event->accept();
        ShowMaskButtonPressed();
        return;
    }
    if (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down) {
        // One screen pixel per press, three while the key repeats.
        float step = 1.0f / EffectiveZoom();
        if (event->isAutoRepeat())
            step *= 3;
        const QPointF offset = k == Qt::Key_Left    ? QPointF(-step, 0)
                               : k == Qt::Key_Right ? QPointF(step, 0)
                               : k == Qt::Key_Up    ? QPointF(0, -step)
                                                    : QPointF(0, step);
        if (regions.activeRegion < 0) {
            // With no region to move, the base handler ignores the key, which leaves it free for
            // others.
            QGraphicsItem::keyPressEvent(event);
            return;
        }
        // Accepted even while the overlay is hidden, so the arrow key does nothing else then; only
        // the move is skipped.
        event->accept();
        if (!QGraphicsItem::isVisible())
            return;
        const IntRect layer = LayerArea();
        const boost::shared_ptr<SingleRegion> active = regions.GetRegion(regions.activeRegion);
        prepareGeometryChange();
        active->SetRegionCenterInImageCoordinates(active->GetRegionCenterInImageCoordinates(layer) + offset, layer);
        QGraphicsItem::update();
        SendValueChangedSignal(false);
        return;
    }
    QGraphicsItem::keyPressEvent(event);
}

void InPreviewRegionsControl::keyReleaseEvent(QKeyEvent* event)
{
    // Key repeat sends releases as well. Skipping them keeps the mask shown while M is held and
    // makes a held Delete remove one region, not a whole series.
    if (!event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_M:
            ShowMaskButtonReleased();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            ButtonClicked(DeleteActive);
            break;
        case Qt::Key_Home:
            ButtonClicked(ResetRegions);
            break;
        default:
            break;
        }
    }
    QGraphicsItem::keyReleaseEvent(event);
}

// The opacity is that of the overlay item: full while the panel has the keyboard, half without it.
void InPreviewRegionsControl::focusInEvent(QFocusEvent*)
{
    setOpacity(1.0);
}

void InPreviewRegionsControl::focusOutEvent(QFocusEvent*)
{
    setOpacity(0.5);
}

// ---- geometry -------------------------------------------------------------------

QRectF InPreviewRegionsControl::boundingRect() const
{
    const IntRect layer = LayerArea();
    IntRect r = regions.ComputeBoundingRect(layer);
    // The margin is turned into image pixels and cut to a whole number: 80 at zoom 0.5, 13 at zoom
    // 3.
    r.Expand(int(kBoundsMargin / EffectiveZoom()));
    // The layer is always included, so the item covers the whole image even when it holds no
    // regions.
    r = r.Union(layer);
    // The sides are subtracted as doubles, because the difference of two far apart ints could
    // overflow.
    return QRectF(r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
}

QVariant InPreviewRegionsControl::itemChange(GraphicsItemChange change, QVariant const& value)
{
    // The margin of the bounds is in screen pixels: follow the preview's zoom.
    if (change == ItemSceneHasChanged) {
        // At this point scene() is already the new scene. The old connection is cut first, so that
        // an item moved between previews follows only the latest one, and a removed item follows
        // none.
        disconnect(zoomConnection);
        if (auto* preview = qobject_cast<Preview*>(scene()))
            zoomConnection = connect(preview, &Preview::CurrentZoomChanged, this, [this] { prepareGeometryChange(); });
    }
    return QGraphicsItem::itemChange(change, value);
}
