// A panel with one of each parameter control, grabbed and compared with the
// reference picture kept beside this test. ctest runs it under Xvfb when
// Xvfb is installed (offscreen otherwise). On a mismatch the new picture
// is written next to the build so that both can be opened side by side.
#include <cmath>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/ScreenshotReference.h"
#include "support/TestSupport.h"
#include "support/ControlHarness.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/KernelControl.h"
#include "ui/controls/SliderControl.h"
#include "vorlen/VorlenParameters.h"

namespace {

using namespace VorlenKeys;

// Every widget of the panel in one style and one font of a fixed pixel size,
// so the picture depends on neither the platform theme nor the screen's DPI.
void Settle(QWidget* root, QStyle* style, QFont const& font)
{
    root->setStyle(style);
    root->setFont(font);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setStyle(style);
        w->setFont(font);
    }
}

TEST(ControlsPanelScreenshot, MatchesTheReference)
{
    ControlHarness harness;
    ASSERT_TRUE(harness.Live());
    FilterParametersMap& p = harness.Parameters();
    p.SetParameter(Creamy, 10);
    p.SetParameter(ApertureCurvature, 0);
    p.SetParameter(ApertureRotation, 30);

    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);

    QWidget panel;
    panel.setAttribute(Qt::WA_DontShowOnScreen, false);
    panel.setPalette(style->standardPalette());
    panel.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* amount = new IntSliderControl(Amount, QStringLiteral("Amount"), QString(), 0, 100);
    auto* twist = new IntSliderControl(Twist, QStringLiteral("Twist"), QString(), -100, 100);
    auto* rotation = new RotationControl(ApertureRotation, QStringLiteral("Rotation"), QString());
    auto* shape = new KernelControl(ApertureShape, QString(), QString(), QSize(60, 60), rotation);
    auto* vignette = new RadioGroupControl(VignetteShape, QStringLiteral("Vignette Shape"), QString(), 1, 3);
    vignette->AddPair(VorlenValues::VignetteFollowsRegions, QStringLiteral("Follow Regions"));
    vignette->AddPair(VorlenValues::VignetteNatural, QStringLiteral("Natural"));
    vignette->AddPair(VorlenValues::VignetteCustomRegions, QStringLiteral("Custom Regions"));
    auto* invert = new CheckboxControl(InvertedSelection, QStringLiteral("Invert Selection"), QString());
    auto* colour = new ColorControl(VignetteColor, QStringLiteral("Color"), QString(), true);
    for (QWidget* w : {static_cast<QWidget*>(amount), static_cast<QWidget*>(twist), static_cast<QWidget*>(shape),
                       static_cast<QWidget*>(vignette), static_cast<QWidget*>(invert), static_cast<QWidget*>(colour)})
        layout->addWidget(w);

    amount->SetValueWithKey(Amount, 35);
    twist->SetValueWithKey(Twist, 0);
    rotation->SetValueWithKey(ApertureRotation, 30);
    shape->SetValueWithKey(ApertureShape, KernelControl::Blades6ID);
    vignette->SetValueWithKey(VignetteShape, VorlenValues::VignetteNatural);
    invert->SetValueWithKey(InvertedSelection, true);
    colour->SetValueWithKey(VignetteColor, QStringLiteral("RGB: 40 90 200 "));

    Settle(&panel, style.get(), font);
    panel.setFixedWidth(320);
    panel.setFixedHeight(panel.sizeHint().height());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    VorlenTest::LetTimersRun(); // the selector's delayed refresh
    // The number fields hold no focus and no blinking cursor in the picture.
    panel.setFocus();
    const QImage actual = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);

    ScreenshotReference::ExpectMatchesReference(actual, QStringLiteral("controls_panel_screenshot"));
}

} // namespace
