// The image selector and the aperture-shape control: stepping through the
// list with its arrows, the quiet first selection, the delayed refresh of the
// shown id, the "Select Image" dialog, and the shapes' ids, names and
// thumbnails drawn by the engine's kernel code.
#include <cmath>
#include <cstring>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/ControlHarness.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/KernelControl.h"
#include "vorlen/VorlenParameters.h"

namespace {

constexpr int kKey = VorlenKeys::ApertureShape;

// Three colours as 3-channel images, counting how often each is drawn.
class SwatchSelector : public BaseImageSelector
{
public:
    // The size is that of the images drawn below, 8 by 6. The dialog test derives its icon and
    // grid sizes from it.
    SwatchSelector() : BaseImageSelector(kKey, QStringLiteral("Swatches"), QStringLiteral("Tip"), QSize(8, 6), nullptr) {}

    boost::shared_ptr<Image<unsigned char>> GetImage(QString id) override
    {
        // Lets a test tell a real redraw from a call that left the picture alone.
        ++drawn;
        auto image = boost::make_shared<Image<unsigned char>>(PixelOrganization::Make(ColorSpace_RGB, 3, false),
                                                              IntRect(0, 0, 8, 6));
        // An id that is not in the list gives -1, which matches none of the three channels, so the
        // image comes out black.
        const int i = int(ids.indexOf(id));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                unsigned char* p = image->PixelAt(x, y);
                p[0] = i == 0 ? 255 : 0;
                p[1] = i == 1 ? 255 : 0;
                p[2] = i == 2 ? 255 : 0;
            }
        return image;
    }
    QString GetImageFileName(QString) override { return {}; }
    bool ImportImage(ImagePair const&, ImagePair&) override { return true; }
    boost::shared_ptr<Image<unsigned char>> GetThumbnail(QString, QSize) override { return {}; }
    QString GetStorageFolderName() override { return {}; }
    QString GetImageName(QString id) override { return QStringLiteral("Name of ") + id; }
    QStringList GetFactoryImageIDs() override { return ids; }

    // The order matters: red is the one an empty value falls back to, and the arrows stop at red
    // and at blue.
    QStringList ids{QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    int drawn = 0;
};

// Asks for the picture at the button's own icon size and reads its centre, away from any border.
QColor IconCentre(QPushButton* button)
{
    const QImage picture = button->icon().pixmap(button->iconSize()).toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

class SelectorTest : public ::testing::Test
{
protected:
    ControlHarness harness;
};

TEST_F(SelectorTest, EmptyValueQuietlyTakesTheFirstImage)
{
    SwatchSelector selector;
    harness.Wire(&selector);
    // The map is emptied as well, so that finding "red" in it later proves the selector wrote it
    // there.
    harness.Parameters().SetParameter(kKey, QString());
    selector.SetValueWithKey(kKey, QString());
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("red"));
    EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), QStringLiteral("red"));
    EXPECT_EQ(selector.NameLabel()->text(), QStringLiteral("Name of red"));
    EXPECT_EQ(IconCentre(selector.ImageButton()), QColor(255, 0, 0));
    // The parameter was written straight in; the control showed nothing yet,
    // so there is nothing to report.
    EXPECT_TRUE(harness.edits.empty());
    EXPECT_EQ(harness.undoSignals, 0);
}

