#pragma once
// The editor of one region-list parameter (the focus regions or the custom
// vignette region). It is a widget and a graphics item at once: the widget is
// a small tool panel (Show Mask, reset, delete, Add Radial, Add Planar, Add
// Half) that the dialog puts into a group box; the item lies over the
// preview scene, where the regions are activated, dragged and nudged with
// the mouse and the keyboard.
//
// Every edit is reported as ValueChanged(key, region text); a finished drag
// and every button or key action also report AddUndoStep(). Moves of a drag
// and arrow-key nudges report values without undo steps, and a click that
// only activates another region reports nothing. SetValueWithKey shows a
// value without reporting it; a value that arrives while a drag runs (undo,
// a loaded setting) ends the drag first, so its release writes nothing.
//
// The control has two owners: the group box that holds the widget and the
// preview scene that holds the item. Whichever goes first deletes the
// control, and the control then leaves the other.
//
// Sizes drawn over the preview are screen pixels: the item reads the zoom of
// the preview scene it was added to. Before that scene has a zoom, the item
// paints nothing and every other size counts the zoom as 1.
#include <QColor>
#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include "image/geometry/IntRect.h"
#include "image/regions/FocusRegions.h"
#include "image/system/PseudoRandomSequence.h"
#include "ui/controls/ParameterControl.h"

class CheckboxControl;
class FilterDialog;
class QBrush;
class QGradient;
class QTimeLine;
class QToolButton;

// Pens and brushes of the region painting, derived from the editor colour.
struct InPreviewRegionsControlPainterAttributes
{
    QPen outlinePen;
    QPen highlightedOutlinePen;
    QPen outlineShadowPen;
    QPen highlightedOutlineShadowPen;
    QPen featherPen;
    QPen highlightedFeatherPen;
    QPen featherShadowPen;
    QPen highlightedFeatherShadowPen;
    QPen handlePen;
    boost::shared_ptr<QBrush> handleBrush;
    boost::shared_ptr<QBrush> highlightedHandleBrush;
};

// The pen with every dash entry divided by zoom (at least 1), for a pen whose
// dashes are measured in scene units. A cosmetic pen's dashes are already
// measured in device pixels and keep their screen length at any zoom, so it
// comes back unchanged.
QPen AdjustPenToZoomLevel(QPen pen, float zoom);

// A copy of the gradient whose stops all have the opacity alpha (0..1).
QGradient ComputeBrushGradientWithAlpha(float alpha, QGradient const* gradient);

// The cursor made from the picture at resourceName turned by angle radians
// (clockwise on the screen), its hot spot at the centre. Angles are rounded
// to whole steps of kCursorAngleStepDegrees and each turned cursor is made
// once and kept until the application object goes.
constexpr int kCursorAngleStepDegrees = 2;
QCursor GenerateCursorByRotationAngle(QString const& resourceName, float angle);

class InPreviewRegionsControl : public InPreviewParameterControl
{
    Q_OBJECT

public:
    // Button actions of the panel and the keys.
    enum Action : int { AddRadial = 0, AddPlanar = 1, AddHalfPlanar = 2, DeleteActive = 3, ResetRegions = 4 };

    // The check box, when given, is shown at the right of the panel's top
    // row; the dialog registers it itself. Show Mask writes maskDisplayValue
    // under displayModeKey while it is held and normalDisplayValue when it is
    // let go.
    InPreviewRegionsControl(int key, FilterDialog* dialog, QColor const& editorColor, CheckboxControl* checkBox,
                            int displayModeKey, int normalDisplayValue, int maskDisplayValue);
    ~InPreviewRegionsControl() override;

    QVector<int> GetKeys() const override { return {key}; }

