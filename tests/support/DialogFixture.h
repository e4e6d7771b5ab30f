#pragma once
// The filter window under test: a small filter with a number and a switch
// (its preview pipeline a list of scripted stages), a test dialog that puts a
// slider and a check box on one tab, a live filter object over a fake host,
// emptied settings folders and preferences, the messages check turned off,
// and a redraw clock the test winds by hand.
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QRect>
#include <QString>

#include "filter/base/FourCC.h"
#include "support/FakeHostAdapter.h"
#include "support/PreviewFixture.h"
#include "ui/dialog/FilterDialog.h"

class CheckboxControl;
class GeneralFilter;
class IntSliderControl;

namespace DialogTest {

constexpr int amountKey = FourCC("TDam"); // Int 0..100, default 50
constexpr int switchKey = FourCC("TDsw"); // Bool, default false

class DialogTestFilter : public PreviewTest::ScriptedFilter
{
public:
    DialogTestFilter(std::vector<PreviewTest::StageScript> scripts, bool inPreviewControls, int outputLayerSupport)
        : ScriptedFilter(std::move(scripts)), inPreview(inPreviewControls), layerSupport(outputLayerSupport)
    {
    }
    void RegisterParameterTypes() override;
    void InitializeParameters(FilterParameters& parameters) override;
    bool HasInPreviewControls() override { return inPreview; }
    int GetOutputLayerSupport() const override { return layerSupport; }
    QString GetPreviousUserSettingPath() override { return previousFolder; }

    // Where the earlier release's user settings are looked for.
    QString previousFolder;
    bool inPreview;
    int layerSupport;
};

// A product-like dialog: tab "Test" with the new-layer box, a group "Group"
// holding the amount slider, and the switch's check box on the page.
class TestDialog : public FilterDialog
{
    Q_OBJECT

public:
    explicit TestDialog(QWidget* parent = nullptr) : FilterDialog(parent) {}

    void InitParameterControls() override;
    void UpdateUIState(int key, QVariant value) override;
    void ManageinPreviewControlVisibility() override;

    IntSliderControl* slider = nullptr;
    CheckboxControl* box = nullptr;
    QWidget* page = nullptr;
    QList<int> uiStateKeys;
    int visibilityCalls = 0;
};

struct Options
{
    std::vector<PreviewTest::StageScript> stages{PreviewTest::StageScript{}};
    bool inPreviewControls = false;
    int outputLayerSupport = 1;
    QString previousFolder;
    // Whether the earlier release's settings count as imported already (the
    // import then does not run 200 ms after opening).
    bool imported = true;
};

class DialogFixture
{
public:
    explicit DialogFixture(Options options = Options());
    ~DialogFixture();
    DialogFixture(DialogFixture const&) = delete;
    DialogFixture& operator=(DialogFixture const&) = delete;

    // Builds the dialog (screens: one 1280 x 1024 unless set), winds the
    // redraw clock by hand, and runs Init().
    TestDialog& Open();
    // Destroys the dialog (as the framework does after the run).
    void Close();

    FilterParametersMap& Parameters() const;
    GeneralFilter& Object() const { return *object; }
    DialogTestFilter& TestFilter() const { return *filter; }

    // The redraw clock: now in ms, the timer's state and the starts asked for.
    qint64 now = 1000;
    bool timerActive = true;
    std::vector<int> timerStarts;
    void Advance(qint64 milliseconds) { now += milliseconds; }
    // One tick of the redraw timer after the time advanced by milliseconds.
    void Tick(qint64 milliseconds = 10);

    QList<QRect> screens{QRect(0, 0, 1280, 1024)};
    FakeHostAdapter host;
    std::unique_ptr<TestDialog> dialog;

    // Setting files of the test filter.
    static QString FactoryFolder();
    static QString UserFolder();
    static QString WriteSetting(QString const& folder, QString const& name, QString const& category, int amount,
                                bool on = false);
    // Lets the trees' deferred selections run.
    static void LetTreesSettle();

private:
    GeneralFilter* object = nullptr;
    DialogTestFilter* filter = nullptr;
};

} // namespace DialogTest
