#pragma once
// Step 0: the end-user licence agreement, which the user must agree to once
// per run before going on.
#include "installer/system/InstallerContext.h"
#include "installer/wizard/SetupStep.h"

class LicenseModel : public SetupStepModel {
public:
    // Reads "license.txt" (UTF-8, Markdown-styled) from the resources folder.
    explicit LicenseModel(InstallerEnvironment const& env);
    QString LicenseText() const { return licenseText; }
    QString MainLabelText() const override { return mainLabelText; }
    QString InformativeText() const override { return informativeText; }
    QString StepIndicatorLabelText() const override { return stepIndicatorLabelText; }

private:
    QString licenseText; // null when the file cannot be read
    QString mainLabelText;
    QString stepIndicatorLabelText;
    QString informativeText;
};

class LicenseController : public SetupStepController {
public:
    explicit LicenseController(InstallerPrompts* prompts);
    bool EnableForward() const override { return enableForward; }
    bool EnableBackward() const override { return enableBackward; }
    bool CanProceed(int direction) override;
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void DidProceed(int direction) override;
    bool Agreed() const { return agreed; }

private:
    bool enableForward = true;
    bool enableBackward = true;
    SetupStepModel* model = nullptr;
    SetupController* mainController = nullptr;
    QWidget* view = nullptr;
    bool agreed = false;
    InstallerPrompts* prompts;
};

// Step 3: the final page, which shows the result of the installation.
class InstallFilesController;
class FinalPageModel : public SetupStepModel {
public:
    explicit FinalPageModel(InstallFilesController const& install);
    QString MainLabelText() const override;
    QString InformativeText() const override;
    QString StepIndicatorLabelText() const override;

private:
    InstallFilesController const& install;
};

class FinalPageController : public SetupStepController {
public:
    bool EnableForward() const override { return true; }
    bool EnableBackward() const override { return true; }
    bool CanProceed(int) override { return true; }
    void DidEnter(SetupStepModel*, QWidget*, SetupController*, int) override {}
    void DidProceed(int) override {}
};
