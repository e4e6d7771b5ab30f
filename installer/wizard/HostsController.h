/*
 * Keeps the user's choices for the host step and answers the frame's questions about moving
 * through it. The step has two views: CurrentView() tells the frame which one is on show, and
 * WillBranch() with ProceedInBranch() let a move change the view while the step number stays the
 * same. CustomInstallView reads the flags and paths through the getters and writes the flags back
 * through the setters.
 */
#pragma once
// Step 1: the choice of an installed host from the list, or of a custom
// host whose plug-in folders the user picks in a second view of the step.
#include <QString>

#include "installer/hosts/HostModels.h"
#include "installer/system/InstallerContext.h"
#include "installer/wizard/SetupStep.h"

class CustomInstallView;
class UnknownHostModel;

class HostsController : public SetupStepController {
public:
    explicit HostsController(InstallerContext const& context);

    bool EnableForward() const override;
    bool EnableBackward() const override { return enableBackward; }
    // The frame asks this before a move to another step; this step never refuses, in either
    // direction.
    bool CanProceed(int) override { return true; }
    QWidget* CurrentView() const override { return currentView; }
    bool WillBranch(int direction) const override;
    void ProceedInBranch(int direction) override;
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void DidProceed(int direction) override;
    void ButtonPressed(QObject* sender) override;

    void BrowseButtonPressed();
    void BrowseButton64Pressed();
    void SetInstallPluginForCustomInstall(bool value);
    void SetInstallPlugin64ForCustomInstall(bool value);
    void SetInstallScriptsAndPanelsChosen(bool value);
    bool InstallPluginForCustomInstall() const { return installPluginForCustomInstall; }
    bool InstallPlugin64ForCustomInstall() const { return installPlugin64ForCustomInstall; }
    bool InstallScriptsAndPanelsChosen() const { return installScriptsAndPanelsChosen; }
    QString CustomPath() const;
    QString CustomPath64() const;
    // Folder chooser filter: folders only (links not followed), no bundles.
    bool PanelShouldShowFilename(QString const& path) const;

    // False while currentView is null, even if customView() is null as well, so two unset pointers
    // do not count as a match.
    bool ShowingCustomView() const { return currentView && currentView == customView(); }
    CustomInstallView* CustomView() const { return customInstallView; }
    HostsModel* Model() const { return model; }

private:
    QWidget* customView() const;
    UnknownHostModel* ChosenCustomHost() const;
    void Announce(const char* property) const;
    void Browse(bool is64);

    bool enableForward = true;
    bool enableBackward = true;
    HostsModel* model = nullptr;
    SetupController* mainController = nullptr;
    QWidget* view = nullptr;
    QWidget* currentView = nullptr;
    CustomInstallView* customInstallView = nullptr;
    bool installScriptsAndPanelsChosen = false;
    // The custom view takes its first state from these two values: the 32-bit box starts ticked,
    // the 64-bit box clear.
    bool installPluginForCustomInstall = true;
    bool installPlugin64ForCustomInstall = false;
    InstallerContext context;
};
