// The whole product dialog on the bundled sample photograph, as a user sees
// it: the "Vorlen" tab with the focus region over the rendered preview, and
// the "Vignette" tab. Grabbed once the preview's full-resolution pass is
// done and compared with the reference pictures kept beside this test.
// ctest runs it under Xvfb when Xvfb is installed; on a mismatch the new
// picture is written next to the build.
#include <memory>

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "support/FakeHostAdapter.h"
#include "support/ImageFileFixtures.h"
#include "support/ScreenshotReference.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/SliderControl.h"
#include "ui/dialog/VorlenDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/PreviewTile.h"
#include "ui/preview/TileRenderer.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

void Settle(QWidget* root, QStyle* style, QFont const& font)
{
    root->setStyle(style);
    root->setFont(font);
    root->setPalette(style->standardPalette());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setStyle(style);
        w->setFont(font);
    }
}

TEST(ProductDialogScreenshot, BothTabsOnThePhotograph)
{
    const ImageFileFixtures::JpegContents photo =
        ImageFileFixtures::ReadJpeg(QStringLiteral(VORLEN_SOURCE_DIR "/resources/samples/sample.jpg"));
    ASSERT_TRUE(photo.ok);
    FakeHostAdapter host(PixelOrganization::Make(ColorSpace_RGB, 3, false), 1, IntRect(0, 0, photo.width, photo.height));
    host.FillInput([&](int x, int y, int c) { return double(photo.At(x, y, c)); });
    host.documentName = QStringLiteral("sample.jpg");
    {
        // No messages check: nothing from the network changes the picture.
        QSettings settings;
        settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
        settings.setValue(QString::fromLatin1(MESSAGE_CHECK_FREQ_STR), 4);
    }

    InstallVorlenFilterFactory();
    InstallVorlenDialogFactory();
    IGeneralFilter* object = CreateGeneralFilter(&host, 0);
    ASSERT_NE(object, nullptr);
    // The style outlives the dialog, which uses it while it is destroyed.
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(style);
    {
        const boost::shared_ptr<QDialog> created = GeneralFilter::CreateFilterDialog(nullptr, 0);
        auto* dialog = qobject_cast<VorlenDialog*>(created.get());
        ASSERT_NE(dialog, nullptr);
        dialog->Init();

        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        Settle(dialog, style.get(), font);

        TileRenderer& renderer = dialog->PreviewScene()->Renderer();
        QSignalSpy done(&renderer, &TileRenderer::FullResCompleted);
        // The passes restart while the window settles: the preview is ready
        // once a full-resolution pass ended, none followed for a while and no
        // tile runs.
        const auto settled = [&] {
            if (!done.wait(30000))
                return false;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 60000) {
                if (done.wait(1500))
                    continue;
                if (!renderer.FullResTile().isRunning() && !renderer.LowResTile().isRunning())
                    return true;
            }
            return false;
        };
        dialog->resize(960, 680);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        dialog->TabWidgetOf()->setCurrentIndex(1);
        ASSERT_TRUE(settled());
        QTest::qWait(100);
        ScreenshotReference::ExpectMatchesReference(dialog->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                                    QStringLiteral("dialog_product_vorlen_screenshot"));

        // The vignette tab as a user sets a custom vignette: the shape
        // "Custom Region" (its editor over the preview) and a darker vignette.
        dialog->TabWidgetOf()->setCurrentIndex(2);
        auto* shape = qobject_cast<RadioGroupControl*>(dialog->Controls().value(VorlenKeys::VignetteShape));
        auto* amount = qobject_cast<IntSliderControl*>(dialog->Controls().value(VorlenKeys::VignetteColorIntensity));
        ASSERT_TRUE(shape && amount);
        done.clear();
        shape->Button(VorlenValues::VignetteCustomRegions)->click();
        amount->Slider()->setValue(-70);
        dialog->View()->setFocus();
        ASSERT_TRUE(settled());
        QTest::qWait(100);
        ScreenshotReference::ExpectMatchesReference(dialog->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                                    QStringLiteral("dialog_product_vignette_screenshot"));
        dialog->hide();
    }
    DeleteGeneralFilter(object);
    GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
    QSettings().clear();
}

} // namespace
