// A setting chosen in the filter window's factory tree, timed until every
// control shows its values and the preview pass is asked for (the settings
// file read, the parameters replaced, pushed into the controls in key order,
// the redraw clock restarted, the title and the undo list updated), against
// one parse of the same setting file in the same run. Two settings that
// differ in every value are chosen in turn, on the product's filter with a
// dialog that carries a control for each of its number, switch, choice and
// shape parameters.
//
// "ratio" is the choice over the parse; "choose_ms" the choice alone (the
// target: under 30 ms).
#include <stdexcept>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include "bench/support/BenchHostAdapter.h"
#include "bench/support/BenchTiming.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/SettingsTreeWidget.h"
#include "filter/settings/XMLSettingReader.h"
#include "filter/settings/XMLSettingWriter.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ChoiceControls.h"
#include "ui/controls/KernelControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/dialog/FilterDialog.h"
#include "vorlen/Vorlen.h"
#include "vorlen/VorlenParameters.h"

namespace {

using BenchTiming::Clock;
using BenchTiming::Seconds;

struct Slider
{
    int key;
    int minimum, maximum;
};

Slider const kSliders[] = {
    {VorlenKeys::Amount, 0, 100},           {VorlenKeys::Zoom, 0, 100},
    {VorlenKeys::Twist, -100, 100},         {VorlenKeys::Creamy, -100, 100},
    {VorlenKeys::ApertureCurvature, -100, 100}, {VorlenKeys::HighlightThreshold, 0, 100},
    {VorlenKeys::HighlightBoost, 0, 100},   {VorlenKeys::GrainStrength, 0, 100},
    {VorlenKeys::GrainSize, 0, 100},        {VorlenKeys::VignetteColorIntensity, -100, 100},
    {VorlenKeys::VignetteDesaturation, 0, 100}, {VorlenKeys::VignetteSize, 0, 100},
    {VorlenKeys::VignetteRoundness, -100, 100}, {VorlenKeys::VignetteFeather, 0, 100},
};

// The product's parameters on two tabs, as the product dialog lays them out.
class BenchDialog : public FilterDialog
{
public:
    BenchDialog() : FilterDialog(nullptr) {}

    void InitParameterControls() override
    {
        QWidget* lens = AddStandardTabPage(QStringLiteral("Vorlen"));
        AddNewLayerControlsToStandardTabPage(lens);
        QGroupBox* group = AddStandardGroupBoxToStandardTabPage(QStringLiteral("Lens"), lens);
        auto* rotation = new RotationControl(VorlenKeys::ApertureRotation, QStringLiteral("Rotation"), QString());
        RegisterParameterControl(rotation);
        AddParameterControlToStandardGroupBox(
            new KernelControl(VorlenKeys::ApertureShape, QString(), QString(), QSize(60, 60), rotation), group);
        AddParameterControlToStandardGroupBox(
            new CheckboxControl(VorlenKeys::InvertedSelection, QStringLiteral("Invert Selection"), QString()), group);
        QWidget* vignette = AddStandardTabPage(QStringLiteral("Vignette"));
        auto* shape = new RadioGroupControl(VorlenKeys::VignetteShape, QStringLiteral("Shape"), QString(), 1, 3);
        shape->AddPair(VorlenValues::VignetteFollowsRegions, QStringLiteral("Vorlen Region"));
        shape->AddPair(VorlenValues::VignetteNatural, QStringLiteral("Natural"));
        shape->AddPair(VorlenValues::VignetteCustomRegions, QStringLiteral("Custom Region"));
        AddParameterControlToStandardTabPage(shape, vignette);
        QGroupBox* style = AddStandardGroupBoxToStandardTabPage(QStringLiteral("Style"), vignette);
        for (Slider const& s : kSliders) {
            auto* slider = new IntSliderControl(s.key, QStringLiteral("Slider"), QString(), s.minimum, s.maximum);
            sliders << slider;
            AddParameterControlToStandardGroupBox(slider, s.key >= VorlenKeys::VignetteColorIntensity ? style : group);
        }
    }

