/*
 * Backs the installer's tests with scripted services and real files under a temporary folder.
 * TestRoot lays out the folders and hands its own files, launcher, log and prompts to the code
 * under test through Context(). The test scripts those members beforehand, then reads back the
 * alerts, calls and counts they recorded. File operations that no injected failure matches go
 * through to RealFileOps, so results can be checked on disk with Time, Mode and Read.
 */
#include "InstallerFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace InstallerTest {

namespace {
// Holds the one string that ProcessRoot and SetProcessRoot share. Being local to the function, it
// is constructed on first use, whatever the order of static initialisation.
QString& RootStore()
{
    static QString root;
    return root;
}

// The added slash keeps siblings apart: "/a/bc" is not inside "/a/b", while "/a/b/c" is. Only path
// is cleaned, so prefix must already be clean and without a trailing slash.
bool Inside(QString const& path, QString const& prefix)
{
    const QString clean = QDir::cleanPath(path);
    return clean == prefix || clean.startsWith(prefix + u'/');
}
} // namespace

QString ProcessRoot()
{
    return RootStore();
}

void SetProcessRoot(QString const& root)
{
    RootStore() = root;
}

bool MemoryLog::Contains(QString const& part) const
{
    for (QString const& line : lines)
        if (line.contains(part))
            return true;
    return false;
}

int ScriptedPrompts::Alert(QWidget*, AlertRequest const& request)
{
    // Recorded before the callback runs, so duringAlert finds this request at the back of alerts.
    // The answer is looked up afterwards, so the callback can still supply it.
    alerts.push_back(request);
    if (duringAlert)
        duringAlert();
    if (alertAnswers.empty())
        return 0;
    const int answer = alertAnswers.front();
    alertAnswers.erase(alertAnswers.begin());
    return answer;
}

QString ScriptedPrompts::ChooseFolder(QWidget*, FolderRequest const& request)
{
    folderRequests.push_back(request);
    if (folderAnswers.empty())
        return QString();
    const QString answer = folderAnswers.front();
    folderAnswers.erase(folderAnswers.begin());
    return answer;
}

LaunchResult ScriptedLauncher::Run(QString const& tool, QStringList const& arguments, bool readOutput)
{
    // Recorded before any early return, so CountOf also counts launches that were scripted or not
    // run.
    calls.push_back({tool, arguments});
    LaunchResult result;
    const auto scripted = scriptedCodes.find(tool);
    // A scripted code takes precedence over runTools: the tool isn't started and output keeps its
    // default.
    if (scripted != scriptedCodes.end()) {
        result.code = scripted->second;
        if (LaunchCode::IsFatal(unsigned(result.code)))
            result.message = QStringLiteral("scripted refusal");
        return result;
    }
    if (!runTools)
        return result;
    const SpawnResult spawned = SpawnAndWait(tool, arguments, readOutput);
    // Three outcomes are folded into one code: a tool that didn't start gives kSpawnFailed, an
    // exit status of -1 becomes 1, and any other status passes unchanged, so 3 stays 3.
    result.code = spawned.started ? (spawned.exitStatus == -1 ? 1 : spawned.exitStatus) : LaunchCode::kSpawnFailed;
    result.output = spawned.output;
    return result;
}

int ScriptedLauncher::CountOf(QString const& tool) const
{
    int count = 0;
    for (Call const& call : calls)
        count += call.tool == tool;
    return count;
}

bool FailingFileOps::ShouldFail(Op op, QString const& path)
{
    // Stops at the first match, so a path under two registered prefixes, such as "/a" and "/a/b",
    // counts as one failure.
    for (auto const& [failOp, prefix] : failures)
        if (failOp == op && Inside(path, prefix)) {
            ++failedCounts[op];
            lastError = QStringLiteral("injected failure: ") + path;
            return true;
        }
    return false;
}

int FailingFileOps::Failed(Op op) const
{
    const auto found = failedCounts.find(op);
    return found == failedCounts.end() ? 0 : found->second;
}

bool FailingFileOps::MakeFolder(QString const& path, unsigned mode)
{
    // The short circuit means an injected failure leaves the disk untouched; the other overrides
    // rely on it too.
    return !ShouldFail(MakeFolderOp, path) && RealFileOps::MakeFolder(path, mode);
}

bool FailingFileOps::RemoveItem(QString const& path)
{
    return !ShouldFail(RemoveOp, path) && RealFileOps::RemoveItem(path);
}

bool FailingFileOps::CopyItem(QString const& source, QString const& destination)
{
    // Matched against the destination, so a prefix covering only the source doesn't fail the copy.
    return !ShouldFail(CopyOp, destination) && RealFileOps::CopyItem(source, destination);
}

bool FailingFileOps::SetOwnerAndMode(QString const& path, uid_t owner, gid_t group, unsigned mode)
{
    return !ShouldFail(AttributesOp, path) && RealFileOps::SetOwnerAndMode(path, owner, group, mode);
}

