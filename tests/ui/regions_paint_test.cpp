// The region editor's painting: the painter attributes from the editor
// colour, the pen and gradient helpers, and the pixels of the painted item
// at zooms 0.25, 1 and 4, where symbols, handles and the feather line's
// dashes keep their screen sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "support/PreviewFixture.h"
#include "ui/preview/Preview.h"
#include "ui/regions/InPreviewRegionsControl.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

using namespace PreviewTest;

namespace {

constexpr int kKey = VorlenKeys::BlurRegions;
const QRgb kBackground = qRgb(0, 0, 160);

// An editor in a preview scene over an 800 x 600 layer (diagonal 1000).
struct PaintFixture
{
    PaintFixture() : live((InstallVorlenFilterFactory(), RGB()), 1, IntRect(0, 0, 800, 600)), scene(nullptr, &live.host)
    {
        control = new InPreviewRegionsControl(kKey, nullptr, QColor(255, 255, 255), nullptr, 0, 0, 0);
        control->setParent(&box);
        scene.addItem(control);
        control->SetAnimationFrame(100);
    }

    // The item alone painted over a dark blue at zoom z, the scene point centre at
    // the middle of a w x h picture.
    QImage Paint(double z, QPointF centre, int w = 200, int h = 160)
    {
        scene.setZoomFactor(z);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(kBackground);
        QPainter painter(&image);
        painter.translate(w / 2.0, h / 2.0);
        painter.scale(z, z);
        painter.translate(-centre);
        QStyleOptionGraphicsItem option;
        control->paint(&painter, &option, nullptr);
        painter.end();
        return image;
    }

    LiveFilter live;
    Preview scene;
    QWidget box;
    InPreviewRegionsControl* control = nullptr;
};

// Painted: some channel differs from the background by more than threshold.
bool Lit(QRgb p, int threshold = 40)
{
    return std::max({std::abs(qRed(p) - qRed(kBackground)), std::abs(qGreen(p) - qGreen(kBackground)),
                     std::abs(qBlue(p) - qBlue(kBackground))}) > threshold;
}

// The width of the lit run through (x, y) along its row.
int LitWidthAt(QImage const& image, int x, int y)
{
    if (!Lit(image.pixel(x, y)))
        return 0;
    int left = x, right = x;
    while (left > 0 && Lit(image.pixel(left - 1, y)))
        --left;
    while (right + 1 < image.width() && Lit(image.pixel(right + 1, y)))
        ++right;
    return right - left + 1;
}

// Lengths of the lit and the dark runs along a row, without the first and
// last (cut) runs.
void Runs(QImage const& image, int y, std::vector<int>& lit, std::vector<int>& dark)
{
    std::vector<std::pair<bool, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        const bool on = Lit(image.pixel(x, y), 60);
        if (runs.empty() || runs.back().first != on)
            runs.push_back({on, 0});
        ++runs.back().second;
    }
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        (runs[i].first ? lit : dark).push_back(runs[i].second);
}

// The row where the horizontal line near y is brightest.
int BrightestRow(QImage const& image, int y)
{
    int best = y, bestSum = -1;
    for (int r = std::max(0, y - 3); r <= std::min(image.height() - 1, y + 3); ++r) {
        int sum = 0;
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, r));
        if (sum > bestSum) {
            bestSum = sum;
            best = r;
        }
    }
    return best;
}

} // namespace