    // Emits ValueChanged(key, the regions' text) and, when asked, AddUndoStep().
    void SendValueChangedSignal(bool addUndoStep);
    // The add buttons while fewer than 20 regions exist, delete while any does.
    void UpdateButtonEnabledState();
    void SetupPaintingAttributes(QColor const& colour);
    void UpdateMouseCursor(boost::shared_ptr<SingleRegion> region, int kind, QPointF const& position);
    void setProperTooltip(boost::shared_ptr<SingleRegion> region, int kind);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    // Focus, enabling and the parent are the panel's. The item is shown
    // and hidden with SetVisible and asked with IsShownOverPreview().
    using QWidget::clearFocus;
    using QWidget::hasFocus;
    using QWidget::isEnabled;
    using QWidget::parentWidget;
    using QWidget::setEnabled;
    using QWidget::setFocus;
    bool IsShownOverPreview() const { return QGraphicsItem::isVisible(); }

    // What the panel, the item and the tests read.
    int Key() const { return key; }
    MultipleRegions const& Regions() const { return regions; }
    FilterDialog* Dialog() const { return dialog; }
    InPreviewRegionsControlPainterAttributes const& PainterAttributes() const { return attributes; }
    bool Dragging() const { return dragging; }
    int DragKind() const { return dragKind; }
    int HoverKind() const { return hoverKind; }
    int HoverIndex() const { return hoverIndex; }
    double AnimationProgress() const { return animationProgress; }
    bool HasFadingRegion() const { return bool(fadingRegion); }
    QTimeLine* AnimationTimeline() const { return animationTimeline.get(); }
    QToolButton* RadialButton() const { return radialButton; }
    QToolButton* PlanarButton() const { return planarButton; }
    QToolButton* HalfPlanarButton() const { return halfPlanarButton; }
    QToolButton* DeleteButton() const { return deleteButton; }
    QToolButton* ShowMaskButton() const { return showMaskButton; }
    // The preview zoom as the editor uses it: the scene's zoom, 1 while that
    // has never been set (0) or the item is in no preview scene.
    float EffectiveZoom() const;

signals:
    void AddUndoStep();
    // After every panel or keyboard action.
    void ActionExecuted();

public slots:
    void RadialButtonClicked(bool checked = false);
    void PlanarButtonClicked(bool checked = false);
    void HalfPlanarButtonClicked(bool checked = false);
    void DeleteButtonClicked(bool checked = false);
    void ResetButtonClicked(bool checked = false);
    void ShowMaskButtonPressed();
    void ShowMaskButtonReleased();
    void SetAnimationFrame(int p_FrameNumber);
    void SetVisible(bool p_Visible);
    void SetValueWithKey(int in_key, QVariant val) override;

protected slots:
    // Each key and focus handler serves the widget and the item alike.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

protected:
    // The widget's own mouse handlers stay as they are.
    using QWidget::mouseMoveEvent;
    using QWidget::mousePressEvent;
    using QWidget::mouseReleaseEvent;

    QVariant itemChange(GraphicsItemChange change, QVariant const& value) override;

private:
    void ButtonClicked(int action);
    void StartAnimation();
    void EndDrag();
    // The scene's zoom factor as it is (0 before it was set).
    double SceneZoom() const;
    IntRect LayerArea() const;
    QToolButton* CreatePushButton(QString const& text, QString const& iconPath, QString const& tooltip);
    void SetItemCursor(QCursor const& cursor, void const* identity);

    FilterDialog* dialog;
    int key;
    int displayModeKey;
    int normalDisplayValue;
    int maskDisplayValue;
    MultipleRegions regions;
    InPreviewRegionsControlPainterAttributes attributes;
    QToolButton* radialButton = nullptr;
    QToolButton* planarButton = nullptr;
    QToolButton* halfPlanarButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* showMaskButton = nullptr; // the reset button is not kept
    PseudoRandomSequence randomSequence;
    boost::shared_ptr<QTimeLine> animationTimeline;
    double animationProgress = 1.0;
    bool dragging = false;
    QPointF dragStart;
    boost::shared_ptr<SingleRegion> dragCopy;
    boost::shared_ptr<SingleRegion> draggedRegion;
    boost::shared_ptr<SingleRegion> fadingRegion;
    int hoverKind = 0;
    int hoverIndex = -1;
    int dragKind = 0;
    // The cursor last given to the item, so that an unchanged cursor is not
    // set again on every mouse move.
    void const* cursorIdentity = nullptr;
    QMetaObject::Connection zoomConnection;
};