    QList<IntSliderControl*> sliders;
};

QString FactoryFolder()
{
    return BaseGraphicsApplication::Instance()->GetCommonApplicationDataPath() +
           QStringLiteral("/Morvane/Vorlen 2/Vorlen");
}

// A whole setting of the product: its defaults with every slider at value.
QString WriteSetting(QString const& name, int value, int shape, QString const& aperture)
{
    FilterParametersMap map;
    pGenFilter->filter->InitializeParameters(map);
    for (Slider const& s : kSliders)
        map.SetParameter(s.key, std::clamp(value, s.minimum, s.maximum));
    map.SetParameter(VorlenKeys::ApertureRotation, value);
    map.SetParameter(VorlenKeys::VignetteShape, shape);
    map.SetParameter(VorlenKeys::ApertureShape, aperture);
    map.SetParameter(VorlenKeys::InvertedSelection, value % 2 == 1);
    SettingsTreeWidget::UpdateSettingName(map, name, QString(), QStringLiteral("A benchmark setting."));
    const QString path = FactoryFolder() + QLatin1Char('/') + name + QStringLiteral(".f1s");
    if (!XMLSettingWriter().WriteSettingsToFile(path, map))
        throw std::runtime_error("cannot write a setting");
    return path;
}

void BM_ChooseSettingOverParse(benchmark::State& state)
{
    QDir().mkpath(FactoryFolder());
    BenchHostAdapter host(IntRect(0, 0, 640, 480), 1, true);
    InstallVorlenFilterFactory();
    IGeneralFilter* object = CreateGeneralFilter(&host, 0);
    if (!object) {
        state.SkipWithError("no filter object");
        return;
    }
    const QString paths[2] = {WriteSetting(QStringLiteral("Soft"), 21, VorlenValues::VignetteNatural,
                                           QStringLiteral("Internal&6 Blades")),
                              WriteSetting(QStringLiteral("Strong"), 77, VorlenValues::VignetteCustomRegions,
                                           QStringLiteral("Internal&Circle"))};
    {
        auto dialog = std::make_unique<BenchDialog>();
        // The clock by hand: no preview pass ever starts, a request is the
        // clock's restart.
        qint64 now = 0;
        int restarts = 0;
        FilterDialog::RedrawTiming timing;
        timing.now = [&] {
            ++restarts;
            return now;
        };
        timing.timerActive = [] { return true; };
        timing.startTimer = [](int) {};
        dialog->SetRedrawTiming(timing);
        dialog->Init();
        SettingsTreeWidget* tree = dialog->FactoryTree();
        QTreeWidgetItem* items[2] = {nullptr, nullptr};
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            if (SettingsTreeWidget::PathOfItem(item) == paths[0])
                items[0] = item;
            if (SettingsTreeWidget::PathOfItem(item) == paths[1])
                items[1] = item;
        }
        if (!items[0] || !items[1]) {
            state.SkipWithError("the settings are not listed");
        } else {
            double chooseTime = 0, parseTime = 0;
            int which = 0;
            bool checked = true;
            for (auto _ : state) {
                which = 1 - which;
                const int restartsBefore = restarts;
                const auto t0 = Clock::now();
                tree->setCurrentItem(items[which]);
                const double choose = Seconds(Clock::now() - t0);
                FilterParametersMap parsed;
                const auto t1 = Clock::now();
                XMLSettingReader().ReadSettingsFromFile(paths[which], parsed);
                const double parse = Seconds(Clock::now() - t1);
                benchmark::DoNotOptimize(parsed.map.size());
                // Every control shows the setting and the pass was asked for.
                const int expected = which == 0 ? 21 : 77;
                for (IntSliderControl* slider : dialog->sliders)
                    checked = checked &&
                              slider->findChild<QSlider*>()->value() ==
                                  std::clamp(expected, slider->Minimum(), slider->Maximum());
                checked = checked && restarts > restartsBefore;
                chooseTime += choose;
                parseTime += parse;
                state.SetIterationTime(choose);
            }
            if (!checked)
                state.SkipWithError("a control did not show the setting, or no pass was asked for");
            const double n = double(state.iterations());
            state.counters["choose_ms"] = chooseTime / n * 1000.0;
            state.counters["parse_ms"] = parseTime / n * 1000.0;
            state.counters["ratio"] = parseTime > 0 ? chooseTime / parseTime : 0.0;
        }
    }
    DeleteGeneralFilter(object);
    GeneralFilter::SetFilterFactory(nullptr);
}

BENCHMARK(BM_ChooseSettingOverParse)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Preferences and data folders of our own, away from the user's.
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("VORLEN2_COMMON_DATA", (root.path() + QStringLiteral("/common")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BaseGraphicsApplication app(argc, argv);
    // No request to the messages service.
    QSettings().setValue(QStringLiteral("%1/%2").arg(QLatin1String(KESTRIN_GROUP), QLatin1String(MESSAGE_CHECK_FREQ_STR)),
                         4);
    QSettings().setValue(QStringLiteral("FilterDialog/Vorlen/User Settings Imported"), true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
