#pragma once
// Scripted forms of the installer's system services and a temporary system
// root with the installer's folder, for the installer's tests.
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "installer/system/FileOps.h"
#include "installer/system/InstallerContext.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/PrivilegedLauncher.h"

namespace InstallerTest {

// The per-process temporary folder (HOME, XDG folders).
QString ProcessRoot();
void SetProcessRoot(QString const& root);

class MemoryLog : public InstallerLog {
public:
    void Write(QString const& line) override { lines.append(line); }
    bool Contains(QString const& part) const;
    QStringList lines;
};

class ScriptedPrompts : public InstallerPrompts {
public:
    int Alert(QWidget* parent, AlertRequest const& request) override;
    QString ChooseFolder(QWidget* parent, FolderRequest const& request) override;

    std::vector<int> alertAnswers;     // taken from the front; 0 when empty
    std::vector<QString> folderAnswers; // taken from the front; cancelled when empty
    std::vector<AlertRequest> alerts;
    std::vector<FolderRequest> folderRequests;
    std::function<void()> duringAlert; // runs while an alert is "shown"
};

// Records every privileged launch; runs the tool directly (as the current
// user) unless a code is scripted for it.
class ScriptedLauncher : public PrivilegedLauncher {
public:
    struct Call {
        QString tool;
        QStringList arguments;
    };
    LaunchResult Run(QString const& tool, QStringList const& arguments, bool readOutput) override;
    int CountOf(QString const& tool) const;

    std::vector<Call> calls;
    std::map<QString, int> scriptedCodes; // tool -> code returned without running
    bool runTools = true;
};

// The real file operations, failing those a test names (CI runs as root, so
// permissions cannot make them fail).
class FailingFileOps : public RealFileOps {
public:
    enum Op { MakeFolderOp, RemoveOp, CopyOp, AttributesOp, WriteOp };
    bool MakeFolder(QString const& path, unsigned mode) override;
    bool RemoveItem(QString const& path) override;
    bool CopyItem(QString const& source, QString const& destination) override;
    bool SetOwnerAndMode(QString const& path, uid_t owner, gid_t group, unsigned mode) override;
    bool WriteFile(QString const& path, QByteArray const& bytes, unsigned mode) override;
    bool IsWritableByUser(QString const& folder) const override;

    // Fails op on every path inside (or equal to) prefix.
    void FailUnder(Op op, QString const& prefix) { failures.emplace(op, prefix); }
    void MarkUnwritable(QString const& folder) { unwritable.insert(folder); }
    int Failed(Op op) const;

private:
    bool ShouldFail(Op op, QString const& path);
    std::set<std::pair<Op, QString>> failures;
    std::set<QString> unwritable;
    std::map<Op, int> failedCounts;
};

// A system root, home and installer folder under one temporary folder.
class TestRoot {
public:
    TestRoot();
    QString Path(QString const& relative = QString()) const;
    InstallerEnvironment const& Env() const { return env; }
    InstallerEnvironment& Env() { return env; }
    InstallerContext Context();

    // Writes a file (making its folders) with the given modification time.
    void Write(QString const& relative, QByteArray const& bytes, QDateTime const& time = QDateTime());
    void Folder(QString const& relative);
    static void SetTime(QString const& path, QDateTime const& time);
    static QDateTime Time(QString const& path);
    static unsigned Mode(QString const& path);
    static QByteArray Read(QString const& path);
    // A payload entry: relative to the installer's shared-support folder.
    void Payload(QString const& relative, QByteArray const& bytes, QDateTime const& time = QDateTime());
    void PayloadBundle(QString const& relative, QString const& version, QDateTime const& time = QDateTime());

    // A Photoshop-like host's paths file in the preferences folder.
    void PathsFile(QString const& hostName, QByteArray const& bytes);
    static QByteArray PathsBytes(QString const& appFolder, QString const& plugIns, int padTo = 0);

    FailingFileOps files;
    ScriptedLauncher launcher;
    MemoryLog log;
    ScriptedPrompts prompts;

private:
    QTemporaryDir dir;
    InstallerEnvironment env;
};

} // namespace InstallerTest