TEST_F(SelectorTest, ArrowsStepOnceEachAndStopAtTheEnds)
{
    SwatchSelector selector;
    harness.Wire(&selector);
    selector.SetValueWithKey(kKey, QStringLiteral("red"));
    // Drops what was recorded while setting up, so the counts below belong to the arrows alone.
    harness.Forget();
    EXPECT_FALSE(selector.PreviousButton()->isEnabled());
    EXPECT_TRUE(selector.NextButton()->isEnabled());
    // Called directly, because a disabled button ignores clicks. The method has to stop at the
    // first image by itself.
    selector.MoveToPrevious();
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("red"));

    selector.NextButton()->click();
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("green"));
    EXPECT_EQ(IconCentre(selector.ImageButton()), QColor(0, 255, 0));
    selector.NextButton()->click();
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("blue"));
    EXPECT_FALSE(selector.NextButton()->isEnabled());
    selector.MoveToNext();
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("blue"));
    selector.PreviousButton()->click();
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("green"));
    EXPECT_TRUE(selector.PreviousButton()->isEnabled());
    EXPECT_TRUE(selector.NextButton()->isEnabled());

    // Three clicks gave three edits. The two direct calls at the ends of the list changed nothing
    // and reported nothing.
    ASSERT_EQ(harness.edits.size(), 3u);
    EXPECT_EQ(harness.edits[0].value, QVariant(QStringLiteral("green")));
    EXPECT_EQ(harness.edits[1].value, QVariant(QStringLiteral("blue")));
    EXPECT_EQ(harness.edits[2].value, QVariant(QStringLiteral("green")));
    EXPECT_EQ(harness.undoSignals, 3);
    EXPECT_EQ(harness.UndoSteps(), 3);
    EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), QStringLiteral("green"));
}

TEST_F(SelectorTest, ShownIdRefreshesOnceTenMillisecondsLaterAndUnknownIdsAreIgnored)
{
    SwatchSelector selector;
    selector.SetValueWithKey(kKey, QStringLiteral("blue"));
    QSignalSpy changed(&selector, &ParameterControl::ValueChanged);
    QSignalSpy undo(&selector, &BaseImageSelector::AddUndoStep);
    // The first showing of "blue" has already drawn it, so only later drawings count.
    const int before = selector.drawn;
    // Showing the current id again draws nothing at once and only starts the timer. Five calls
    // share that one timer and so end in a single drawing.
    for (int i = 0; i < 5; ++i)
        selector.SetValueWithKey(kKey, QStringLiteral("blue"));
    EXPECT_EQ(selector.drawn, before);
    EXPECT_TRUE(selector.RefreshTimer().isActive());
    // Waits for the timer to stop and not for a fixed time. The limit of ten seconds is there for
    // slow machines and is not normally reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !selector.RefreshTimer().isActive(); }, 10000));
    EXPECT_EQ(selector.drawn, before + 1);
    EXPECT_FALSE(selector.RefreshTimer().isActive());

    // An unknown id leaves the selection alone; only an empty value falls back to the first image.
    // The next call has a known id but a foreign key, and is ignored too.
    selector.SetValueWithKey(kKey, QStringLiteral("purple"));
    selector.SetValueWithKey(FourCC("VLxx"), QStringLiteral("red"));
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("blue"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(SelectorTest, SelectImageDialogFollowsTheCurrentItemAndClosesOnDoubleClick)
{
    SwatchSelector selector;
    harness.Wire(&selector);
    selector.SetValueWithKey(kKey, QStringLiteral("red"));
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
    harness.Forget();

    // Set inside the timer's function once the dialog is found. Without it the test could pass
    // although no dialog ever opened.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        // Runs inside the dialog's own event loop. The click that opens the dialog returns only
        // after it has closed, so this work had to be queued before the click.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Image"));
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("Name of green"));
        EXPECT_EQ(list->item(2)->data(Qt::UserRole), QVariant(QStringLiteral("blue")));
        // The dialog opens on the image already selected, red in row 0, so the right arrow key
        // leads to green.
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->iconSize(), QSize(8, 6));
        // A cell is 20 wider and 30 taller than the 8 by 6 icon, which leaves room for the name:
        // 28 by 36.
        EXPECT_EQ(list->gridSize(), QSize(28, 36));
        EXPECT_EQ(list->minimumSize(), QSize(98, 147));
        EXPECT_TRUE(harness.edits.empty()); // filling the list selected nothing

        // Under load the list's own delayed layout may not have run yet.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // The arrow key and the item rectangles both depend on the items having been laid out, so
        // the layout is forced here.
        list->doItemsLayout();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Right);
        // The choice is applied as soon as the current item changes, while the dialog is still
        // open.
        EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), QStringLiteral("green"));
        EXPECT_TRUE(dialog->isVisible());
        QListWidgetItem* blue = list->item(2);
        // The rectangle is in viewport coordinates, which is why the double-click is sent to the
        // viewport and not to the list.
        const QPoint at = list->visualItemRect(blue).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        if (dialog->isVisible())
            dialog->reject(); // keeps the test from hanging on a failure
    });
    selector.ImageButton()->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(selector.CurrentID(), QStringLiteral("blue"));
    EXPECT_EQ(harness.Parameters().GetParameter<QString>(kKey), QStringLiteral("blue"));
    // One step for green by the key and one for blue by the double-click. Opening and closing the
    // dialog adds none.
    EXPECT_EQ(harness.UndoSteps(), 2);
}

