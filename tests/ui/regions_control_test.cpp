// The in-preview regions editor in a real preview scene and view over a live
// product filter: the panel, adding, deleting and resetting regions,
// activation, drags of every handle kind (with Shift), nudges, the mask keys,
// values set from outside (also in the middle of a drag), undo steps, hover
// tooltips and cursors, the zoom that was never set, focus and bounds.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>
#include <QToolButton>
#include <QVBoxLayout>

#include "image/system/SpaceBarState.h"
#include "support/PreviewFixture.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

using namespace PreviewTest;

namespace {

constexpr int kKey = VorlenKeys::BlurRegions;
constexpr int kModeKey = VorlenKeys::PreviewDisplayMode;
constexpr int kNormal = VorlenValues::PreviewNormal;
constexpr int kMask = VorlenValues::PreviewDepthMap;
// 400 x 300: the diagonal is 500 pixels. The default radial region is
// centred on (200, 150) with radii of 100 pixels and feather 0.4: its
// outline (inner ring) lies 60 pixels from the centre, its feather line 140,
// its handles on the inner ring. Pointer positions are whole view pixels.
const QString kDefaultRegion = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");

// The dialog around one editor: the panel in a group box beside the preview
// view, edits written into the current parameters, undo steps appended to a
// list unless equal to its last entry.
struct EditorFixture
{
    explicit EditorFixture(bool withCheckBox = false)
        : live(RGB(), 1, IntRect(0, 0, 400, 300)), scene(nullptr, &live.host)
    {
        EXPECT_NE(live.object, nullptr);
        scene.SetErrorPresenter([](QString const&, QString const& text) { ADD_FAILURE() << text.toStdString(); });
        view = new PreviewView(&live.host, &scene);
        view->setFrameStyle(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFixedSize(400, 300);
        if (withCheckBox)
            checkBox = new CheckboxControl(VorlenKeys::InvertedSelection, QStringLiteral("Invert Selection"),
                                           QString());
        control = new InPreviewRegionsControl(kKey, nullptr, QColor(255, 255, 255), checkBox, kModeKey, kNormal,
                                              kMask);
        auto* layout = new QVBoxLayout(&window);
        box = new QGroupBox(QStringLiteral("Focus Region"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(control);
        layout->addWidget(box);
        layout->addWidget(view);
        scene.addItem(control);

        QObject::connect(control, &InPreviewRegionsControl::ValueChanged, [this](int key, QVariant value) {
            edits.push_back({key, value});
            Parameters().SetParameter(key, value);
        });
        QObject::connect(control, &InPreviewRegionsControl::AddUndoStep, [this] {
            ++undoSignals;
            if (!(undo.back() == Parameters()))
                undo.push_back(Parameters());
        });
        QObject::connect(control, &InPreviewRegionsControl::ActionExecuted, [this] { ++actions; });

        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The view fits the image 1 ms after it was made; the tests' zoom
        // comes after that.
        EXPECT_TRUE(WaitFor([this] { return scene.ZoomFactor() > 0.0; }));
        view->useInPreviewTool();
        Zoom(1.0);
        control->SetValueWithKey(kKey, kDefaultRegion);
        Parameters().SetParameter(kKey, kDefaultRegion);
        FinishAnimation();
        Forget();
    }
    ~EditorFixture()
    {
        // The scene goes after the window; the control leaves it with its box.
        view->DetachPreview();
    }

    FilterParametersMap& Parameters() { return live.object->currentParameters; }
    void Forget()
    {
        edits.clear();
        undoSignals = 0;
        actions = 0;
        undo.assign(1, Parameters());
    }
    int UndoStepCount() const { return int(undo.size()) - 1; }
    void Zoom(double z)
    {
        view->setZoomLevel(z);
        view->centerOn(200, 150);
    }
    void FinishAnimation()
    {
        control->AnimationTimeline()->stop();
        control->SetAnimationFrame(100);
    }

    QPoint ViewPoint(QPointF scenePoint) const { return view->mapFromScene(scenePoint); }
    void Mouse(QEvent::Type type, QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local = ViewPoint(scenePoint);
        QMouseEvent event(type, local, view->viewport()->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void Press(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void Move(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
    }
    void Release(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, m);
    }
    void Hover(QPointF p) { Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Press(from, m);
        Move((from + to) / 2, m);
        Move(to, m);
        Release(to, m);
    }
    void Key(QEvent::Type type, int key, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(control, &event);
        lastKeyAccepted = event.isAccepted();
    }
    QString Text() const { return control->Regions().GetValueAsText(); }
    RadialRegion const& Region(int i) const
    {
        return dynamic_cast<RadialRegion const&>(*control->Regions().GetRegion(i));
    }
    QToolButton* Reset() const
    {
        for (QToolButton* b : control->findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("Reset to a single region in the default position."))
                return b;
        return nullptr;
    }
    QPointF Centre(int i) const
    {
        return control->Regions().GetRegion(i)->GetRegionCenterInImageCoordinates(IntRect(0, 0, 400, 300));
    }

    // Each live filter removes the factory when it goes: install it anew.
    struct Factory
    {
        Factory() { InstallVorlenFilterFactory(); }
    } factory;
    LiveFilter live;
    Preview scene;
    QWidget window;
    PreviewView* view = nullptr;
    QGroupBox* box = nullptr;
    CheckboxControl* checkBox = nullptr;
    InPreviewRegionsControl* control = nullptr;
    struct Edit
    {
        int key;
        QVariant value;
    };
    std::vector<Edit> edits;
    int undoSignals = 0;
    int actions = 0;
    bool lastKeyAccepted = false;
    std::vector<FilterParametersMap> undo;
};

// Each live filter removes the factory when it goes.
class RegionsControl : public ::testing::Test
{
protected:
    void SetUp() override { InstallVorlenFilterFactory(); }
};

} // namespace

TEST_F(RegionsControl, PanelButtonsTextsTooltipsAndLimits)
{
    EditorFixture f(true);
    InPreviewRegionsControl& c = *f.control;
    EXPECT_EQ(c.GetKeys(), QVector<int>{kKey});
    EXPECT_EQ(c.RadialButton()->text(), QStringLiteral("Add Radial"));
    EXPECT_EQ(c.PlanarButton()->toolTip(), QStringLiteral("Add planar shape"));
    EXPECT_EQ(c.HalfPlanarButton()->toolTip(), QStringLiteral("Add half planar shape (Vorlen 1 planar shape)"));
    EXPECT_EQ(c.DeleteButton()->toolTip(), QStringLiteral("Delete the active region"));
    EXPECT_EQ(c.ShowMaskButton()->text(), QStringLiteral("Show Mask"));
    EXPECT_EQ(c.ShowMaskButton()->toolTip(), QStringLiteral("Press and hold this button to show the mask."));
    ASSERT_NE(f.Reset(), nullptr);
    // Every picture is compiled in; the buttons take their sizes.
    for (QToolButton* b : {f.Reset(), c.DeleteButton(), c.RadialButton(), c.PlanarButton(), c.HalfPlanarButton()})
        EXPECT_FALSE(b->icon().isNull()) << b->toolTip().toStdString();
    EXPECT_EQ(c.RadialButton()->iconSize(), QSize(24, 24));
    EXPECT_EQ(c.DeleteButton()->iconSize(), QSize(16, 16));
    EXPECT_TRUE(c.ShowMaskButton()->icon().isNull());
    // The add buttons share one width; the check box sits right of Show Mask.
    EXPECT_EQ(c.RadialButton()->minimumWidth(), c.HalfPlanarButton()->minimumWidth());
    EXPECT_EQ(f.checkBox->parentWidget(), &c);
    EXPECT_GT(f.checkBox->geometry().left(), c.ShowMaskButton()->geometry().right());

    // One region: everything enabled. Twenty: the add buttons stop; a delete
    // enables them again. None: delete is disabled.
    EXPECT_TRUE(c.RadialButton()->isEnabled());
    EXPECT_TRUE(c.DeleteButton()->isEnabled());
    for (int i = 1; i < 20; ++i)
        c.PlanarButton()->click();
    EXPECT_EQ(c.Regions().GetRegionCount(), 20);
    EXPECT_FALSE(c.RadialButton()->isEnabled());
    EXPECT_FALSE(c.PlanarButton()->isEnabled());
    EXPECT_FALSE(c.HalfPlanarButton()->isEnabled());
    c.DeleteButton()->click();
    EXPECT_TRUE(c.HalfPlanarButton()->isEnabled());
    c.SetValueWithKey(kKey, QStringLiteral("0"));
    EXPECT_FALSE(c.DeleteButton()->isEnabled());
    EXPECT_TRUE(c.RadialButton()->isEnabled());
}

TEST_F(RegionsControl, AddingPlacesTheRegionNearItsDefaultCentreAndCompletesAnEdit)
{
    EditorFixture f;
    f.Zoom(2.0); // 30 screen pixels are 15 image pixels
    struct Case
    {
        QToolButton* button;
        int type;
    };
    const Case cases[] = {{f.control->RadialButton(), kRegionTypeRadial},
                          {f.control->PlanarButton(), kRegionTypePlanar},
                          {f.control->HalfPlanarButton(), kRegionTypeHalfPlanar}};
    int count = 1;
    for (Case const& k : cases) {
        for (int repeat = 0; repeat < 4; ++repeat) {
            f.Forget();
            k.button->click();
            ++count;
            MultipleRegions const& r = f.control->Regions();
            ASSERT_EQ(r.GetRegionCount(), count);
            EXPECT_EQ(r.activeRegion, count - 1);
            EXPECT_EQ(r.GetRegion(count - 1)->GetRegionType(), k.type);
            const QPointF c = f.Centre(count - 1);
            EXPECT_LE(std::fabs(c.x() - 200), 15.0 + 1e-3);
            EXPECT_LE(std::fabs(c.y() - 150), 15.0 + 1e-3);
            ASSERT_EQ(f.edits.size(), 1u);
            EXPECT_EQ(f.edits[0].key, kKey);
            EXPECT_EQ(f.edits[0].value.toString(), f.Text());
            EXPECT_EQ(f.undoSignals, 1);
            EXPECT_EQ(f.UndoStepCount(), 1);
            EXPECT_EQ(f.actions, 1);
            EXPECT_TRUE(f.control->hasFocus());
            EXPECT_TRUE(f.control->HasFadingRegion()); // the old active region collapses
            EXPECT_EQ(f.control->AnimationTimeline()->state(), QTimeLine::Running);
            f.FinishAnimation();
        }
    }
    // Regions land at different places.
    EXPECT_NE(f.Centre(1), f.Centre(2));
}

TEST_F(RegionsControl, DeletingWithNothingLeftStillCompletesTheAction)
{
    EditorFixture f;
    f.control->DeleteButton()->click();
    EXPECT_EQ(f.Text(), QStringLiteral("0"));
    f.Forget();
    // Backspace and Delete act on release, also with no region at all.
    for (int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        f.Key(QEvent::KeyPress, key);
        f.Key(QEvent::KeyRelease, key);
    }
    EXPECT_EQ(f.Text(), QStringLiteral("0"));
    ASSERT_EQ(f.edits.size(), 2u);
    EXPECT_EQ(f.edits[1].value.toString(), QStringLiteral("0"));
    EXPECT_EQ(f.undoSignals, 2);
    EXPECT_EQ(f.actions, 2);
    EXPECT_EQ(f.control->AnimationTimeline()->state(), QTimeLine::Running);
}

TEST_F(RegionsControl, ResetKeepsTheActiveTypeOrFollowsTheSelection)
{
    EditorFixture f;
    f.control->HalfPlanarButton()->click();
    f.control->RadialButton()->click();
    f.control->HalfPlanarButton()->click();
    f.Forget();
    f.Reset()->click();
    EXPECT_EQ(f.Text(), QStringLiteral("1 0 3 0 0 50 0.1 0 1")); // one half plane, default place
    EXPECT_EQ(f.undoSignals, 1);
    EXPECT_EQ(f.actions, 1);

    // No region: a radial one without a selection, a planar one with one.
    f.control->SetValueWithKey(kKey, QStringLiteral("0"));
    f.Key(QEvent::KeyRelease, Qt::Key_Home);
    EXPECT_EQ(f.Text(), kDefaultRegion);
    f.control->SetValueWithKey(kKey, QStringLiteral("0"));
    f.live.host.selectionExistsOverride = true;
    f.live.host.selectionExists = true;
    f.Reset()->click();
    EXPECT_EQ(f.Text(), QStringLiteral("1 0 2 0 0 50 0.1 0 1"));

    // A reset in the middle of a drag ends it: the release adds nothing.
    f.Press(QPointF(250, 170)); // the planar region's body
    ASSERT_TRUE(f.control->Dragging());
    f.Reset()->click();
    EXPECT_FALSE(f.control->Dragging());
    f.Forget();
    f.Move(QPointF(260, 190));
    f.Release(QPointF(260, 190));
    EXPECT_TRUE(f.edits.empty());
    EXPECT_EQ(f.undoSignals, 0);
}

TEST_F(RegionsControl, AClickActivatesAnInactiveRegionAndOnlyThenDragsIt)
{
    EditorFixture f;
    f.control->SetValueWithKey(kKey, QStringLiteral("2 1 1 -0.2 0 0.05 0.05 0 0.4 2 0.2 0 50 0.1 0 1"));
    f.Forget();
    // The radial region at (100, 150) is inactive: a click on its symbol
    // activates it, sends nothing, and starts the animation.
    f.Press(QPointF(102, 151));
    EXPECT_EQ(f.control->Regions().activeRegion, 0);
    EXPECT_FALSE(f.control->Dragging());
    EXPECT_TRUE(f.control->HasFadingRegion());
    EXPECT_EQ(f.control->AnimationTimeline()->state(), QTimeLine::Running);
    EXPECT_TRUE(f.control->hasFocus());
    f.Release(QPointF(102, 151));
    EXPECT_TRUE(f.edits.empty());
    EXPECT_EQ(f.undoSignals, 0);
    // The animation expands it and drops the collapsing one.
    ASSERT_TRUE(WaitFor([&] { return f.control->AnimationTimeline()->state() == QTimeLine::NotRunning; }));
    EXPECT_DOUBLE_EQ(f.control->AnimationProgress(), 1.0);
    f.view->viewport()->repaint();
    EXPECT_FALSE(f.control->HasFadingRegion());

    // A second press on its body drags it; the active index reaches the
    // parameter with that edit.
    f.Drag(QPointF(102, 151), QPointF(112, 151));
    EXPECT_EQ(f.edits.back().value.toString().left(4), QStringLiteral("2 0 "));
    EXPECT_NEAR(f.Centre(0).x(), 110.0, 1e-3);
    EXPECT_EQ(f.undoSignals, 1);

    // A press outside every region clears the panel's focus and goes on to
    // the view, which shows the original while the button is held.
    f.Press(QPointF(380, 20));
    EXPECT_FALSE(f.control->hasFocus());
    EXPECT_TRUE(f.scene.ShowOriginal());
    f.Release(QPointF(380, 20));
    EXPECT_FALSE(f.scene.ShowOriginal());
    EXPECT_EQ(f.undoSignals, 1);
}

// Drags of every handle kind: the region's numbers after the release, one
// undo step per drag, values on the way.
TEST_F(RegionsControl, EveryHandleKindDragsWithItsChange)
{
    struct Case
    {
        const char* name;
        QString start;
        QPointF from, to;
        Qt::KeyboardModifiers modifiers;
        int kind;
        double cx, cy, rx, ry, angle, feather; // expected, in diagonals and radians
    };
    const QString radial = kDefaultRegion;
    const QString planar = QStringLiteral("1 0 2 0 0 50 0.1 0 1");
    const double r45 = M_PI / 4;
    const Case cases[] = {
        {"radial body", radial, {230, 150}, {250, 170}, Qt::NoModifier, 2, 0.04, 0.04, 0.2, 0.2, 0, 0.4},
        {"radial body, Shift", radial, {230, 150}, {250, 153}, Qt::ShiftModifier, 2, 0.04, 0, 0.2, 0.2, 0, 0.4},
        // The outline follows the pointer, the feather line stays.
        {"radial outline", radial, {236, 198}, {248, 214}, Qt::NoModifier, 3, 0, 0, 0.22, 0.22, 0, 0.272727},
        {"radial feather", radial, {340, 150}, {360, 150}, Qt::NoModifier, 4, 0, 0, 0.22, 0.22, 0, 0.454545},
        {"radial handle +x", radial, {260, 150}, {300, 150}, Qt::NoModifier, 5, 0, 0, 0.333333, 0.2, 0, 0.4},
        {"radial handle -y turns", radial, {200, 90}, {236, 102}, Qt::NoModifier, 6, 0, 0, 0.2, 0.2,
         std::atan2(36.0, 48.0), 0.4},
        {"radial handle -x, Shift snaps", radial, {140, 150}, {120, 144}, Qt::ShiftModifier, 7, 0, 0, 0.267416,
         0.2, 0, 0.4},
        {"radial handle +y", radial, {200, 210}, {200, 240}, Qt::NoModifier, 8, 0, 0, 0.2, 0.3, 0, 0.4},
        {"planar body", planar, {250, 200}, {260, 180}, Qt::NoModifier, 2, 0.02, -0.04, 50, 0.1, 0, 1},
        {"planar centre handle, Shift", planar, {200, 150}, {230, 141}, Qt::ShiftModifier, 5, 0.06, 0, 50, 0.1, 0,
         1},
        {"planar outline turns", planar, {300, 150}, {280, 210}, Qt::NoModifier, 3, 0, 0, 50, 0.1,
         std::atan2(60.0, 80.0), 1},
        {"planar outline, Shift snaps", planar, {300, 150}, {280, 210}, Qt::ShiftModifier, 3, 0, 0, 50, 0.1, r45, 1},
        {"planar feather widens", planar, {300, 250}, {300, 300}, Qt::NoModifier, 4, 0, 0, 50, 0.15, 0, 1},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        EditorFixture f;
        f.control->SetValueWithKey(kKey, k.start);
        f.Forget();
        f.Press(k.from, k.modifiers);
        ASSERT_TRUE(f.control->Dragging());
        EXPECT_EQ(f.control->DragKind(), k.kind);
        f.Move((k.from + k.to) / 2, k.modifiers);
        f.Move(k.to, k.modifiers);
        ASSERT_EQ(f.edits.size(), 2u); // one value per move, no undo step yet
        EXPECT_EQ(f.undoSignals, 0);
        EXPECT_EQ(f.edits.back().value.toString(), f.Text());
        f.Release(k.to, k.modifiers);
        EXPECT_FALSE(f.control->Dragging());
        EXPECT_EQ(f.control->DragKind(), 0);
        EXPECT_EQ(f.edits.size(), 2u);
        EXPECT_EQ(f.undoSignals, 1);
        EXPECT_EQ(f.UndoStepCount(), 1);
        RadialRegion const& r = f.Region(0);
        EXPECT_NEAR(r.centerX, k.cx, 1e-4);
        EXPECT_NEAR(r.centerY, k.cy, 1e-4);
        EXPECT_NEAR(r.radiusX, k.rx, 1e-4);
        EXPECT_NEAR(r.radiusY, k.ry, 1e-4);
        // An ellipse turned by half a turn is the same ellipse.
        const double period = r.GetRegionType() == kRegionTypeRadial ? M_PI : 2 * M_PI;
        EXPECT_NEAR(std::remainder(double(r.angle) - k.angle, period), 0.0, 1e-3);
        EXPECT_NEAR(r.feather, k.feather, 1e-4);
        // The undo entry holds the finished edit.
        EXPECT_EQ(f.undo.back().GetParameter<QString>(kKey), f.Text());
    }
}

TEST_F(RegionsControl, EachEditIsOneUndoStepThatRestoresThroughTheDialog)
{
    EditorFixture f;
    f.Drag(QPointF(230, 150), QPointF(240, 150)); // a drag
    f.control->PlanarButton()->click();            // an add
    f.Key(QEvent::KeyPress, Qt::Key_Left);         // a nudge: no step of its own
    // A drag of the planar band's body, away from the radial region's symbol.
    const QPointF body = f.Centre(1) + QPointF(150, 50);
    f.Drag(body, body + QPointF(0, 20));
    f.Key(QEvent::KeyRelease, Qt::Key_Delete); // a delete
    f.Reset()->click();                        // a reset
    ASSERT_EQ(f.UndoStepCount(), 5);
    EXPECT_EQ(f.undoSignals, 5);
    // Going back through the list shows each state again without a value.
    const std::vector<FilterParametersMap> steps = f.undo;
    f.edits.clear();
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
        const QString text = steps[size_t(i)].GetParameter<QString>(kKey);
        f.control->SetValueWithKey(kKey, text);
        EXPECT_EQ(f.Text(), text) << i;
    }
    EXPECT_TRUE(f.edits.empty());
    // The first step holds the drag, the second the add.
    MultipleRegions second;
    second.SetValueWithText(steps[1].GetParameter<QString>(kKey));
    ASSERT_EQ(second.GetRegionCount(), 1);
    EXPECT_NEAR(dynamic_cast<RadialRegion&>(*second.GetRegion(0)).centerX, 0.02, 1e-5);
    MultipleRegions third;
    third.SetValueWithText(steps[2].GetParameter<QString>(kKey));
    EXPECT_EQ(third.GetRegionCount(), 2);
}

TEST_F(RegionsControl, ArrowKeysNudgeByScreenPixels)
{
    EditorFixture f;
    f.Zoom(2.0);
    const QPointF start = f.Centre(0);
    f.Key(QEvent::KeyPress, Qt::Key_Right);
    EXPECT_TRUE(f.lastKeyAccepted);
    EXPECT_NEAR(f.Centre(0).x() - start.x(), 0.5, 1e-4); // one screen pixel at 200 %
    f.Key(QEvent::KeyPress, Qt::Key_Down, true);          // auto-repeat: three
    EXPECT_NEAR(f.Centre(0).y() - start.y(), 1.5, 1e-4);
    f.Key(QEvent::KeyPress, Qt::Key_Left);
    f.Key(QEvent::KeyPress, Qt::Key_Up);
    EXPECT_NEAR(f.Centre(0).x(), start.x(), 1e-4);
    EXPECT_NEAR(f.Centre(0).y() - start.y(), 1.0, 1e-4);
    EXPECT_EQ(f.edits.size(), 4u);
    EXPECT_EQ(f.edits.back().value.toString(), f.Text());
    EXPECT_EQ(f.undoSignals, 0);

    // Hidden: consumed, nothing moves.
    f.control->SetVisible(false);
    EXPECT_FALSE(f.control->IsShownOverPreview());
    const QString before = f.Text();
    f.Key(QEvent::KeyPress, Qt::Key_Right);
    EXPECT_TRUE(f.lastKeyAccepted);
    EXPECT_EQ(f.Text(), before);
    EXPECT_EQ(f.edits.size(), 4u);
    f.control->SetVisible(true);

    // No active region: passed on.
    f.control->SetValueWithKey(kKey, QStringLiteral("0"));
    f.Key(QEvent::KeyPress, Qt::Key_Right);
    EXPECT_FALSE(f.lastKeyAccepted);
    // Keys the editor does not handle travel on too.
    f.Key(QEvent::KeyPress, Qt::Key_X);
    EXPECT_FALSE(f.lastKeyAccepted);
}

TEST_F(RegionsControl, HoldingMOrShowMaskShowsTheMask)
{
    EditorFixture f;
    f.Key(QEvent::KeyPress, Qt::Key_M);
    EXPECT_TRUE(f.lastKeyAccepted);
    ASSERT_EQ(f.edits.size(), 1u);
    EXPECT_EQ(f.edits[0].key, kModeKey);
    EXPECT_EQ(f.edits[0].value.toInt(), kMask);
    EXPECT_TRUE(f.control->ShowMaskButton()->isDown());
    EXPECT_TRUE(f.control->hasFocus());
    f.Key(QEvent::KeyPress, Qt::Key_M, true); // repeats do nothing
    EXPECT_EQ(f.edits.size(), 1u);
    f.Key(QEvent::KeyRelease, Qt::Key_M, true);
    EXPECT_EQ(f.edits.size(), 1u);
    f.Key(QEvent::KeyRelease, Qt::Key_M);
    ASSERT_EQ(f.edits.size(), 2u);
    EXPECT_EQ(f.edits[1].value.toInt(), kNormal);
    EXPECT_FALSE(f.control->ShowMaskButton()->isDown());

    // The button with the mouse: the same values, no undo step.
    QTest::mousePress(f.control->ShowMaskButton(), Qt::LeftButton);
    EXPECT_EQ(f.Parameters().GetParameter<int>(kModeKey), kMask);
    QTest::mouseRelease(f.control->ShowMaskButton(), Qt::LeftButton);
    EXPECT_EQ(f.Parameters().GetParameter<int>(kModeKey), kNormal);
    EXPECT_EQ(f.undoSignals, 0);
    EXPECT_EQ(f.actions, 0);
}

TEST_F(RegionsControl, AValueFromOutsideEndsARunningDrag)
{
    EditorFixture f;
    // Another key changes nothing.
    f.control->SetValueWithKey(VorlenKeys::VignetteRegions, QStringLiteral("0"));
    EXPECT_EQ(f.Text(), kDefaultRegion);

    f.Press(QPointF(230, 150));
    f.Move(QPointF(240, 150));
    ASSERT_TRUE(f.control->Dragging());
    // An undo arrives in the middle of the drag.
    const QString undone = QStringLiteral("1 0 1 -0.1 0 0.1 0.1 0 0.4");
    f.control->SetValueWithKey(kKey, undone);
    EXPECT_FALSE(f.control->Dragging());
    EXPECT_EQ(f.Text(), undone);
    f.Forget();
    f.Move(QPointF(260, 150));
    f.Release(QPointF(260, 150));
    EXPECT_TRUE(f.edits.empty());
    EXPECT_EQ(f.undoSignals, 0);
    EXPECT_EQ(f.Text(), undone);
}

TEST_F(RegionsControl, HoverGivesTheCursorAndTooltipOfEachHandle)
{
    EditorFixture f;
    // A small inactive radial region at (80, 150), the planar band active
    // through (250, 150), 100 pixels to each side.
    const QString planar = QStringLiteral("2 1 1 -0.24 0 0.05 0.05 0 0.4 2 0.1 0 50 0.1 0 1");
    const QString resize = QStringLiteral(":/cursors/directional_resize_16_cursor.png");
    const QString rotation = QStringLiteral(":/cursors/rotation_16_cursor.png");
    enum Turn { Upright, TowardPointer, AcrossBand };
    struct Case
    {
        const char* name;
        QString regions;
        QPointF at;
        int kind;
        int index;
        const char* tooltip;
        QString cursor;
        Turn turn;
    };
    const Case cases[] = {
        {"collapsed symbol", planar, {80, 150}, 1, 0, "Click to expand this collapsed region",
         QStringLiteral(":/cursors/expand_16_cursor.png"), Upright},
        {"radial body", kDefaultRegion, {230, 150}, 2, 0, "Click to drag this region",
         QStringLiteral(":/cursors/pan_16_cursor.png"), Upright},
        {"radial outline", kDefaultRegion, {236, 198}, 3, 0, "Drag to stretch or shrink the region", resize,
         TowardPointer},
        {"radial feather", kDefaultRegion, {340, 150}, 4, 0, "Drag to increase or decrease feathering", resize,
         TowardPointer},
        {"radial handle", kDefaultRegion, {200, 210}, 8, 0, "Drag to stretch and rotate this region",
         QStringLiteral(":/cursors/arrow_head_16_cursor.png"), Upright},
        {"planar outline", planar, {350, 150}, 3, 1, "Drag to rotate this region", rotation, TowardPointer},
        {"planar feather", planar, {350, 250}, 4, 1, "Drag to increase or decrease feathering", resize, AcrossBand},
        {"planar handle", planar, {250, 150}, 5, 1, "Click to drag this region",
         QStringLiteral(":/cursors/arrow_head_16_cursor.png"), Upright},
        {"nothing", kDefaultRegion, {390, 10}, 0, -1, "", QStringLiteral(":/cursors/arrow_16_cursor.png"), Upright},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        f.control->SetValueWithKey(kKey, k.regions);
        f.Hover(k.at);
        EXPECT_EQ(f.control->HoverKind(), k.kind);
        EXPECT_EQ(f.control->HoverIndex(), k.index);
        EXPECT_EQ(f.control->QGraphicsItem::toolTip(), QString::fromLatin1(k.tooltip));
        const QCursor cursor = f.control->QGraphicsItem::cursor();
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
        if (k.turn == Upright) {
            const QPixmap expected(k.cursor);
            ASSERT_FALSE(expected.isNull());
            EXPECT_EQ(cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                      expected.toImage().convertToFormat(QImage::Format_ARGB32));
        } else {
            SingleRegion const& region = *f.control->Regions().GetRegion(k.index);
            const float angle = k.turn == TowardPointer
                                    ? region.ComputeDirectionAtPoint(k.at, IntRect(0, 0, 400, 300))
                                    : dynamic_cast<RadialRegion const&>(region).angle + float(M_PI / 2);
            EXPECT_EQ(cursor.pixmap().cacheKey(), GenerateCursorByRotationAngle(k.cursor, angle).pixmap().cacheKey());
        }
        if (k.index >= 0) {
            EXPECT_EQ(f.control->Regions().GetRegion(k.index)->paintHighlightIdentifier, k.kind);
        }
    }
    // Hot spots: the arrow head at its tip, the symbol cursors centred.
    f.control->SetValueWithKey(kKey, kDefaultRegion);
    f.Hover(QPointF(200, 210));
    EXPECT_EQ(f.control->QGraphicsItem::cursor().hotSpot(), QPoint(0, 0));
    f.Hover(QPointF(230, 150));
    EXPECT_EQ(f.control->QGraphicsItem::cursor().hotSpot(), QPoint(8, 8));

    // While the space bar is held no region reacts: arrow, no tooltip, and
    // a press goes on to the view.
    BaseGraphicsApplication::Instance()->spaceKeyDown = true;
    f.Hover(QPointF(230, 150));
    EXPECT_EQ(f.control->HoverKind(), 0);
    EXPECT_TRUE(f.control->QGraphicsItem::toolTip().isEmpty());
    f.Press(QPointF(230, 150));
    EXPECT_FALSE(f.control->Dragging());
    EXPECT_TRUE(f.scene.ShowOriginal());
    f.Release(QPointF(230, 150));
    BaseGraphicsApplication::Instance()->spaceKeyDown = false;
}

TEST_F(RegionsControl, TurnedCursorsAreMadeOncePerAngleStep)
{
    const QString name = QStringLiteral(":/cursors/rotation_16_cursor.png");
    const QCursor a = GenerateCursorByRotationAngle(name, 0.5f);
    // Within one step: the same cursor; a step further: another one.
    const QCursor b = GenerateCursorByRotationAngle(name, 0.5f + 0.2f * float(M_PI) / 180.0f);
    const QCursor c = GenerateCursorByRotationAngle(name, 0.5f + 3.0f * float(M_PI) / 180.0f);
    EXPECT_EQ(a.pixmap().cacheKey(), b.pixmap().cacheKey());
    EXPECT_NE(a.pixmap().cacheKey(), c.pixmap().cacheKey());
    // A whole turn further is the same step.
    const QCursor d = GenerateCursorByRotationAngle(name, 0.5f + 2.0f * float(M_PI));
    EXPECT_EQ(a.pixmap().cacheKey(), d.pixmap().cacheKey());
    // Hot spot at the centre of the turned picture; a quarter turn keeps the size.
    const QCursor q = GenerateCursorByRotationAngle(name, float(M_PI) / 2);
    EXPECT_EQ(q.pixmap().size(), QSize(17, 17));
    EXPECT_EQ(q.hotSpot(), QPoint(8, 8));
    const QImage upright = QPixmap(name).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage quarter = q.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Clockwise on the screen: the picture's right end goes to the bottom.
    EXPECT_EQ(qAlpha(quarter.pixel(8, 16)) > 0, qAlpha(upright.pixel(16, 8)) > 0);
    EXPECT_EQ(qAlpha(quarter.pixel(8, 0)) > 0, qAlpha(upright.pixel(0, 8)) > 0);
    // Non-finite angles give the upright picture.
    EXPECT_EQ(GenerateCursorByRotationAngle(name, std::nanf("")).pixmap().size(), QSize(17, 17));
}

TEST_F(RegionsControl, AZoomNeverSetCountsAsOneAndPaintsNothing)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 400, 300));
    Preview scene(nullptr, &live.host);
    ASSERT_EQ(scene.ZoomFactor(), 0.0);
    QWidget box;
    auto* control = new InPreviewRegionsControl(kKey, nullptr, Qt::white, nullptr, kModeKey, kNormal, kMask);
    control->setParent(&box);
    scene.addItem(control);
    EXPECT_FLOAT_EQ(control->EffectiveZoom(), 1.0f);
    control->SetValueWithKey(kKey, kDefaultRegion);
    // The bounds: the layer, and the region's feather line (out to 340, 290)
    // and the layer's corner pixel with 40 pixels to spare.
    EXPECT_EQ(control->boundingRect(), QRectF(-40, -40, 440, 371));
    // A new region lands within 30 pixels, not 30000.
    control->RadialButtonClicked(false);
    const QPointF c = control->Regions().GetRegion(1)->GetRegionCenterInImageCoordinates(IntRect(0, 0, 400, 300));
    EXPECT_LE(std::fabs(c.x() - 200), 30.0 + 1e-3);
    EXPECT_LE(std::fabs(c.y() - 150), 30.0 + 1e-3);
    // Painting waits for the zoom.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    control->paint(&painter, nullptr, nullptr);
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 0));
    // Two owners: the scene goes first here and the box loses its child.
    scene.removeItem(control);
    delete control;
    EXPECT_TRUE(box.findChildren<InPreviewRegionsControl*>().isEmpty());
}

