// The regions editor inside a real filter window: registered and placed as
// the product dialog places it, its edits reach the parameters and the undo
// list through the dialog's own flow, and the dialog's undo and redo bring
// the regions back, also in the middle of a drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"
#include "support/DialogFixture.h"
#include "ui/controls/SliderControl.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/VorlenParameters.h"

using namespace DialogTest;

namespace {

constexpr int kKey = VorlenKeys::BlurRegions;
const QString kDefaultRegion = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");

void Mouse(PreviewView* view, QEvent::Type type, QPointF scenePoint, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    const QPointF local = view->mapFromScene(scenePoint);
    QMouseEvent event(type, local, view->viewport()->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

} // namespace

TEST(RegionsInTheFilterDialog, EditsUndoAndRedoGoThroughTheDialog)
{
    Options options;
    options.inPreviewControls = true;
    DialogFixture f(options);
    // The map holds the regions from the start, as the product's does.
    f.Parameters().SetParameter(kKey, kDefaultRegion);
    TestDialog& d = f.Open();
    // The test dialog's group box, beside its slider.
    auto* box = qobject_cast<QGroupBox*>(d.slider->parentWidget());
    ASSERT_NE(box, nullptr);
    auto* control = new InPreviewRegionsControl(kKey, &d, QColor(255, 255, 255), nullptr,
                                                VorlenKeys::PreviewDisplayMode, VorlenValues::PreviewNormal,
                                                VorlenValues::PreviewDepthMap);
    QObject::connect(control, &InPreviewRegionsControl::ActionExecuted, &d, &FilterDialog::setInPreviewTool);
    ASSERT_EQ(d.AddInPreviewParameterControlToStandardGroupBox(control, box), control);
    EXPECT_EQ(control->parentWidget(), box);
    EXPECT_EQ(control->scene(), d.PreviewScene());
    d.CopyCurrentParametersToControls();
    EXPECT_EQ(control->Regions().GetValueAsText(), kDefaultRegion);
    d.show();
    ASSERT_TRUE(PreviewTest::WaitFor([&] { return d.PreviewScene()->ZoomFactor() > 0.0; })); // the first fit
    d.setInPreviewTool();
    ASSERT_TRUE(control->IsShownOverPreview());
    // The start as the first undo entry (a loaded setting makes it in use).
    d.AddStepToUndoStack();
    const int start = int(d.UndoList().size());
    ASSERT_EQ(start, 1);

    // A drag of the region's body: one undo step holding the moved region.
    // The layer is 160 x 120 (diagonal 200), the region centred at (80, 60).
    PreviewView* view = d.View();
    const double zoom = d.PreviewScene()->ZoomFactor();
    ASSERT_GT(zoom, 0.0);
    const QPointF from(82, 60), to(82 + 20 / zoom, 60);
    Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(control->Dragging());
    Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(int(d.UndoList().size()), start + 1);
    const QString moved = f.Parameters().GetParameter<QString>(kKey);
    EXPECT_NE(moved, kDefaultRegion);
    EXPECT_EQ(moved, control->Regions().GetValueAsText());
    EXPECT_TRUE(f.Parameters().GetParameter<bool>(ParameterKeys::Modified));

    // Undo and redo bring each state back into the editor.
    d.Undo();
    EXPECT_EQ(control->Regions().GetValueAsText(), kDefaultRegion);
    d.Redo();
    EXPECT_EQ(control->Regions().GetValueAsText(), moved);

    // A button action: one more step, and the in-preview tool.
    d.setHandDrag();
    control->PlanarButton()->click();
    EXPECT_EQ(int(d.UndoList().size()), start + 2);
    EXPECT_EQ(control->Regions().GetRegionCount(), 2);
    EXPECT_EQ(d.CurrentTool(), 1);

    // An undo in the middle of a drag ends the drag; its release writes and
    // adds nothing. The press is on the planar band's edge (40 pixels from
    // its centre line), 70 pixels along it, clear of the radial region's
    // symbol wherever the band was placed.
    const QPointF planarCentre =
        control->Regions().GetRegion(1)->GetRegionCenterInImageCoordinates(IntRect(0, 0, 160, 120));
    const QPointF body = planarCentre + QPointF(planarCentre.x() > 80 ? -70 : 70, 40);
    Mouse(view, QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(control->Dragging());
    EXPECT_EQ(control->DragKind(), kRegionHandleOuterEdge);
    Mouse(view, QEvent::MouseMove, body + QPointF(0, 15 / zoom), Qt::NoButton, Qt::LeftButton);
    d.Undo();
    EXPECT_FALSE(control->Dragging());
    EXPECT_EQ(control->Regions().GetValueAsText(), moved);
    const int steps = int(d.UndoList().size());
    Mouse(view, QEvent::MouseMove, body + QPointF(0, 30 / zoom), Qt::NoButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, body + QPointF(0, 30 / zoom), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(int(d.UndoList().size()), steps);
    EXPECT_EQ(f.Parameters().GetParameter<QString>(kKey), moved);
    EXPECT_EQ(control->Regions().GetValueAsText(), moved);

    // Show Mask writes the display mode without an undo step.
    control->ShowMaskButtonPressed();
    EXPECT_EQ(f.Parameters().GetParameter<int>(VorlenKeys::PreviewDisplayMode), VorlenValues::PreviewDepthMap);
    control->ShowMaskButtonReleased();
    EXPECT_EQ(f.Parameters().GetParameter<int>(VorlenKeys::PreviewDisplayMode), VorlenValues::PreviewNormal);
    EXPECT_EQ(int(d.UndoList().size()), steps);
    // The dialog's tool rule shows and hides the item.
    d.setZoomTool();
    EXPECT_FALSE(control->IsShownOverPreview());
    d.setInPreviewTool();
    EXPECT_TRUE(control->IsShownOverPreview());
    f.Close(); // the dialog deletes the editor with its box and its scene
}