TEST_F(SelectorTest, CaptionLineOnlyWithACaption)
{
    KernelControl plain(kKey, QString(), QStringLiteral("Tip"), QSize(60, 60));
    // The layout's first item is the image column. Without a caption the column begins with the
    // name label, so no empty line is left above it.
    auto* column = plain.layout()->itemAt(0)->layout();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->itemAt(0)->widget(), plain.NameLabel());
    // The button is fixed at 20 more than the image in both directions: 60 becomes 80.
    EXPECT_EQ(plain.ImageButton()->minimumSize(), QSize(80, 80));
    EXPECT_EQ(plain.ImageButton()->maximumSize(), QSize(80, 80));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Tip"));

    SwatchSelector captioned;
    auto* c2 = captioned.layout()->itemAt(0)->layout();
    auto* caption = qobject_cast<QLabel*>(c2->itemAt(0)->widget());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Swatches"));
    EXPECT_EQ(c2->itemAt(1)->widget(), captioned.NameLabel());

    // A companion goes to the right of the image column.
    auto* rotation = new RotationControl(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
    // Putting the companion in the layout makes it a child of the control, which then deletes it.
    KernelControl withCompanion(kKey, QString(), QString(), QSize(60, 60), rotation);
    EXPECT_EQ(withCompanion.layout()->itemAt(1)->widget(), rotation);
}

// The aperture shapes.
TEST_F(SelectorTest, ShapeIdsNamesAndFileNames)
{
    KernelControl shapes(kKey, QString(), QString(), QSize(60, 60));
    const QStringList ids = shapes.GetAllImageIDs();
    ASSERT_EQ(ids.size(), 11);
    EXPECT_EQ(ids.front(), QStringLiteral("Internal&Circle"));
    EXPECT_EQ(ids[1], QStringLiteral("Internal&Heart"));
    // Circle and heart take the first two places, so the shape with n blades is at index n - 1: 3
    // blades at 2, 11 blades at 10.
    for (int n = 3; n <= 11; ++n) {
        EXPECT_EQ(ids[n - 1], QStringLiteral("Internal&%1 Blades").arg(n));
        EXPECT_EQ(shapes.GetImageName(ids[n - 1]), QStringLiteral("%1 Blades").arg(n));
    }
    EXPECT_EQ(shapes.GetImageName(KernelControl::CircleID), QStringLiteral("Circle"));
    EXPECT_EQ(shapes.GetImageName(KernelControl::HeartsID), QStringLiteral("Heart"));
    // An id that is not in the list is its own name. It still counts as internal, since that test
    // looks only at the start of the id, and with regard to case.
    EXPECT_EQ(shapes.GetImageName(QStringLiteral("Internal&12 Blades")), QStringLiteral("Internal&12 Blades"));
    EXPECT_TRUE(KernelControl::IsInternalShape(QStringLiteral("Internal&12 Blades")));
    EXPECT_FALSE(KernelControl::IsInternalShape(QStringLiteral("internal&Circle")));

    // The file name is the part after a single "&". An id with no "&", with two of them, or with
    // nothing around it gives an empty name.
    EXPECT_EQ(shapes.GetImageFileName(QStringLiteral("Internal&Heart")), QStringLiteral("Heart"));
    EXPECT_EQ(shapes.GetImageFileName(QStringLiteral("Heart")), QString());
    EXPECT_EQ(shapes.GetImageFileName(QStringLiteral("Internal&Heart&More")), QString());
    EXPECT_EQ(shapes.GetImageFileName(QStringLiteral("&")), QString());
    EXPECT_EQ(shapes.GetStorageFolderName(), QStringLiteral("Kernel Shapes"));
    // Built-in shapes have no ready thumbnail, so the pointer is empty. Their pictures come from
    // GetImage.
    EXPECT_FALSE(shapes.GetThumbnail(ids[0], QSize(10, 10)));
    ImagePair a, b;
    EXPECT_TRUE(shapes.ImportImage(a, b));

    // Stepping goes through all eleven and stops at the last.
    ControlHarness& h = harness;
    h.Wire(&shapes);
    shapes.SetValueWithKey(kKey, KernelControl::CircleID);
    h.Forget();
    // Twelve moves from the first of eleven shapes: ten change the selection and the last two do
    // nothing, hence ten undo steps.
    for (int i = 0; i < 12; ++i)
        shapes.MoveToNext();
    EXPECT_EQ(shapes.CurrentID(), KernelControl::Blades11ID);
    EXPECT_EQ(h.UndoSteps(), 10);
}

