/*
 * Carries out the install for the chosen host when the wizard step is entered going forward.
 * InstallFiles clears the state of the last run, checks a custom host's folders and calls one
 * routine per kind of payload. These hand sources and a target folder to InstallSourceFiles, which
 * makes the folder, decides whether to replace, copies, and sets owner and mode. File work is
 * tried directly first, and the privileged launcher steps in when that fails. The routines report
 * through itemsInPlace, fileOpErrorOccurred, authDenied and failureNotes, which InstallFiles reads
 * at the end.
 */
#include "installer/install/InstallFilesController.h"

#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>

#include "installer/hosts/BundleUserDefaults.h"
#include "installer/system/FileOps.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/SetupController.h"

namespace {
QString Name(QString const& path)
{
    return QFileInfo(path).fileName();
}

QString ToolPath(const char* tool)
{
    return QString::fromLatin1(tool);
}
} // namespace

// ---------------------------------------------------------------------------

InstallFilesModel::InstallFilesModel(InstallerLog* log)
{
    mainLabelText = StringTable::Format(QStringLiteral("copy_files_title"), PlugInFilesModel::CompanyName());
    if (mainLabelText.isEmpty() && log)
        log->Write(QStringLiteral("can't create mainLabelText in InstallFilesModel init()"));
    stepIndicatorLabelText = StringTable::Text(QStringLiteral("copy_files_blue_dot"));
    informativeText = StringTable::Text(QStringLiteral("copy_files_text"));
}

// A Lightroom host or null leaves the informative text as it was; the chosen host is replaced in
// either case.
void InstallFilesModel::SetChosenHost(HostPtr const& host)
{
    chosenHost = host;
    if (!host)
        return;
    if (host->HostKind() == HostModel::Kind::Photoshop)
        informativeText = host->HostName();
    else if (host->HostKind() == HostModel::Kind::Custom)
        informativeText = host->PlugInPath();
}

// ---------------------------------------------------------------------------

bool BundleVersion::operator<(BundleVersion const& other) const
{
    // Missing parts count as 0, so 1.2 and 1.2.0 are equal and neither is less. Parts compare as
    // numbers, which puts 1.9 below 1.10.
    const size_t count = std::max(parts.size(), other.parts.size());
    for (size_t i = 0; i < count; ++i) {
        const unsigned a = i < parts.size() ? parts[i] : 0;
        const unsigned b = i < other.parts.size() ? other.parts[i] : 0;
        if (a != b)
            return a < b;
    }
    return false;
}

// The digits are joined without their dots: "999.000.001" reads as 999000001 and counts, "999.0.1"
// reads as 99901 and does not. A text that fails to convert is no development build.
bool BundleVersion::IsDevelopmentBuild() const
{
    QString digits = text;
    digits.remove(u'.');
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    return ok && value > 999000000ULL;
}

// "1.2.3" gives 1, 2 and 3; an empty text, "1..2" and "1.2b" give a single 0, even when earlier
// parts were already read. The trimmed text is kept either way, because IsDevelopmentBuild works
// on it.
BundleVersion InstallFilesController::ParseVersion(QString const& text)
{
    BundleVersion version;
    version.text = text.trimmed();
    for (QString const& part : version.text.split(u'.')) {
        bool ok = false;
        const unsigned value = part.toUInt(&ok);
        if (!ok || part.isEmpty()) {
            // A text that does not read as a version counts as 0.
            version.parts = {0};
            return version;
        }
        version.parts.push_back(value);
    }
    return version;
}

// ---------------------------------------------------------------------------

InstallFilesController::InstallFilesController(InstallerContext const& ctx)
    : context(ctx)
    , paths(ctx.env, *ctx.files)
{
}

void InstallFilesController::Log(QString const& line) const
{
    if (context.log)
        context.log->Write(line);
}

void InstallFilesController::Announce(const char* property) const
{
    if (mainController)
        mainController->Announce(property);
}

void InstallFilesController::Note(QString const& text)
{
    if (!text.isEmpty() && !failureNotes.contains(text))
        failureNotes.append(text);
}