TEST(RegionsPaint, AttributesFollowTheEditorColour)
{
    struct Case
    {
        QColor editor, dark, darkHalf, half;
    };
    const Case cases[] = {
        {QColor(255, 255, 255), QColor(204, 204, 204), QColor(102, 102, 102), QColor(127, 127, 127)},
        {QColor(180, 205, 255), QColor(144, 164, 204), QColor(72, 82, 102), QColor(90, 102, 127)},
    };
    InstallVorlenFilterFactory();
    LiveFilter live(RGB(), 1, IntRect(0, 0, 100, 100));
    for (Case const& k : cases) {
        QWidget box;
        auto* control = new InPreviewRegionsControl(kKey, nullptr, k.editor, nullptr, 0, 0, 0);
        control->setParent(&box);
        InPreviewRegionsControlPainterAttributes const& a = control->PainterAttributes();
        const QPen* pens[] = {&a.outlinePen,          &a.highlightedOutlinePen, &a.outlineShadowPen,
                              &a.highlightedOutlineShadowPen, &a.featherPen, &a.highlightedFeatherPen,
                              &a.featherShadowPen,    &a.highlightedFeatherShadowPen, &a.handlePen};
        for (const QPen* p : pens)
            EXPECT_TRUE(p->isCosmetic());
        EXPECT_EQ(a.outlinePen.color(), k.dark);
        EXPECT_EQ(a.outlinePen.widthF(), 1.0);
        EXPECT_EQ(a.highlightedOutlinePen.color(), k.editor);
        EXPECT_EQ(a.outlineShadowPen.color(), k.darkHalf);
        EXPECT_EQ(a.outlineShadowPen.widthF(), 2.0);
        EXPECT_EQ(a.highlightedOutlineShadowPen.color(), k.half);
        EXPECT_EQ(a.featherPen.dashPattern(), (QList<qreal>{10, 10}));
        EXPECT_EQ(a.featherPen.color(), k.dark);
        EXPECT_EQ(a.highlightedFeatherPen.color(), k.editor);
        EXPECT_EQ(a.featherShadowPen.dashPattern(), (QList<qreal>{5, 5}));
        EXPECT_EQ(a.featherShadowPen.widthF(), 2.0);
        EXPECT_EQ(a.featherShadowPen.color(), k.darkHalf);
        EXPECT_EQ(a.highlightedFeatherShadowPen.color(), k.half);
        EXPECT_EQ(a.handlePen.color(), QColor(0, 0, 0));
        EXPECT_EQ(a.handlePen.capStyle(), Qt::RoundCap);
        ASSERT_TRUE(a.handleBrush && a.highlightedHandleBrush);
        auto const* g = a.handleBrush->gradient();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->coordinateMode(), QGradient::ObjectBoundingMode);
        EXPECT_EQ(g->stops(), (QGradientStops{{0.0, k.dark}, {1.0, k.darkHalf}}));
        EXPECT_EQ(static_cast<QLinearGradient const*>(g)->finalStop(), QPointF(0, 1));
        EXPECT_EQ(a.highlightedHandleBrush->gradient()->stops(), (QGradientStops{{0.0, k.editor}, {1.0, k.half}}));
    }
}

TEST(RegionsPaint, PenAndGradientHelpers)
{
    // Dashes measured in scene units shrink with the zoom, never below 1;
    // a cosmetic pen's dashes are device pixels already and stay.
    QPen scenePen(Qt::white);
    scenePen.setWidthF(1.0);
    scenePen.setDashPattern({10, 10});
    EXPECT_EQ(AdjustPenToZoomLevel(scenePen, 4.0f).dashPattern(), (QList<qreal>{2.5, 2.5}));
    EXPECT_EQ(AdjustPenToZoomLevel(scenePen, 0.5f).dashPattern(), (QList<qreal>{20, 20}));
    EXPECT_EQ(AdjustPenToZoomLevel(scenePen, 20.0f).dashPattern(), (QList<qreal>{1, 1}));
    EXPECT_EQ(AdjustPenToZoomLevel(scenePen, 0.0f).dashPattern(), (QList<qreal>{10, 10}));
    EXPECT_EQ(AdjustPenToZoomLevel(scenePen, 4.0f).color(), QColor(Qt::white));
    QPen cosmetic = scenePen;
    cosmetic.setCosmetic(true);
    EXPECT_EQ(AdjustPenToZoomLevel(cosmetic, 4.0f).dashPattern(), (QList<qreal>{10, 10}));

    QLinearGradient g(0, 0, 0, 1);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, QColor(10, 20, 30));
    g.setColorAt(1, QColor(40, 50, 60, 128));
    const QGradient faded = ComputeBrushGradientWithAlpha(0.2f, &g);
    EXPECT_EQ(faded.type(), QGradient::LinearGradient);
    EXPECT_EQ(faded.coordinateMode(), QGradient::ObjectBoundingMode);
    ASSERT_EQ(faded.stops().size(), 2);
    EXPECT_EQ(faded.stops()[1].first, 1.0);
    EXPECT_EQ(faded.stops()[1].second.rgb(), QColor(40, 50, 60).rgb());
    EXPECT_NEAR(faded.stops()[0].second.alphaF(), 0.2, 0.005);
    EXPECT_NEAR(faded.stops()[1].second.alphaF(), 0.2, 0.005);
    EXPECT_EQ(g.stops()[1].second.alpha(), 128); // the original is untouched
}