// Radius of a thumbnail from its pixels: in each of the four directions from
// the centre, the outermost place where the brightness crosses half.
double MeasuredRadius(Image<unsigned char> const& image)
{
    const int cx = image.Width() / 2, cy = image.Height() / 2;
    auto value = [&](int x, int y) { return double(*image.PixelAt(x, y)); };
    const double half = 127.5;
    double sum = 0;
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto const& d : dirs) {
        // Counts the pixels between the centre and the edge in this direction. For a width of 60
        // the centre is 30, which gives 29 to the right and 30 to the left.
        int n = 0;
        while (true) {
            const int x = cx + d[0] * (n + 1), y = cy + d[1] * (n + 1);
            if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height())
                break;
            ++n;
        }
        int last = -1;
        // Searches from the edge inwards. A shape with a dimmed centre also crosses half
        // brightness near the middle, and a search from the centre could stop there instead of at
        // the rim.
        for (int k = n; k >= 0; --k)
            if (value(cx + d[0] * k, cy + d[1] * k) >= half) {
                last = k;
                break;
            }
        // No pixel reaches half, or the one at the very edge still does and has no neighbour to
        // interpolate with. The -1 is far from any expected radius, so the caller's check fails.
        if (last < 0 || last == n)
            return -1;
        const double a = value(cx + d[0] * last, cy + d[1] * last);
        const double b = value(cx + d[0] * (last + 1), cy + d[1] * (last + 1));
        // Places the crossing between two pixels. With 204 at distance 27 and 0 at 28 it gives 27
        // + 76.5 / 204 = 27.375. Since a is at least half and b is below it, the divisor is never
        // zero.
        sum += last + (a - half) / (a - b);
    }
    return sum / 4;
}