HostPtr InstallFilesController::Host() const
{
    return model ? model->ChosenHost() : HostPtr();
}

// A model of another type leaves model null, so Host() is empty and the install ends with a note.
// After an install the wizard moves on by itself, whatever the outcome, and the result is
// announced before that move.
void InstallFilesController::DidEnter(SetupStepModel* m, QWidget* v, SetupController* main, int direction)
{
    model = dynamic_cast<InstallFilesModel*>(m);
    view = v;
    mainController = main;
    if (direction > 0) {
        InstallFiles();
        Announce("successfulInstall");
        if (mainController)
            mainController->NextView();
    }
}

void InstallFilesController::DidProceed(int direction)
{
    if (direction < 0)
        installComplete = false;
}

void InstallFilesController::SetInProgress(bool value)
{
    copyInProgress = value;
    Announce("enableForward");
    Announce("enableBackward");
    Announce("copyInProgress");
}

// This is called between the items of a running install, so event handlers can run while the copy
// is under way.
void InstallFilesController::SetUIText(QString const& text)
{
    if (model)
        model->SetInformativeText(text);
    Announce("informativeText");
    Announce("mainLabelText");
    // One pass of the event loop so that the window shows the text.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------------------
// The install plan

void InstallFilesController::InstallFiles()
{
    // The step can be entered again on the same controller, so the results of the last run go
    // first. The folder checks below also rely on failureNotes starting empty.
    authDenied = false;
    installComplete = false;
    fileOpErrorOccurred = false;
    failureNotes.clear();
    itemsInPlace = 0;
    customFolder32.clear();
    customFolder64.clear();

    const HostPtr host = Host();
    if (!host) {
        Note(StringTable::Text(QStringLiteral("no_host_chosen")));
        SetUIText(StringTable::Text(QStringLiteral("done")));
        return;
    }

    // A custom host's folders are checked before anything is copied.
    if (host->HostKind() == HostModel::Kind::Custom) {
        auto* custom = static_cast<UnknownHostModel*>(host.get());
        QString reason;
        if (custom->ShouldInstallPlugIns()) {
            const std::optional<QString> folder = CheckedFolder(custom->PlugInPath(), &reason);
            if (!folder)
                Note(reason);
            else
                customFolder32 = *folder;
        }
        if (custom->ShouldInstallPlugIns64()) {
            const std::optional<QString> folder = CheckedFolder(custom->PlugInPath64().value_or(QString()), &reason);
            if (!folder)
                Note(reason);
            else
                customFolder64 = *folder;
        }
        if (!custom->ShouldInstallPlugIns() && !custom->ShouldInstallPlugIns64())
            Note(StringTable::Text(QStringLiteral("nothing_chosen")));
        // One refused folder stops the whole run: with a good 32-bit folder and a bad 64-bit one,
        // neither is written to and installComplete stays false.
        if (!failureNotes.isEmpty()) {
            Log(failureNotes.join(u' '));
            SetUIText(StringTable::Text(QStringLiteral("done")));
            return;
        }
    }

    SetInProgress(true);
    const int before = itemsInPlace;
    bool principalMissing = false;
    // principalMissing tells whether the payload the host cannot do without is absent: the
    // stand-alone application for Lightroom, the plug-ins for the others.
    if (host->HostKind() == HostModel::Kind::Lightroom) {
        InstallPdfManual();
        InstallTranslations();
        InstallSettings();
        InstallCorvisk();
        principalMissing = paths.GetFullPathsOfStandAloneAppsInBundle().isEmpty();
        InstallStandAloneAppsForLightroom();
    } else {
        int plugIns = 0;
        for (auto const& [sources, folder] : PlugInPlan(false))
            plugIns += int(sources.size());
        principalMissing = plugIns == 0;
        InstallPlugin();
        if (!authDenied) {
            InstallHelp();
            InstallPdfManual();
            InstallTranslations();
            InstallSettings();
            InstallCorvisk();
            InstallStandAloneApps();
            InstallPendrel();
        }
    }
    if (principalMissing)
        Note(StringTable::Text(host->HostKind() == HostModel::Kind::Lightroom ? QStringLiteral("no_standalone_payload")
                                                                             : QStringLiteral("no_plugin_payload")));
    // Items kept because they are newer than the payload count as well, so a run that finds just
    // such items does not get this note.
    if (itemsInPlace == before)
        Note(StringTable::Text(QStringLiteral("nothing_installed")));
    // A run that put nothing in place, or not what the host needs, is no success.
    installComplete = !fileOpErrorOccurred && !principalMissing && itemsInPlace > before;
    if (authDenied && failureNotes.isEmpty())
        Note(StringTable::Text(QStringLiteral("rights_refused")));

    SetUIText(StringTable::Text(QStringLiteral("done")));
    SetInProgress(false);
}

// Pairs each set of sources with its target folder for the chosen host. InstallPlugin, InstallHelp
// and InstallPendrel all work from it, so they agree on the folders. No host and a Lightroom host
// give an empty plan. For a custom host, InstallFiles must have filled customFolder32 and
// customFolder64 first, since an empty one drops its pair.
std::vector<std::pair<QStringList, QString>> InstallFilesController::PlugInPlan(bool pendrel) const
{
    std::vector<std::pair<QStringList, QString>> plan;
    const HostPtr host = Host();
    if (!host)
        return plan;
    auto destination = [&](QString const& plugInFolder) {
        // Plug-ins go into the product folder itself, Pendrel into the folder above it: a product
        // folder /p/X gives /p.
        const QString product = paths.InstallationPathFromHostPlugInPath(plugInFolder);
        return pendrel ? QFileInfo(product).path() : product;
    };
    auto sources64 = [&] {
        return pendrel ? paths.GetFullPathOf64BitPendrelInBundle() : paths.GetFullPathsOf64BitPlugInsInBundle();
    };
    auto sources32 = [&] {
        return pendrel ? paths.GetFullPathOfPendrelInBundle() : paths.GetFullPathsOfPlugInsInBundle();
    };
    if (host->HostKind() == HostModel::Kind::Custom) {
        auto* custom = static_cast<UnknownHostModel*>(host.get());
        if (custom->ShouldInstallPlugIns64() && !customFolder64.isEmpty())
            plan.emplace_back(sources64(), destination(customFolder64));
        if (custom->ShouldInstallPlugIns() && !customFolder32.isEmpty())
            plan.emplace_back(sources32(), destination(customFolder32));
    } else if (host->HostKind() == HostModel::Kind::Photoshop) {
        auto* photoshop = static_cast<PhotoshopHostModel*>(host.get());
        plan.emplace_back(photoshop->HostIs64Bit() ? sources64() : sources32(), destination(host->PlugInPath()));
    }
    return plan;
}

void InstallFilesController::InstallPlugin()
{
    for (auto const& [sources, folder] : PlugInPlan(false))
        InstallSourceBundles(sources, folder);
}

void InstallFilesController::InstallPendrel()
{
    for (auto const& [sources, folder] : PlugInPlan(true))
        InstallSourceBundles(sources, folder);
}

void InstallFilesController::InstallHelp()
{
    // The one file errors.html stands for the whole help: without it nothing is copied and no
    // failure is noted.
    const QString help = paths.GetHelpDirInBundle();
    if (!context.files->Status(QDir(help).filePath(QStringLiteral("errors.html"))).exists)
        return;
    // The help goes beside every plug-in installed: the host's plug-in
    // folder, or each folder of a custom host that receives a plug-in.
    for (auto const& [sources, folder] : PlugInPlan(false))
        InstallSourceDirectories({help}, folder);
}

void InstallFilesController::InstallPdfManual()
{
    InstallSourceDirectories(paths.GetFullPathsOfManualInBundle(), paths.PdfManualInstallPath());
}

void InstallFilesController::InstallTranslations()
{
    InstallSourceDirectories(paths.GetFullPathsOfTranslationsInBundle(), paths.TranslationsInstallPath());
}

void InstallFilesController::InstallSettings()
{
    InstallSourceDirectories(paths.GetFullPathsOfSettingsFilterDirsInBundle(), paths.SettingsInstallPath());
}

void InstallFilesController::InstallCorvisk()
{
    // An empty list passed on would still make the target folder, so it is held back here.
    const QStringList sources = paths.GetFullPathOfCorviskInBundle();
    if (!sources.isEmpty())
        InstallSourceBundles(sources, paths.CorviskInstallPath());
}

void InstallFilesController::InstallStandAloneApps()
{
    InstallSourceBundles(paths.GetFullPathsOfStandAloneAppsInBundle(), paths.StandAloneAppsInstallPath());
}

// The application is installed first and then made known to Lightroom in two ways, by a preset
// file and by the external editor preference. A preset that cannot be written is logged and does
// not fail the run.
void InstallFilesController::InstallStandAloneAppsForLightroom()
{
    InstallStandAloneApps();
    const HostPtr host = Host();
    for (QString const& app : paths.GetFullPathsOfStandAloneAppsInBundle()) {
        const QString bundleName = Name(app);
        // The preset belongs to the user: written with the user's rights only;
        // a missing presets folder means Lightroom never made it, and none is
        // created.
        const QString preset = paths.LightroomPresetPath();
        if (!context.files->WriteFile(preset, paths.LightroomTemplateTextWithAppName(bundleName).toUtf8(), 0664))
            Log(context.files->LastError());

        // The second and third word are read by index below, so a shorter name, or no host, leaves
        // the preference alone.
        const QStringList words = host ? host->HostName().split(u' ') : QStringList();
        if (words.size() < 3)
            continue;
        const QString domain = QStringLiteral("com.adobe.%1%2").arg(words[1], words[2]);
        BundleUserDefaults lightroom(context.env.preferencesFolder, domain);
        const QString key = QStringLiteral("externalEditorFullPath");
        // An editor that is already set stays; the path is filled in when the key is absent.
        if (!lightroom.ObjectForKey(key)) {
            lightroom.SetObject(PlugInFilesModel::Join({paths.StandAloneAppsInstallPath(), bundleName}), key);
            lightroom.Synchronize();
        }
    }
}

// ---------------------------------------------------------------------------
// The copy engine

std::optional<QString> InstallFilesController::CheckedFolder(QString const& folder, QString* reason) const
{
    // The placeholder is looked for because arg() on a text without one prints a warning; such a
    // text is used as it is.
    auto refuse = [&](QString const& key) -> std::optional<QString> {
        if (reason) {
            const QString text = StringTable::Text(key);
            *reason = text.contains(QStringLiteral("%1")) ? text.arg(folder) : text;
        }
        return std::nullopt;
    };
    if (folder.trimmed().isEmpty())
        return refuse(QStringLiteral("empty_folder_refused"));
    if (!QDir::isAbsolutePath(folder))
        return refuse(QStringLiteral("relative_folder_refused"));
    // Dot components are refused here because cleanPath() below would fold them away: "/a/../b"
    // would silently become "/b".
    const QStringList components = folder.split(u'/', Qt::SkipEmptyParts);
    for (QString const& component : components)
        if (component == u"." || component == u"..")
            return refuse(QStringLiteral("dots_folder_refused"));
    // The deepest level that exists decides where the rest will be made.
    QString existing = QDir::cleanPath(folder);
    // With /opt/plug on disk and /opt/plug/new/x asked for, missing becomes new, x and existing
    // becomes /opt/plug. The result is the canonical form of /opt/plug followed by new/x.
    QStringList missing;
    while (!context.files->Status(existing).exists && existing != u"/") {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return refuse(QStringLiteral("link_folder_refused"));
    // A difference means that a link lies on the way. It is accepted when the user can write where
    // it leads, since later steps may use the privileged tools there.
    if (canonical != existing && !context.files->IsWritableByUser(canonical))
        return refuse(QStringLiteral("link_folder_refused"));
    return PlugInFilesModel::Join(QStringList{canonical} + missing);
}

void InstallFilesController::InstallSourceDirectories(QStringList const& sources, QString const& folder)
{
    InstallSourceFiles(sources, folder, false);
}

void InstallFilesController::InstallSourceBundles(QStringList const& sources, QString const& folder)
{
    InstallSourceFiles(sources, folder, true);
}

QString InstallFilesController::OwnerAndGroup() const
{
    return context.env.loginName + u':' + context.env.installGroup;
}

// One execute bit is enough: 0700 becomes 0755, while 0600 and 0664 become 0644. The bits are read
// from the item as it stands, so this has to run before its mode is changed.
unsigned InstallFilesController::ModeFor(QString const& path) const
{
    // Machine-wide code is not left writable to the group: folders and
    // programs 0755, other files 0644.
    const FileStatus status = context.files->Status(path);
    if (status.isDirectory || (status.mode & 0111))
        return 0755;
    return 0644;
}

// A failed item makes the result false but does not stop the walk: the recursive call stands
// before "&& ok", so it runs even after a failure. GiveToUser then repeats the work with the
// privileged tools.
bool InstallFilesController::SetAttributesRecursive(QString const& path)
{
    const QByteArray login = context.env.loginName.toLocal8Bit();
    const QByteArray groupName = context.env.installGroup.toLocal8Bit();
    // Both lookups return null for an unknown name and otherwise point to storage that a later
    // lookup may overwrite, so the ids are copied out before the walk.
    const passwd* pw = getpwnam(login.constData());
    const group* gr = getgrnam(groupName.constData());
    if (!pw || !gr) {
        Log(QStringLiteral("Unknown owner or group: ") + OwnerAndGroup());
        return false;
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = gr->gr_gid;
    std::function<bool(QString const&)> apply = [&](QString const& item) {
        const FileStatus status = context.files->Status(item);
        bool ok = context.files->SetOwnerAndMode(item, uid, gid, ModeFor(item));
        if (!ok)
            Log(context.files->LastError());
        // Depth first into real folders; links are never followed.
        if (status.isDirectory && !status.isLink)
            for (QString const& name : context.files->List(item))
                ok = apply(PlugInFilesModel::Join({item, name})) && ok;
        return ok;
    };
    return apply(path);
}

// Without a launcher the result is kUnavailable, which callers handle like another tool that did
// not succeed. Failures are logged here and judged by the callers.
LaunchResult InstallFilesController::AuthorizedLaunch(QString const& tool, QStringList const& arguments)
{
    LaunchResult result = context.launcher ? context.launcher->Run(tool, arguments, false)
                                           : LaunchResult{LaunchCode::kUnavailable, QString(), QString()};
    if (result.code != LaunchCode::kSucceeded)
        Log(QStringLiteral("%1 %2 ended with %3 %4").arg(tool, arguments.join(u' ')).arg(result.code).arg(result.message));
    return result;
}

std::optional<QString> InstallFilesController::StringByLaunching(QString const& tool, QStringList const& arguments)
{
    if (!context.launcher)
        return std::nullopt;
    LaunchResult result = context.launcher->Run(tool, arguments, true);
    if (result.code != LaunchCode::kSucceeded)
        return std::nullopt;
    return result.output;
}

bool InstallFilesController::GiveToUser(QString const& path)
{
    if (SetAttributesRecursive(path))
        return true;
    // With -h a link's own owner is changed instead of its target's, in keeping with the walk
    // above, which does not follow links.
    const LaunchResult owned = AuthorizedLaunch(ToolPath(kChown), {QStringLiteral("-R"), QStringLiteral("-h"),
                                                                   OwnerAndGroup(), QStringLiteral("--"), path});
    // The symbolic mode gives the same result as ModeFor: X grants execute to folders and to files
    // that already have an execute bit, hence 0755 or 0644.
    const LaunchResult moded = AuthorizedLaunch(ToolPath(kChmod), {QStringLiteral("-R"), QStringLiteral("u=rwX,go=rX"),
                                                                   QStringLiteral("--"), path});
    // Both tools have run before the verdict. A fatal code from either sets authDenied, at which
    // InstallSourceFiles stops; another failure just returns false.
    if (IsFatalAuthCode(unsigned(owned.code)) || IsFatalAuthCode(unsigned(moded.code))) {
        authDenied = true;
        Note(owned.message.isEmpty() ? moded.message : owned.message);
        return false;
    }
    return owned.code == 0 && moded.code == 0;
}

void InstallFilesController::EnsureDirExists(QString const& folder)
{
    FileOps& files = *context.files;
    if (files.IsFolderFollowingLinks(folder))
        return;
    // Every missing level, from the outermost, with the user's rights; the
    // first level the user cannot make is made, with all below it, by the
    // privileged tool.
    QStringList missing;
    // Walks upwards and prepends, so the outermost missing level comes first: for /a/b/c with /a
    // present the list is /a/b, /a/b/c.
    for (QString level = QDir::cleanPath(folder); !files.Status(level).exists && level != u"/";
         level = QFileInfo(level).path())
        missing.prepend(level);
    for (QString const& level : missing) {
        if (files.MakeFolder(level, 0755)) {
            SetAttributesRecursive(level);
            continue;
        }
        Log(files.LastError());
        // The full folder is passed, not level, so this one call makes the current level and those
        // below it, and the loop can end.
        const LaunchResult made = AuthorizedLaunch(
            ToolPath(kMkdir), {QStringLiteral("-m755"), QStringLiteral("-p"), QStringLiteral("--"), folder});
        if (IsFatalAuthCode(unsigned(made.code))) {
            authDenied = true;
            Note(made.message);
            return;
        }
        // With -p, mkdir applies -m755 to the last folder alone and leaves the levels between to
        // the umask. Starting at the outermost level made by the tool gives all of them their
        // owner and mode.
        GiveToUser(level);
        return;
    }
}

// Nothing means that there is no folder or no version file that opens. A file whose text is not a
// version gives 0 instead, the lowest version.
std::optional<BundleVersion> InstallFilesController::VersionFromBundle(QString const& bundle) const
{
    if (!context.files->IsFolderFollowingLinks(bundle))
        return std::nullopt;
    QFile file(PlugInFilesModel::Join({bundle, QString::fromLatin1(kBundleVersionFile)}));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readLine(256)).trimmed();
    return ParseVersion(text);
}

// An installed bundle without a version file is replaced; a source without one does not replace a
// bundle that has one. With 2.1 installed, 2.0 is refused while 2.1 and 2.2 are accepted. Over an
// installed development build such as 999.000.001 a lower version is accepted too.
bool InstallFilesController::IsFileOkToInstallByBundleVersion(QString const& source, QString const& destination) const
{
    if (!context.files->Status(destination).exists)
        return true;
    // A single-file program or plug-in carries no version record: its
    // modification time stands for its version.
    if (!context.files->IsFolderFollowingLinks(source) && !context.files->IsFolderFollowingLinks(destination))
        return IsFileOkToInstallByModificationTime(source, destination);
    const std::optional<BundleVersion> installed = VersionFromBundle(destination);
    if (!installed)
        return true;
    const std::optional<BundleVersion> offered = VersionFromBundle(source);
    if (!offered)
        return false;
    if (*offered < *installed)
        return installed->IsDevelopmentBuild();
    return true;
}

// Equal times allow the copy, so a repeat run renews unchanged items; an installed item that is
// strictly newer stays.
bool InstallFilesController::IsFileOkToInstallByModificationTime(QString const& source, QString const& destination) const
{
    const FileStatus installed = context.files->Status(destination);
    if (!installed.exists)
        return true;
    return !(context.files->Status(source).modifiedNs < installed.modifiedNs);
}

// Puts each source into the folder under its own name. A failed item is noted and the loop goes
// on, but refused rights end it at once. Because authDenied stays set for the rest of the run,
// later calls return before they copy anything.
void InstallFilesController::InstallSourceFiles(QStringList const& sources, QString const& folder, bool isBundle)
{
    FileOps& files = *context.files;
    QString reason;
    const std::optional<QString> checked = CheckedFolder(folder, &reason);
    if (!checked) {
        fileOpErrorOccurred = true;
        Note(reason);
        Log(reason);
        return;
    }
    EnsureDirExists(*checked);
    if (authDenied)
        return;
    // EnsureDirExists returns no result, so a failure other than refused rights shows up here, as
    // a folder that is still missing.
    if (!files.IsFolderFollowingLinks(*checked)) {
        fileOpErrorOccurred = true;
        Note(StringTable::Text(QStringLiteral("install_error_format_string")).arg(QString(), *checked));
        return;
    }

    for (QString const& source : sources) {
        const QString name = Name(source);
        const QString status = StringTable::Text(QStringLiteral("installing_file")) + name;
        Log(status);
        SetUIText(status);
        if (name.isEmpty() || name.startsWith(u'.'))
            continue; // hidden entries are never installed

        const QString destination = PlugInFilesModel::Join({*checked, name});
        const FileStatus there = files.Status(destination);
        if (there.isLink) {
            // Replacing a link would write wherever it points.
            fileOpErrorOccurred = true;
            const QString text = StringTable::Text(QStringLiteral("link_item_refused")).arg(destination);
            Note(text);
            Log(text);
            continue;
        }
        if (there.exists) {
            // Plug-ins and applications go by their version record; manuals, translations,
            // settings and help go by modification time.
            const bool replace = isBundle ? IsFileOkToInstallByBundleVersion(source, destination)
                                          : IsFileOkToInstallByModificationTime(source, destination);
            if (!replace) {
                ++itemsInPlace; // the installed item is newer: it stays
                continue;
            }
            Log(QStringLiteral("removing existing file..."));
            if (!files.RemoveItem(destination)) {
                Log(files.LastError());
                const LaunchResult removed =
                    AuthorizedLaunch(ToolPath(kRm), {QStringLiteral("-fR"), QStringLiteral("--"), destination});
                if (IsFatalAuthCode(unsigned(removed.code))) {
                    authDenied = true;
                    Note(removed.message);
                    return;
                }
            }
        }

        if (!files.CopyItem(source, destination)) {
            Log(files.LastError());
            if (!files.Status(destination).exists) {
                // With -T the destination is taken as the exact name and not as a folder to copy
                // into, and -P copies links as links. The timestamps are kept because later runs
                // compare modification times.
                const LaunchResult copied = AuthorizedLaunch(
                    ToolPath(kCp), {QStringLiteral("-R"), QStringLiteral("-P"), QStringLiteral("-T"),
                                    QStringLiteral("--preserve=timestamps"), QStringLiteral("--"), source, destination});
                if (IsFatalAuthCode(unsigned(copied.code))) {
                    authDenied = true;
                    Note(copied.message);
                    return;
                }
            }
        }
        if (!files.Status(destination).exists) {
            bool found = false;
            // Looks up to 32 times, 125 microseconds apart, so an item gets about 4 milliseconds
            // to show up before it counts as failed.
            for (int attempt = 0; attempt < 32 && !found; ++attempt) {
                found = files.Status(destination).exists;
                if (!found)
                    std::this_thread::sleep_for(std::chrono::microseconds(125));
            }
            if (found) {
                Log(QStringLiteral("Took a delay to verify file %1").arg(name));
            } else {
                fileOpErrorOccurred = true;
                Log(QStringLiteral("Could not install file: %1").arg(destination));
                const QString message = StringTable::Text(QStringLiteral("install_error_format_string")).arg(QString(), destination);
                Note(message);
                if (context.prompts) {
                    AlertRequest alert;
                    alert.style = AlertRequest::Warning;
                    alert.title = StringTable::Text(QStringLiteral("install_error_title"));
                    alert.message = message;
                    alert.buttons = {StringTable::Text(QStringLiteral("install_error_proceed"))};
                    context.prompts->Alert(mainController ? mainController->Window() : nullptr, alert);
                }
                continue;
            }
        }
        // The item counts once it is on disk. A failed change of owner or mode is logged without
        // setting fileOpErrorOccurred, and refused rights end the loop.
        ++itemsInPlace;
        if (!GiveToUser(destination)) {
            Log(QStringLiteral("Could not set the owner and mode of %1").arg(destination));
            if (authDenied)
                return;
        }
    }
}
