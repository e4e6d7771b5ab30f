/*
 * Runs the step that lists the found hosts and its second view, where the user picks folders for a
 * custom host. DidEnter connects the step to the main controller and decides which view shows;
 * WillBranch tells whether a move stays inside the step, and ProceedInBranch swaps the views. The
 * chosen paths live in the custom host model, the check box states here, and changes to either are
 * announced by property name. DidProceed copies the states into the host and saves the paths for a
 * later run.
 */
#include "installer/wizard/HostsController.h"

#include <QDir>

#include "installer/hosts/BundleUserDefaults.h"
#include "installer/system/FileOps.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardViews.h"

HostsController::HostsController(InstallerContext const& ctx)
    : context(ctx)
{
}

QWidget* HostsController::customView() const
{
    // Null until ProceedInBranch has first loaded the view.
    return customInstallView;
}

void HostsController::Announce(const char* property) const
{
    // Before DidEnter has set the main controller there is nobody to tell, and the change is kept
    // without notice.
    if (mainController)
        mainController->Announce(property);
}

UnknownHostModel* HostsController::ChosenCustomHost() const
{
    if (!mainController)
        return nullptr;
    const HostPtr host = mainController->ChosenHost();
    // The cast relies on the kind: a host that reports Custom must be an UnknownHostModel. The
    // plain pointer does not keep the host alive, so callers fetch it anew instead of storing it.
    return host && host->HostKind() == HostModel::Kind::Custom ? static_cast<UnknownHostModel*>(host.get()) : nullptr;
}

bool HostsController::EnableForward() const
{
    // On the list view only the stored flag counts; the checks below concern the custom view.
    if (!ShowingCustomView())
        return enableForward;
    const UnknownHostModel* custom = ChosenCustomHost();
    if (!custom)
        return false;
    // A selected plug-in needs a folder. With the first box ticked and its path empty, forward
    // stays off even if the 64-bit path is filled.
    if (installPluginForCustomInstall && custom->PlugInPath().isEmpty())
        return false;
    if (installPlugin64ForCustomInstall && custom->PlugInPath64().value_or(QString()).isEmpty())
        return false;
    // At least one thing must be chosen; scripts and panels alone are enough and need no path.
    if (!installPluginForCustomInstall && !installPlugin64ForCustomInstall && !installScriptsAndPanelsChosen)
        return false;
    return enableForward;
}

void HostsController::SetInstallPluginForCustomInstall(bool value)
{
    installPluginForCustomInstall = value;
    Announce("enableForward");
    // CustomPath depends on this flag as well as on the host, so its shown value changes too.
    Announce("customPath");
    Announce("installPluginForCustomInstall");
}

void HostsController::SetInstallPlugin64ForCustomInstall(bool value)
{
    installPlugin64ForCustomInstall = value;
    Announce("enableForward");
    Announce("installPlugin64ForCustomInstall");
    Announce("customPath64");
}

void HostsController::SetInstallScriptsAndPanelsChosen(bool value)
{
    installScriptsAndPanelsChosen = value;
    Announce("enableForward");
    Announce("installScriptsAndPanelsChosen");
}

QString HostsController::CustomPath() const
{
    const UnknownHostModel* custom = ChosenCustomHost();
    // An unticked box shows an empty path, but the host keeps its folder, which reappears when the
    // box is ticked again.
    return custom && installPluginForCustomInstall ? custom->PlugInPath() : QString();
}

QString HostsController::CustomPath64() const
{
    const UnknownHostModel* custom = ChosenCustomHost();
    return custom && installPlugin64ForCustomInstall ? custom->PlugInPath64().value_or(QString()) : QString();
}

bool HostsController::WillBranch(int direction) const
{
    if (!ChosenCustomHost())
        return false;
    // Forward branches from the list to the custom view, and back from the custom view to the
    // list. In the other two cases the move leaves the step.
    if (direction > 0)
        return !ShowingCustomView();
    if (direction < 0)
        return ShowingCustomView();
    return false;
}

void HostsController::ProceedInBranch(int)
{
    // The direction is ignored: the view now showing decides, so each successful call switches to
    // the other one.
    if (!ShowingCustomView()) {
        // The view is loaded on first need and then reused for later visits.
        if (!customInstallView && mainController && mainController->Outlets().loadCustomInstall)
            customInstallView = mainController->Outlets().loadCustomInstall();
        if (!customInstallView)
            return; // the view cannot be made: the list stays
        const UnknownHostModel* custom = ChosenCustomHost();
        // A 64-bit folder that is already known ticks its box before the view appears.
        if (custom && !custom->PlugInPath64().value_or(QString()).isEmpty())
            installPlugin64ForCustomInstall = true;
        SetupController::ReplaceView(currentView ? currentView : view, customInstallView);
        currentView = customInstallView;
    } else {
        SetupController::ReplaceView(customInstallView, view);
        currentView = view;
    }
    // The properties are announced after the swap, because EnableForward answers differently for
    // each view.
    Announce("customPath");
    Announce("customPath64");
    Announce("installPlugin64ForCustomInstall");
    Announce("enableForward");
}

