#pragma once
// The hosts the installer can install into: Photoshop and Photoshop Elements
// (found through their paths files), Lightroom (found as an application
// bundle) and the custom host (plug-in folders the user chooses), and the
// fixed list of host names probed when the wizard starts.
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "installer/system/InstallerEnvironment.h"
#include "installer/wizard/SetupStep.h"

class HostModel {
public:
    enum class Kind { Photoshop, Lightroom, Custom };
    virtual ~HostModel() = default;
    virtual Kind HostKind() const = 0;
    virtual QString HostName() const = 0;
    virtual bool HostIsInstalled() const = 0;
    virtual QString PlugInPath() const = 0;
    virtual std::optional<QString> PlugInPath64() const = 0;
};
using HostPtr = std::shared_ptr<HostModel>;

class PhotoshopHostModel : public HostModel {
public:
    // Probes the host's paths file "<name> Paths" in the preferences folder.
    PhotoshopHostModel(QString const& hostName, InstallerEnvironment const& env);
    // The same from the bytes of a paths file (no file: nullopt).
    PhotoshopHostModel(QString const& hostName, std::optional<QByteArray> const& pathsFile);

    Kind HostKind() const override { return Kind::Photoshop; }
    QString HostName() const override { return hostName; }
    bool HostIsInstalled() const override { return hostIsInstalled; }
    QString PlugInPath() const override { return plugInPath; }
    std::optional<QString> PlugInPath64() const override { return plugInPath; }
    QString AppPath() const { return appPath; }

    bool HostIsGreaterThanVersionCS(int version) const;
    bool HostIs64Bit() const;

    // Files larger than this are no paths files.
    static constexpr qint64 kMaxPathsFileSize = 1 << 20;

private:
    void ReadPathsFile(QByteArray const& bytes);

    QString appPath;
    QString plugInPath;
    QString hostName;
    bool hostIsInstalled = false;
};

class LightRoomHostModel : public HostModel {
public:
    LightRoomHostModel(QString const& hostName, InstallerEnvironment const& env);
    Kind HostKind() const override { return Kind::Lightroom; }
    QString HostName() const override { return host_name; }
    bool HostIsInstalled() const override { return hostIsInstalled; }
    QString PlugInPath() const override { return QString(); }
    std::optional<QString> PlugInPath64() const override { return QString(); }
    QString AppPath() const { return lightroom_app_path; }

private:
    bool hostIsInstalled = false;
    QString host_name;
    QString lightroom_app_path;
};

class UnknownHostModel : public HostModel {
public:
    explicit UnknownHostModel(QString const& plugInPath);
    Kind HostKind() const override { return Kind::Custom; }
    QString HostName() const override;
    bool HostIsInstalled() const override { return true; }
    QString PlugInPath() const override { return plugInPath; }
    std::optional<QString> PlugInPath64() const override { return plugInPath64; }
    void SetPlugInPath(QString const& path) { plugInPath = path; }
    void SetPlugInPath64(std::optional<QString> const& path) { plugInPath64 = path; }
    bool ShouldInstallPlugIns() const { return shouldInstallPlugIns; }
    bool ShouldInstallPlugIns64() const { return shouldInstallPlugIns64; }
    void SetShouldInstallPlugIns(bool value) { shouldInstallPlugIns = value; }
    void SetShouldInstallPlugIns64(bool value) { shouldInstallPlugIns64 = value; }

private:
    QString plugInPath;
    std::optional<QString> plugInPath64;
    bool shouldInstallPlugIns = true;
    bool shouldInstallPlugIns64 = false;
};

class HostsModel : public SetupStepModel {
public:
    explicit HostsModel(InstallerEnvironment const& env);
    QString MainLabelText() const override { return mainLabelText; }
    QString InformativeText() const override { return informativeText; }
    QString StepIndicatorLabelText() const override { return stepIndicatorLabelText; }

    // The host names probed, in the order in which found hosts are offered.
    static std::vector<QString> const& HostNames();
    static constexpr const char* kInstallerDomain = "com.morvane.installer";

    // The installed hosts of the list, in list order, computed anew each time.
    std::vector<HostPtr> FoundHosts() const;
    void AddHostAtRuntime(HostPtr const& host);
    std::vector<HostPtr> const& Hosts() const { return hostsArray; }

    QString mainLabelText;
    QString stepIndicatorLabelText;
    QString informativeText;
    QString customInstallBrowseButtonText;
    QString customInstallPathLabelText;
    QString customInstallPath64LabelText;
    QString customInstallButtonText;
    QString customInstallCheckBoxText;
    QString customInstallHostsExplanationText;

private:
    std::vector<HostPtr> hostsArray;
};