TEST(RegionsPaint, SymbolsAndHandlesKeepTheirScreenSizeAtEveryZoom)
{
    PaintFixture f;
    // An active radial region at (400, 300) with inner radii of 210 pixels:
    // its handles lie 210 pixels around the centre, apart at these zooms; an
    // inactive radial symbol at (100, 300) and an inactive planar symbol at
    // (700, 300).
    f.control->SetValueWithKey(kKey, QStringLiteral("3 0 1 0 0 0.35 0.35 0 0.4 1 -0.3 0 0.1 0.1 0 0.4 "
                                                    "2 0.3 0 50 0.1 0 1"));
    int handleWidth = -1;
    for (double z : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE(z);
        // A handle: a circle of radius 5.5 with its 1-pixel rim.
        const QImage handle = f.Paint(z, QPointF(610, 300), 40, 40);
        const int w = LitWidthAt(handle, 20, 20);
        EXPECT_GE(w, 11);
        EXPECT_LE(w, 13);
        if (handleWidth < 0)
            handleWidth = w;
        EXPECT_LE(std::abs(w - handleWidth), 1);
        // The collapsed symbols: radius 7, a circle and a rounded square.
        const QImage radial = f.Paint(z, QPointF(100, 300), 40, 40);
        const QImage planar = f.Paint(z, QPointF(700, 300), 40, 40);
        EXPECT_GE(LitWidthAt(radial, 20, 20), 14);
        EXPECT_LE(LitWidthAt(radial, 20, 20), 16);
        EXPECT_GE(LitWidthAt(planar, 20, 20), 14);
        EXPECT_LE(LitWidthAt(planar, 20, 20), 16);
        // Near a corner of its box the circle is dark, the square is not.
        EXPECT_FALSE(Lit(radial.pixel(14, 14), 80));
        EXPECT_TRUE(Lit(planar.pixel(14, 14)));
    }
}

TEST(RegionsPaint, FeatherDashesKeepTheirScreenLengthAtEveryZoom)
{
    PaintFixture f;
    // The active planar band through the middle: its feather lines lie 200
    // pixels above and below the centre line.
    f.control->SetValueWithKey(kKey, QStringLiteral("1 0 2 0 0 50 0.1 0 1"));
    for (double z : {0.25, 1.0, 4.0}) {
        SCOPED_TRACE(z);
        const QImage image = f.Paint(z, QPointF(400, 100), 300, 40);
        std::vector<int> lit, dark;
        // The line over its shadow: 10 pixels on, 10 off (the shadow's square
        // ends reach a pixel further).
        Runs(image, BrightestRow(image, 20), lit, dark);
        ASSERT_GE(lit.size(), 5u);
        ASSERT_GE(dark.size(), 5u);
        for (int n : lit)
            EXPECT_NEAR(n, 10, 2);
        for (int n : dark)
            EXPECT_NEAR(n, 10, 2);
    }
}

TEST(RegionsPaint, HighlightsActivationAndCrowdedHandles)
{
    PaintFixture f;
    f.control->SetValueWithKey(kKey, QStringLiteral("2 0 1 0 0 0.2 0.2 0 0.4 1 -0.3 0 0.1 0.1 0 0.4"));
    // Hovering the inactive symbol lights it with the editor colour.
    const QImage plain = f.Paint(1.0, QPointF(100, 300), 40, 40);
    const_cast<SingleRegion&>(*f.control->Regions().GetRegion(1)).paintHighlightIdentifier = 1;
    const QImage lit = f.Paint(1.0, QPointF(100, 300), 40, 40);
    EXPECT_GT(qRed(lit.pixel(20, 16)), qRed(plain.pixel(20, 16)) + 20);

    // While the expansion runs, the active region is drawn at its progress:
    // at half way the feather line is at half its radius (140 of 280).
    f.control->SetAnimationFrame(50);
    const QImage half = f.Paint(1.0, QPointF(400, 300), 600, 40);
    EXPECT_TRUE(Lit(half.pixel(300 + 140, 20), 20) || Lit(half.pixel(300 + 139, 20), 20) ||
                Lit(half.pixel(300 + 141, 20), 20));
    EXPECT_FALSE(Lit(half.pixel(300 + 280, 20), 20));
    f.control->SetAnimationFrame(100);
    const QImage full = f.Paint(1.0, QPointF(400, 300), 600, 40);
    EXPECT_TRUE(Lit(full.pixel(300 + 279, 20), 20) || Lit(full.pixel(300 + 280, 20), 20) ||
                Lit(full.pixel(300 + 281, 20), 20));

    // Crowded handles (a small region) fade to 0.2; the pixels are inside a
    // handle, clear of the outline through its centre.
    f.control->SetValueWithKey(kKey, QStringLiteral("1 0 1 0 0 0.02 0.02 0 0.4"));
    const QImage crowded = f.Paint(1.0, QPointF(400 + 12, 300), 40, 40);
    f.control->SetValueWithKey(kKey, QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4"));
    const QImage apart = f.Paint(1.0, QPointF(400 + 120, 300), 40, 40);
    EXPECT_LT(qRed(crowded.pixel(17, 20)), qRed(apart.pixel(17, 20)) / 2);
    EXPECT_GT(qRed(crowded.pixel(17, 20)), 10);
}
