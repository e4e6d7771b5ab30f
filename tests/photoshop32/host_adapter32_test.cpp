// The host adapter of the plug-in for 32-bit hosts inside one run's state:
// the display correction drawn by the host into our offscreen gives the
// pixels of the 64-bit form for the same input, reuses one offscreen while
// the size stays, reads the top row first and writes nothing when the host
// cannot draw; the colour picker activates no window afterwards.
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMetaObject>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/PluginVariant.h"
#include "photoshop32/PhotoshopFilterApplication32.h"
#include "photoshop32/PhotoshopHostAdapter32.h"
#include "support/PluginTestHost.h"
#include "vorlen/Vorlen.h"

// Each run's state makes the application object.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

PhotoshopFilterApplication* MakeApplication32(int& argc, char** argv)
{
    return new PhotoshopFilterApplication32(argc, argv);
}

PhotoshopHostAdapter* MakeAdapter32()
{
    return new PhotoshopHostAdapter32();
}

// One run's state over a test host, made as the dispatcher makes it, with
// the 32-bit forms or the 64-bit ones.
class AdapterRun32
{
public:
    explicit AdapterRun32(bool for32BitHosts) : saved(CurrentPluginVariant())
    {
        host = std::make_unique<PluginTestHost>();
        host->SetDocument(PluginTestHost::MakeDocument(8, 8, 8, 3, false, [](int, int, int) { return 10.0; }));
        host->currentPortPixels = &VorlenCurrentPortPixels;
        host->displayMap = [](uint8_t v) { return uint8_t(255 - v / 2); };
        if (for32BitHosts) {
            CurrentPluginVariant().makeApplication = &MakeApplication32;
            CurrentPluginVariant().makeAdapter = &MakeAdapter32;
        }
        InstallVorlenFilterFactory();
        gFilterRecord = &host->Record();
        MVPhotoshopUtil::Enable32BitCoordinates();
        gFilterGlobals = new FilterGlobals();
        gFilterGlobals->Init(0);
    }
    ~AdapterRun32()
    {
        delete gFilterGlobals;
        gFilterGlobals = nullptr;
        gFilterRecord = nullptr;
        CurrentPluginVariant() = saved;
        GeneralFilter::SetFilterFactory(nullptr);
        EXPECT_EQ(host->ForeignThreadCalls(), 0);
    }
    AdapterRun32(AdapterRun32 const&) = delete;
    AdapterRun32& operator=(AdapterRun32 const&) = delete;

    PhotoshopHostAdapter& Adapter() { return *gFilterGlobals->adapter; }
    PhotoshopHostAdapter32* Adapter32() { return dynamic_cast<PhotoshopHostAdapter32*>(gFilterGlobals->adapter); }

    std::unique_ptr<PluginTestHost> host;

private:
    PluginVariant saved;
};