TEST_F(RegionsControl, FocusSetsTheOpacityAndEitherOwnerDeletesTheControl)
{
    EditorFixture f;
    QApplication::setActiveWindow(&f.window);
    f.control->clearFocus();
    EXPECT_DOUBLE_EQ(f.control->opacity(), 0.5);
    f.control->setFocus();
    ASSERT_TRUE(WaitFor([&] { return f.control->hasFocus(); }));
    EXPECT_DOUBLE_EQ(f.control->opacity(), 1.0);
    f.control->clearFocus();
    EXPECT_DOUBLE_EQ(f.control->opacity(), 0.5);

    // The box goes first: the item leaves the scene.
    ASSERT_EQ(f.scene.items().size(), 1);
    delete f.box;
    EXPECT_TRUE(f.scene.items().isEmpty());
    f.box = nullptr;
}

TEST_F(RegionsControl, TheSceneDeletesTheControlFromItsBox)
{
    LiveFilter live(RGB(), 1, IntRect(0, 0, 400, 300));
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    {
        Preview scene(nullptr, &live.host);
        auto* control = new InPreviewRegionsControl(kKey, nullptr, Qt::white, nullptr, kModeKey, kNormal, kMask);
        layout->addWidget(control);
        scene.addItem(control);
        EXPECT_EQ(box.findChildren<InPreviewRegionsControl*>().size(), 1);
    }
    EXPECT_TRUE(box.findChildren<InPreviewRegionsControl*>().isEmpty());
}