TEST_F(SelectorTest, CircleThumbnailRadiusFollowsCreamy)
{
    ASSERT_TRUE(harness.Live());
    KernelControl shapes(kKey, QString(), QString(), QSize(60, 60));
    struct Case
    {
        int creamy;
        double about;
    };
    // The expected values fit 28 * (1 - 0.003 * Creamy) for positive settings: 27.16 at 10 and
    // 19.6 at 100. A negative setting does not shrink the shape; it dims the centre instead.
    for (Case k : {Case{10, 27.16}, Case{100, 19.6}, Case{-50, 28.0}, Case{0, 28.0}}) {
        harness.Parameters().SetParameter(VorlenKeys::Creamy, k.creamy);
        // What the kernel code is set up with for this setting.
        KernelGenerator generator;
        // Gives the radius the kernel code is told to use. It is checked against the expected
        // number first, and then the drawn pixels are measured against it, so a failure shows
        // which of the two went wrong.
        KernelControl::InitializeKernelGeneratorForInternallyGeneratedKernels(
            KernelControl::CircleID, harness.Parameters(), KernelControl::ThumbnailRadius(QSize(60, 60), k.creamy),
            generator);
        EXPECT_NEAR(generator.maxRadius, k.about, 0.01) << k.creamy;

        const auto thumbnail = shapes.GetImage(KernelControl::CircleID);
        ASSERT_EQ(thumbnail->Width(), 60);
        ASSERT_EQ(thumbnail->Height(), 60);
        EXPECT_EQ(thumbnail->buffer.channels, 1);
        EXPECT_EQ(thumbnail->organization.colorSpace, ColorSpace_Gray);
        // Rows must take a multiple of four bytes, even though a pixel is a single byte.
        EXPECT_EQ(thumbnail->buffer.rowBytes % 4, 0);
        EXPECT_NEAR(MeasuredRadius(*thumbnail), generator.maxRadius, 0.5) << k.creamy;

        const int centre = *thumbnail->PixelAt(30, 30);
        if (k.creamy == -50) {
            EXPECT_NEAR(centre, 127, 1); // the dimmed centre: half the rim
            // 27 pixels above the centre is just inside the radius of 28, where the rim has full
            // brightness.
            EXPECT_EQ(*thumbnail->PixelAt(30, 30 - 27), 255);
        } else {
            EXPECT_EQ(centre, 255);
        }
    }
    // A wide soft rim at Creamy 100: still lit well beyond the half radius.
    harness.Parameters().SetParameter(VorlenKeys::Creamy, 100);
    const auto soft = shapes.GetImage(KernelControl::CircleID);
    // 26 pixels out is well past the half radius of 19.6, so the value must be below half
    // brightness but not yet dark.
    EXPECT_GT(*soft->PixelAt(30 + 26, 30), 20);
    EXPECT_LT(*soft->PixelAt(30 + 26, 30), 100);
}

TEST_F(SelectorTest, ThumbnailsOfOtherIdsAndOddParameters)
{
    KernelControl shapes(kKey, QString(), QString(), QSize(60, 60));
    // Without the "Internal&" prefix this is not a built-in shape. The result is a single black
    // pixel and not an empty pointer.
    const auto dot = shapes.GetImage(QStringLiteral("Circle"));
    EXPECT_EQ(dot->Width(), 1);
    EXPECT_EQ(dot->Height(), 1);
    EXPECT_EQ(*dot->Data(), 0);

    // An unknown internal id is drawn as the circle.
    const auto circle = shapes.GetImage(KernelControl::CircleID);
    const auto unknown = shapes.GetImage(QStringLiteral("Internal&12 Blades"));
    // Compared row by row over 60 bytes, one for each pixel, so any padding at the end of a row
    // stays out of it.
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(0, memcmp(circle->PixelAt(0, y), unknown->PixelAt(0, y), 60)) << y;

    // A Creamy that is not a number counts as 0; one out of range is drawn in range.
    harness.Parameters().SetParameter(VorlenKeys::Creamy, QStringLiteral("soft"));
    // The text "soft" gives the radius of Creamy 0, which is 28. Below, 5000 gives 19.6, the same
    // as 100.
    EXPECT_NEAR(MeasuredRadius(*shapes.GetImage(KernelControl::CircleID)), 28.0, 0.5);
    harness.Parameters().SetParameter(VorlenKeys::Creamy, 5000);
    EXPECT_NEAR(MeasuredRadius(*shapes.GetImage(KernelControl::CircleID)), 19.6, 0.5);

    // The heart and a bladed shape differ from the circle and are lit at the centre.
    harness.Parameters().SetParameter(VorlenKeys::Creamy, 10);
    for (QString const& id : {KernelControl::HeartsID, KernelControl::Blades5ID}) {
        const auto shape = shapes.GetImage(id);
        EXPECT_EQ(*shape->PixelAt(30, 30), 255);
        // Each unequal pixel adds one. Asking for more than 100 of the 3600 rules out shapes that
        // differ only by a few rim pixels.
        int differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                differing += *shape->PixelAt(x, y) != *circle->PixelAt(x, y);
        EXPECT_GT(differing, 100) << id.toStdString();
    }
}

} // namespace
