#pragma once
// The wizard's frame: owns the step models and controllers, moves between the
// four steps through one entry point, rewires the two navigation buttons per
// step and publishes the texts and states the window shows. Each change is
// announced with changed(<property name>).
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QFont>
#include <QObject>
#include <QString>

#include "installer/hosts/HostModels.h"
#include "installer/system/InstallerContext.h"

class QPushButton;
class QWidget;
class SetupStepController;
class SetupStepModel;
class StepIndicator;
class LicenseModel;
class LicenseController;
class InstallFilesModel;
class InstallFilesController;
class HostsController;
class FinalPageModel;
class FinalPageController;
class HostListView;
class CustomInstallView;

// The widgets the window gives the frame (the frame does not own them).
struct SetupOutlets {
    QWidget* mainWindow = nullptr;
    QWidget* dynamicView = nullptr;        // holds the shown step's view in a layout
    QWidget* stepIndicatorView = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* backwardButton = nullptr;
    QWidget* licenseView = nullptr;
    QWidget* hostsView = nullptr;
    QWidget* installFilesView = nullptr;
    QWidget* finalView = nullptr;
    HostListView* foundHostsController = nullptr; // the selection of step 1's host list
    // Builds the custom-folder view on first use; null when it cannot be made.
    std::function<CustomInstallView*()> loadCustomInstall;
};

class SetupController : public QObject {
    Q_OBJECT
public:
    explicit SetupController(InstallerContext const& context, QObject* parent = nullptr);
    ~SetupController() override;

    // Connects the window's widgets, registers the steps and shows step 0.
    void AwakeFromNib(SetupOutlets const& outlets);

    void SetCurrentStep(int step);
    void NextView();
    void PreviousView();
    void InitialView();
    int CurrentStep() const { return currentStep; }

    void SetChosenHost(HostPtr const& host);
    void HostChosen();
    void CustomHostAdded(HostPtr const& host);
    void SubViewButtonPress(QObject* sender);
    // The navigation buttons' actions as wired for the current step.
    void ForwardPressed();
    void BackwardPressed();

    QWidget* GetViewForStep(int step) const;
    SetupStepController* GetControllerForStep(int step) const;
    SetupStepModel* GetModelForStep(int step) const;
    StepIndicator* GetIndicatorForStep(int step) const;
    void AddStep(QWidget* view, SetupStepController* controller, SetupStepModel* model, int step);

    // Observable properties.
    QString WindowTitle() const;
    QString HideMenuText() const;
    QString QuitMenuText() const;
    QString AboutMenuText() const;
    QString CustomInstallButtonText() const;
    QFont MainLabelFont() const;
    QString MainLabelText() const;
    QString InformativeText() const;
    QString LicenseText() const; // HTML
    std::vector<HostPtr> FoundHosts() const;
    HostPtr ChosenHost() const;
    bool EnableForward() const;
    bool EnableBackward() const;
    bool CopyInProgress() const;
    bool SuccessfulInstall() const;
    QString GoForwardText() const { return goForwardText; }
    QString GoBackwardsText() const { return goBackwardsText; }

    void Announce(QByteArray const& property);
    QWidget* Window() const { return outlets.mainWindow; }
    SetupOutlets const& Outlets() const { return outlets; }
    InstallerContext const& Context() const { return context; }

    LicenseController& License() { return *licenseController; }
    HostsController& Hosts() { return *hostsController; }
    HostsModel& HostList() { return *hostsModel; }
    InstallFilesController& Install() { return *installFilesController; }
    InstallFilesModel& InstallModel() { return *installFilesModel; }

    // Swaps one view for another inside the old view's parent.
    static void ReplaceView(QWidget* shown, QWidget* replacement);

signals:
    void changed(QByteArray property);
    // "quit" on step 0 and "finish" on the final page.
    void applicationEndRequested();

private:
    enum class ButtonAction { Next, Previous, Initial, End };
    void RunAction(ButtonAction action);

    InstallerContext context;
    SetupOutlets outlets;
    int currentStep = 0;
    std::map<int, QWidget*> viewDict;
    std::map<int, SetupStepController*> controllerDict;
    std::map<int, SetupStepModel*> modelDict;
    std::map<int, std::unique_ptr<StepIndicator>> stepIndicatorViewDict;

    std::unique_ptr<LicenseModel> licenseModel;
    std::unique_ptr<LicenseController> licenseController;
    std::unique_ptr<InstallFilesModel> installFilesModel;
    std::unique_ptr<InstallFilesController> installFilesController;
    std::unique_ptr<HostsModel> hostsModel;
    std::unique_ptr<HostsController> hostsController;
    std::unique_ptr<FinalPageModel> finalModel;
    std::unique_ptr<FinalPageController> finalController;

    QString goForwardText;
    QString goBackwardsText;
    QString continue_string;
    QString quit_string;
    QString install_again;
    QString go_back;
    QString finish_string;
    ButtonAction forwardAction = ButtonAction::Next;
    ButtonAction backwardAction = ButtonAction::End;
};