void HostsController::ButtonPressed(QObject*)
{
    if (!mainController)
        return;
    std::optional<QString> remembered;
    {
        BundleUserDefaults defaults(context.env.preferencesFolder, QString::fromLatin1(HostsModel::kInstallerDomain));
        // This is the value DidProceed saved; it is empty when none was stored.
        remembered = defaults.ObjectForKey(QStringLiteral("customPath"));
    }
    HostPtr custom;
    // An existing custom host is chosen again with its present paths; the remembered path serves
    // only a newly made one.
    for (HostPtr const& host : mainController->FoundHosts())
        if (host->HostKind() == HostModel::Kind::Custom) {
            custom = host;
            break;
        }
    if (custom)
        mainController->SetChosenHost(custom);
    else
        mainController->CustomHostAdded(std::make_shared<UnknownHostModel>(remembered.value_or(QString())));
    Announce("chosenHost");
    Announce("enableForward");
    ProceedInBranch(1);
}

void HostsController::Browse(bool is64)
{
    UnknownHostModel* custom = ChosenCustomHost();
    if (!custom || !context.prompts)
        return;
    FolderRequest request;
    request.title = StringTable::Text(QStringLiteral("browse_path_title"));
    request.message = StringTable::Text(QStringLiteral("browse_path_msg"));
    request.prompt = StringTable::Text(QStringLiteral("browse_path_prompt"));
    const QString current = is64 ? custom->PlugInPath64().value_or(QString()) : custom->PlugInPath();
    // The chooser opens at the present folder, or at the user's home while no folder is set.
    request.startFolder = current.isEmpty() ? context.env.homeFolder : current;
    request.shouldShow = [this](QString const& path) { return PanelShouldShowFilename(path); };
    const QString chosen = context.prompts->ChooseFolder(mainController ? mainController->Window() : nullptr, request);
    // Cancelling gives the null text, and the host's path stays as it was.
    if (chosen.isNull())
        return;
    if (is64)
        custom->SetPlugInPath64(chosen);
    else
        custom->SetPlugInPath(chosen);
    Announce(is64 ? "customPath64" : "customPath");
    Announce("enableForward");
}

void HostsController::BrowseButtonPressed()
{
    Browse(false);
}

void HostsController::BrowseButton64Pressed()
{
    Browse(true);
}

bool HostsController::PanelShouldShowFilename(QString const& path) const
{
    const FileStatus status = context.files->Status(path);
    // Status does not follow links, so a link to a folder is hidden along with plain files and
    // missing items.
    if (!status.exists || status.isLink || !status.isDirectory)
        return false;
    // A folder with an item named "Contents" is treated as a bundle and hidden: "Foo.plugin"
    // holding "Foo.plugin/Contents" can't be chosen as a target.
    return !context.files->Status(QDir(path).filePath(QStringLiteral("Contents"))).exists;
}

void HostsController::DidEnter(SetupStepModel* m, QWidget* v, SetupController* main, int direction)
{
    // Set first, because WillBranch and the announcements below go through it.
    mainController = main;
    model = dynamic_cast<HostsModel*>(m);
    view = v;
    // Coming back from a later step reopens the custom view if it was showing when the user left.
    // This must be asked before currentView is reset below.
    bool showCustom = direction < 0 && WillBranch(direction);
    // With no host found the list would be empty, so a custom host is added with the home folder
    // for both paths and its view is shown straight away.
    if (mainController && mainController->FoundHosts().empty()) {
        auto custom = std::make_shared<UnknownHostModel>(context.env.homeFolder);
        custom->SetPlugInPath64(context.env.homeFolder);
        installPlugin64ForCustomInstall = false;
        mainController->CustomHostAdded(custom);
        Announce("customPath");
        Announce("customPath64");
        Announce("installPlugin64ForCustomInstall");
        showCustom = true;
    } else if (!showCustom) {
        // The step starts on its list, even if the custom view was current on the last visit.
        currentView = view;
    }
    if (showCustom) {
        if (customInstallView) {
            // The main controller shows the step's list view on entry, so that is the view to
            // replace.
            SetupController::ReplaceView(view, customInstallView);
            currentView = customInstallView;
        } else {
            // No custom view exists yet. The list is made current, and ProceedInBranch loads the
            // other view and swaps it in; if loading fails, the list stays.
            currentView = view;
            ProceedInBranch(1);
        }
    }
    const UnknownHostModel* custom = ChosenCustomHost();
    // Repeated here for the paths that did not pass through ProceedInBranch, such as a custom view
    // that was already loaded.
    if (custom && !custom->PlugInPath64().value_or(QString()).isEmpty()) {
        installPlugin64ForCustomInstall = true;
        Announce("installPlugin64ForCustomInstall");
        Announce("customPath64");
    }
}

void HostsController::DidProceed(int)
{
    UnknownHostModel* custom = ChosenCustomHost();
    // For any other kind of host there is nothing to hand over, and the saved paths stay
    // untouched.
    if (!custom)
        return;
    // Until this point the check box states live only in this controller; the host receives them
    // as the step is left.
    custom->SetShouldInstallPlugIns(installPluginForCustomInstall);
    custom->SetShouldInstallPlugIns64(installPlugin64ForCustomInstall);
    BundleUserDefaults defaults(context.env.preferencesFolder, QString::fromLatin1(HostsModel::kInstallerDomain));
    // Both paths are stored even when their box is unticked. ButtonPressed reads "customPath" back
    // for a new custom host.
    defaults.SetObject(custom->PlugInPath(), QStringLiteral("customPath"));
    defaults.SetObject(custom->PlugInPath64(), QStringLiteral("customPath64"));
    defaults.Synchronize();
}
