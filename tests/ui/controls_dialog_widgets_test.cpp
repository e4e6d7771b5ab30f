// The dialog's small widgets: the about box's clickable label, the tool
// button that reports double-clicks, the toolbar's narrower combo boxes, and
// the in-preview control base being both a control and a graphics item.
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/controls/DialogWidgets.h"
#include "ui/controls/ParameterControl.h"

namespace {

// A click is a left press followed by a left release on the label. The release alone reports
// nothing, so the label has to remember the press.
TEST(AboutBoxLabelTest, LeftClickReportsAndOtherButtonsDoNot)
{
    AboutBoxLabel label;
    label.setText(QStringLiteral("Vorlen 2"));
    QSignalSpy clicked(&label, &AboutBoxLabel::clicked);
    QTest::mouseClick(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseRelease(&label, Qt::LeftButton); // no press before it
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&label, Qt::LeftButton);
    // Releasing another button neither reports nor forgets the left press, so the left release
    // that follows still counts as a click.
    QTest::mouseRelease(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseRelease(&label, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(CustomButtonTest, DoubleClickIsReportedOnceAndThenHandledAsAPress)
{
    CustomButton button;
    button.setCheckable(true);
    QSignalSpy doubled(&button, &CustomButton::doubleClicked);
    QSignalSpy pressed(&button, &QToolButton::pressed);
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 1);
    EXPECT_EQ(pressed.count(), 1); // the ordinary double-click handling presses it
    // The double-click left the button down, and this lets it go.
    QTest::mouseRelease(&button, Qt::LeftButton);
}

TEST(ToolBarStyleTest, CombosAreFifteenPixelsNarrowerAndNothingElseChanges)
{
    // Declared before the widgets because setStyle does not take ownership, so the style must
    // outlive them. The comparison widgets use its base style, which leaves the class's own
    // adjustment as the only difference.
    ToolBarStyle style;
    QComboBox native, narrow;
    for (QComboBox* c : {&native, &narrow})
        c->addItems({QStringLiteral("12.5%"), QStringLiteral("3200%")});
    narrow.setStyle(&style);
    native.setStyle(style.baseStyle());
    EXPECT_EQ(narrow.sizeHint().width(), native.sizeHint().width() - 15);
    EXPECT_EQ(narrow.sizeHint().height(), native.sizeHint().height());

    QPushButton a(QStringLiteral("OK")), b(QStringLiteral("OK"));
    a.setStyle(&style);
    b.setStyle(style.baseStyle());
    EXPECT_EQ(a.sizeHint(), b.sizeHint());
}

TEST(InPreviewParameterControlTest, IsAControlAndAGraphicsItem)
{
    // The smallest usable control of this kind: two methods for the control side and two for the
    // graphics item.
    class Marker : public InPreviewParameterControl
    {
    public:
        QVector<int> GetKeys() const override { return {1}; }
        void SetValueWithKey(int, QVariant) override {}
        QRectF boundingRect() const override { return QRectF(0, 0, 4, 4); }
        void paint(QPainter*, QStyleOptionGraphicsItem const*, QWidget*) override {}
    };
    auto* marker = new Marker;
    // The two base pointers may hold different addresses of the same object. Virtual calls work
    // through either one, and the dynamic_cast gets from the item back to the whole.
    ParameterControl* control = marker;
    QGraphicsItem* item = marker;
    EXPECT_EQ(control->GetKeys(), QVector<int>{1});
    EXPECT_EQ(item->boundingRect(), QRectF(0, 0, 4, 4));
    EXPECT_NE(dynamic_cast<InPreviewParameterControl*>(item), nullptr);
    delete marker;

    TabWidget page;
    // Despite its name, TabWidget is a scroll area.
    EXPECT_NE(qobject_cast<QScrollArea*>(&page), nullptr);
}

} // namespace