bool FailingFileOps::WriteFile(QString const& path, QByteArray const& bytes, unsigned mode)
{
    return !ShouldFail(WriteOp, path) && RealFileOps::WriteFile(path, bytes, mode);
}

bool FailingFileOps::IsWritableByUser(QString const& folder) const
{
    for (QString const& path : unwritable)
        if (Inside(folder, path))
            return false;
    return RealFileOps::IsWritableByUser(folder);
}

TestRoot::TestRoot()
{
    // Symbolic links in the temporary path are resolved here and in Path(), so paths from both
    // compare equal as strings.
    const QString base = QDir(dir.path()).canonicalPath();
    env.systemRoot = base + QStringLiteral("/root");
    env.homeFolder = base + QStringLiteral("/home");
    env.preferencesFolder = env.homeFolder + QStringLiteral("/.config");
    env.userApplicationSupportFolder = env.homeFolder + QStringLiteral("/.local/share");
    env.localApplicationsFolder = env.systemRoot + QStringLiteral("/usr/local/bin");
    env.localApplicationSupportFolder = env.systemRoot + QStringLiteral("/usr/local/share");
    env.resourcesFolder = base + QStringLiteral("/installer/Resources");
    env.payloadFolder = base + QStringLiteral("/installer/SharedSupport");
    env.preferredLanguages = {QStringLiteral("en")};
    env.loginName = InstallerEnvironment::CurrentLogin();
    env.installGroup = InstallerEnvironment::PrimaryGroupOf(env.loginName);
    // mkpath also makes the parents, which is how homeFolder comes to exist. The two usr/local
    // folders are not made here.
    for (QString const& folder : {env.systemRoot, env.preferencesFolder, env.userApplicationSupportFolder,
                                  env.resourcesFolder, env.payloadFolder})
        QDir().mkpath(folder);
}

QString TestRoot::Path(QString const& relative) const
{
    const QString base = QDir(dir.path()).canonicalPath();
    return relative.isEmpty() ? base : base + u'/' + relative;
}

InstallerContext TestRoot::Context()
{
    // The context points at this object's members, so the TestRoot must outlive it.
    InstallerContext context;
    context.env = env;
    context.files = &files;
    context.launcher = &launcher;
    context.log = &log;
    context.prompts = &prompts;
    return context;
}

void TestRoot::SetTime(QString const& path, QDateTime const& time)
{
    // Sets access and modification time in whole seconds, on a symbolic link itself rather than
    // its target.
    const timespec times[2] = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QDateTime TestRoot::Time(QString const& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

unsigned TestRoot::Mode(QString const& path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits: 0100755 becomes 0755.
    return st.st_mode & 07777;
}

QByteArray TestRoot::Read(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestRoot::Write(QString const& relative, QByteArray const& bytes, QDateTime const& time)
{
    // Absolute paths are used as they are, which lets Payload, PayloadBundle and PathsFile pass
    // full paths.
    const QString path = relative.startsWith(u'/') ? relative : Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    // Closing flushes the buffered bytes; a flush after SetTime would replace the requested time.
    file.close();
    if (time.isValid())
        SetTime(path, time);
}

void TestRoot::Folder(QString const& relative)
{
    QDir().mkpath(relative.startsWith(u'/') ? relative : Path(relative));
}

void TestRoot::Payload(QString const& relative, QByteArray const& bytes, QDateTime const& time)
{
    Write(env.payloadFolder + u'/' + relative, bytes, time);
}

void TestRoot::PayloadBundle(QString const& relative, QString const& version, QDateTime const& time)
{
    const QString bundle = env.payloadFolder + u'/' + relative;
    Write(bundle + QStringLiteral("/Contents/BundleVersion"), version.toUtf8() + '\n', time);
    Write(bundle + QStringLiteral("/Contents/lib/plugin.so"), QByteArray("ELF ") + version.toUtf8(), time);
    // Folder times come after both writes, because creating an entry updates its folder's
    // modification time.
    if (time.isValid()) {
        SetTime(bundle + QStringLiteral("/Contents/lib"), time);
        SetTime(bundle + QStringLiteral("/Contents"), time);
        SetTime(bundle, time);
    }
}

void TestRoot::PathsFile(QString const& hostName, QByteArray const& bytes)
{
    Write(env.preferencesFolder + u'/' + hostName + QStringLiteral(" Paths"), bytes);
}

// Each text ends in a zero byte: "/a" and "/b" give 6 bytes, or 146 with a positive padTo. A null
// plugIns leaves out the second text, while an empty one still adds its terminator.
QByteArray TestRoot::PathsBytes(QString const& appFolder, QString const& plugIns, int padTo)
{
    QByteArray body = appFolder.toUtf8();
    body += '\0';
    if (!plugIns.isNull()) {
        body += plugIns.toUtf8();
        body += '\0';
    }
    // A file of 140 bytes or more holds its texts from byte 140 on.
    if (padTo > 0 || body.size() >= 140)
        return QByteArray(140, 'x') + body;
    return body;
}

} // namespace InstallerTest