// Runs f on another thread while this one delivers the adapter's calls.
void OnWorker(std::function<void()> const& f)
{
    QEventLoop loop;
    std::thread worker([&] {
        f();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// An image over (2, 4) of width x height whose samples all differ.
Image<unsigned char> MakeImage(PixelOrganization const& organization, int width, int height)
{
    Image<unsigned char> image(organization, IntRect(2, 4, 2 + width, 4 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < organization.channelsPerPixel; ++c)
                image.PixelAt(2 + x, 4 + y)[c] = uchar(17 * x + 41 * y + 83 * c + 5);
    return image;
}

// The correction of a fresh copy of image: the output buffer (4 bytes a
// pixel) when withOutput, else the image's corrected samples.
std::vector<uint8_t> Correct(PhotoshopHostAdapter& adapter, Image<unsigned char> const& source, bool withOutput,
                             bool fromWorker)
{
    Image<unsigned char> image(source.organization, source.Rect());
    for (int y = source.Rect().top; y < source.Rect().bottom; ++y)
        for (int x = source.Rect().left; x < source.Rect().right; ++x)
            for (int c = 0; c < source.organization.channelsPerPixel; ++c)
                image.PixelAt(x, y)[c] = source.PixelAt(x, y)[c];
    std::vector<uint8_t> output(withOutput ? size_t(image.Width()) * image.Height() * 4 : 0, 7);
    auto correct = [&] { adapter.ColorCorrect(&image, withOutput ? output.data() : nullptr); };
    if (fromWorker)
        OnWorker(correct);
    else
        correct();
    if (withOutput)
        return output;
    std::vector<uint8_t> samples;
    for (int y = image.Rect().top; y < image.Rect().bottom; ++y)
        for (int x = image.Rect().left; x < image.Rect().right; ++x)
            for (int c = 0; c < image.organization.channelsPerPixel; ++c)
                samples.push_back(image.PixelAt(x, y)[c]);
    return samples;
}

struct Case
{
    const char* name;
    PixelOrganization organization;
    int width, height;
    bool withOutput;
    bool fromWorker;
};

const std::vector<Case> kCases = {
    {"RGB in place, 5 x 3", PixelOrganization::Make(ColorSpace_RGB, 3, false), 5, 3, false, false},
    {"opacity last into ARGB, 5 x 3", PixelOrganization::Make(ColorSpace_RGB, 3, true), 5, 3, true, false},
    {"opacity first into ARGB, 4 x 2", PixelOrganization::Make(ColorSpace_RGB, 3, true, false), 4, 2, true, false},
    {"1 x 1 into ARGB", PixelOrganization::Make(ColorSpace_RGB, 3, true), 1, 1, true, false},
    {"from a worker, 7 x 6", PixelOrganization::Make(ColorSpace_RGB, 3, true), 7, 6, true, true},
};

TEST(HostAdapter32, TheCorrectionsPixelsAreThe64BitFormsPixels)
{
    std::vector<std::vector<uint8_t>> wide;
    {
        AdapterRun32 run(false);
        ASSERT_EQ(run.Adapter32(), nullptr);
        for (Case const& c : kCases)
            wide.push_back(Correct(run.Adapter(), MakeImage(c.organization, c.width, c.height), c.withOutput,
                                   c.fromWorker));
    }
    AdapterRun32 run(true);
    ASSERT_NE(run.Adapter32(), nullptr);
    ASSERT_NE(dynamic_cast<PhotoshopFilterApplication32*>(QCoreApplication::instance()), nullptr);
    for (size_t k = 0; k < kCases.size(); ++k) {
        Case const& c = kCases[k];
        SCOPED_TRACE(c.name);
        const Image<unsigned char> image = MakeImage(c.organization, c.width, c.height);
        const int calls = run.host->DisplayPixelsCalls();
        const std::vector<uint8_t> narrow = Correct(run.Adapter(), image, c.withOutput, c.fromWorker);
        EXPECT_EQ(run.host->DisplayPixelsCalls(), calls + 1);
        EXPECT_EQ(narrow, wide[k]);
        // What both answer: the host's colours of each pixel, top row first.
        // (The pixel map starts at a pixel's first sample, so a host draws an
        // image with opacity first from its first three samples: only the
        // comparison above holds for it.)
        const int opacity = c.organization.hasOpacity ? c.organization.OpacityIndex() : -1;
        if (opacity == 0)
            continue;
        size_t i = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                unsigned char const* p = image.PixelAt(2 + x, 4 + y);
                auto shown = [&](int channel) { return uint8_t(255 - p[channel] / 2); };
                if (c.withOutput) {
                    ASSERT_EQ(narrow[i + 0], shown(2)) << x << "," << y;
                    ASSERT_EQ(narrow[i + 1], shown(1)) << x << "," << y;
                    ASSERT_EQ(narrow[i + 2], shown(0)) << x << "," << y;
                    ASSERT_EQ(narrow[i + 3], p[opacity]) << x << "," << y;
                    i += 4;
                } else {
                    for (int channel = 0; channel < 3; ++channel)
                        ASSERT_EQ(narrow[i + channel], shown(channel)) << x << "," << y;
                    i += 3;
                }
            }
    }
}

TEST(HostAdapter32, OneOffscreenWhileTheSizeStays)
{
    AdapterRun32 run(true);
    PhotoshopHostAdapter32& adapter = *run.Adapter32();
    EXPECT_EQ(adapter.Offscreen(), nullptr);
    const PixelOrganization rgb = PixelOrganization::Make(ColorSpace_RGB, 3, false);
    Correct(adapter, MakeImage(rgb, 6, 4), false, false);
    OffscreenGraphicsWorld const* first = adapter.Offscreen();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(adapter.OffscreenBounds().bottom, 4);
    EXPECT_EQ(adapter.OffscreenBounds().right, 6);
    Correct(adapter, MakeImage(rgb, 6, 4), false, false);
    EXPECT_EQ(adapter.Offscreen(), first);
    for (auto [width, height] : {std::pair{7, 4}, std::pair{7, 5}}) {
        Correct(adapter, MakeImage(rgb, width, height), false, false);
        ASSERT_NE(adapter.Offscreen(), nullptr);
        EXPECT_EQ(adapter.OffscreenBounds().top, 0);
        EXPECT_EQ(adapter.OffscreenBounds().left, 0);
        EXPECT_EQ(adapter.OffscreenBounds().bottom, height);
        EXPECT_EQ(adapter.OffscreenBounds().right, width);
        EXPECT_EQ(adapter.Offscreen()->Width(), width);
    }
    // The host's drawing found the offscreen as the current port; it is
    // current no more.
    EXPECT_EQ(OffscreenGraphicsWorld::GetGWorld(), nullptr);
}

TEST(HostAdapter32, WhenTheHostCannotDrawNothingIsWritten)
{
    AdapterRun32 run(true);
    const PixelOrganization rgba = PixelOrganization::Make(ColorSpace_RGB, 3, true);
    // A first correction leaves its colours in the offscreen.
    Correct(run.Adapter(), MakeImage(rgba, 3, 2), true, false);
    run.host->FailDisplayPixels(true);
    EXPECT_EQ(Correct(run.Adapter(), MakeImage(rgba, 3, 2), true, false), std::vector<uint8_t>(3 * 2 * 4, 7));
    const Image<unsigned char> rgb = MakeImage(PixelOrganization::Make(ColorSpace_RGB, 3, false), 3, 2);
    std::vector<uint8_t> samples;
    for (int y = 4; y < 6; ++y)
        for (int x = 2; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                samples.push_back(rgb.PixelAt(x, y)[c]);
    EXPECT_EQ(Correct(run.Adapter(), rgb, false, false), samples);
    // Neither without a port for the host to draw into.
    run.host->FailDisplayPixels(false);
    run.host->currentPortPixels = nullptr;
    EXPECT_EQ(Correct(run.Adapter(), MakeImage(rgba, 3, 2), true, false), std::vector<uint8_t>(3 * 2 * 4, 7));
}

TEST(HostAdapter32, ThePickerActivatesNoWindowAfterwards)
{
    AdapterRun32 run(true);
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    QWidget picker;
    picker.show();
    picker.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    QWidget* const active = QApplication::activeWindow();
    ASSERT_NE(active, &dialog);
    for (OSErr error : {userCanceledErr, noErr}) {
        run.host->choice.error = error;
        ColorSpace space = ColorSpace_RGB;
        short components[4] = {1, 2, 3, 4};
        EXPECT_EQ(run.Adapter().PickColor(space, components), error == noErr ? 0 : 1);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), active) << error;
    }
    dialog.hide();
}

} // namespace
