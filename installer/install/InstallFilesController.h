#pragma once
// The install step: the install plan per kind of host, the copy engine that
// puts each item in place (with the user's rights first, administrator rights
// when they fail), Lightroom's preset and preference, and the result flags.
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "installer/hosts/HostModels.h"
#include "installer/install/PlugInFilesModel.h"
#include "installer/system/InstallerContext.h"
#include "installer/system/PrivilegedLauncher.h"
#include "installer/wizard/SetupStep.h"

class InstallFilesModel : public SetupStepModel {
public:
    explicit InstallFilesModel(InstallerLog* log = nullptr);
    QString MainLabelText() const override { return mainLabelText; }
    QString InformativeText() const override { return informativeText; }
    QString StepIndicatorLabelText() const override { return stepIndicatorLabelText; }
    void SetInformativeText(QString const& text) { informativeText = text; }
    void SetChosenHost(HostPtr const& host);
    HostPtr ChosenHost() const { return chosenHost; }

private:
    QString mainLabelText;
    QString stepIndicatorLabelText;
    QString informativeText;
    HostPtr chosenHost;
};

// A bundle's version, compared number by number ("2.1" is older than "10").
struct BundleVersion {
    std::vector<unsigned> parts;
    QString text;
    bool operator<(BundleVersion const& other) const;
    // Development builds carry a version whose digits read above 999000000;
    // such an installed build is always replaced.
    bool IsDevelopmentBuild() const;
};

class InstallFilesController : public SetupStepController {
public:
    explicit InstallFilesController(InstallerContext const& context);

    // Step protocol.
    bool EnableForward() const override { return !copyInProgress; }
    bool EnableBackward() const override { return !copyInProgress; }
    bool CanProceed(int) override { return !copyInProgress; }
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void DidProceed(int direction) override;

    bool SuccessfulInstall() const { return installComplete && !authDenied; }
    bool CopyInProgress() const { return copyInProgress; }
    bool InstallComplete() const { return installComplete; }
    bool AuthDenied() const { return authDenied; }
    bool FileOpErrorOccurred() const { return fileOpErrorOccurred; }
    void SetInstallComplete(bool value) { installComplete = value; }
    // What was not installed and why, for the final page (empty on success).
    QStringList const& FailureNotes() const { return failureNotes; }
    // Items put in place (copied, or already installed and not older).
    int ItemsInPlace() const { return itemsInPlace; }

    // The installation for the model's chosen host.
    void InstallFiles();
    void SetUIText(QString const& text);
    void SetInProgress(bool value);
    void SetModel(InstallFilesModel* m) { model = m; }

    void InstallPlugin();
    void InstallHelp();
    void InstallPdfManual();
    void InstallTranslations();
    void InstallSettings();
    void InstallCorvisk();
    void InstallStandAloneApps();
    void InstallPendrel();
    void InstallStandAloneAppsForLightroom();

    // The copy engine.
    void InstallSourceFiles(QStringList const& sources, QString const& folder, bool isBundle);
    void InstallSourceDirectories(QStringList const& sources, QString const& folder);
    void InstallSourceBundles(QStringList const& sources, QString const& folder);
    void EnsureDirExists(QString const& folder);
    bool SetAttributesRecursive(QString const& path);
    bool IsFileOkToInstallByBundleVersion(QString const& source, QString const& destination) const;
    bool IsFileOkToInstallByModificationTime(QString const& source, QString const& destination) const;
    std::optional<BundleVersion> VersionFromBundle(QString const& bundle) const;
    static BundleVersion ParseVersion(QString const& text);
    static bool IsFatalAuthCode(unsigned code) { return LaunchCode::IsFatal(code); }

    // Runs a tool with administrator rights; the text form returns its output
    // or nothing when the launch failed.
    LaunchResult AuthorizedLaunch(QString const& tool, QStringList const& arguments);
    std::optional<QString> StringByLaunching(QString const& tool, QStringList const& arguments);

    // A folder taken from the user: absolute, without "." or "..", and not
    // leading through a symbolic link into a place the user cannot write.
    // Returns the canonical form, or nothing with the reason.
    std::optional<QString> CheckedFolder(QString const& folder, QString* reason) const;

    // The file inside a bundle folder that holds its version.
    static constexpr const char* kBundleVersionFile = "Contents/BundleVersion";
    // Tools run with administrator rights.
    static constexpr const char* kMkdir = "/bin/mkdir";
    static constexpr const char* kChown = "/bin/chown";
    static constexpr const char* kRm = "/bin/rm";
    static constexpr const char* kCp = "/bin/cp";
    static constexpr const char* kChmod = "/bin/chmod";

    PlugInFilesModel const& Paths() const { return paths; }

private:
    void Log(QString const& line) const;
    void Announce(const char* property) const;
    void Note(QString const& text);
    QString OwnerAndGroup() const;
    unsigned ModeFor(QString const& path) const;
    bool GiveToUser(QString const& path);
    HostPtr Host() const;
    // The plug-in folders of the chosen host: (sources, destination folder).
    std::vector<std::pair<QStringList, QString>> PlugInPlan(bool pendrel) const;

    InstallerContext context;
    PlugInFilesModel paths;

    bool copyInProgress = false;
    bool installComplete = false;
    bool authDenied = false;
    bool fileOpErrorOccurred = false;
    InstallFilesModel* model = nullptr;
    SetupController* mainController = nullptr;
    QWidget* view = nullptr;

    QStringList failureNotes;
    int itemsInPlace = 0;
    QString customFolder32; // canonical forms of the custom host's folders
    QString customFolder64;
};
