#pragma once
// Runs a system tool with administrator rights. The real form asks polkit's
// pkexec for the rights; tests use a scripted form.
#include <QString>
#include <QStringList>

// Codes of a launch that did not run the tool: the rights were refused or
// cannot be asked for. Any other non-zero code is the tool's exit status.
namespace LaunchCode {
constexpr int kSucceeded = 0;
constexpr int kCanceled = 5530;     // the user dismissed the password dialog
constexpr int kDenied = 5531;       // the rights were refused
constexpr int kUnavailable = 5539;  // no way to ask for administrator rights here
constexpr int kSpawnFailed = 5540;  // the tool could not be started
// True for codes that end the installation: the rights themselves failed.
bool IsFatal(unsigned code);
} // namespace LaunchCode

struct LaunchResult {
    int code = LaunchCode::kSucceeded;
    QString output;  // the tool's standard output, when asked for
    QString message; // why the launch failed, for the user
};

class PrivilegedLauncher {
public:
    virtual ~PrivilegedLauncher() = default;
    // Runs tool (an absolute path) with the arguments, waited for.
    virtual LaunchResult Run(QString const& tool, QStringList const& arguments, bool readOutput) = 0;
};

// Starts a program with posix_spawn (no shell, a clean environment), waits for
// it and collects its standard output as whole UTF-8 sequences.
struct SpawnResult {
    bool started = false;
    int exitStatus = -1; // -1 when the program died from a signal
    QString output;
    QString error;
};
SpawnResult SpawnAndWait(QString const& program, QStringList const& arguments, bool readOutput);

class PkexecLauncher : public PrivilegedLauncher {
public:
    explicit PkexecLauncher(QString pkexecPath = QStringLiteral("/usr/bin/pkexec"));
    LaunchResult Run(QString const& tool, QStringList const& arguments, bool readOutput) override;

private:
    QString pkexec;
};
