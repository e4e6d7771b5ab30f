/*
 * Runs one program directly, without a shell, and blocks until it ends; the launcher puts pkexec
 * in front of a tool and translates the outcome. SpawnAndWait reports whether the program started,
 * its exit status and, on request, its output. PkexecLauncher::Run turns these into the launch
 * codes and gives the user a message where the rights or the start failed. Standard error is not
 * redirected, so it goes wherever the installer's own goes.
 */
#include "installer/system/PrivilegedLauncher.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

bool LaunchCode::IsFatal(unsigned code)
{
    // Exit statuses end at 255, so a tool's own failure can't fall into this range.
    return code >= 5530 && code <= 5540;
}

SpawnResult SpawnAndWait(QString const& program, QStringList const& arguments, bool readOutput)
{
    SpawnResult result;
    // posix_spawn does not search PATH, so a bare name would be taken relative to the current
    // folder.
    if (!QDir::isAbsolutePath(program)) {
        result.error = QStringLiteral("not an absolute tool path: ") + program;
        return result;
    }
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (QString const& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete, because adding to it may move its items.
    // It must then stay unchanged until the spawn has returned.
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    // The null pointer marks the end of the argument list.
    argv.push_back(nullptr);
    // A fixed, minimal environment: nothing of the caller's can change what
    // the tool does.
    QByteArray path("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    QByteArray lang("LC_ALL=C");
    char* envp[] = {path.data(), lang.data(), nullptr};

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readOutput) {
        // Close-on-exec keeps both original pipe ends out of the started program; the copy made on
        // its standard output does not inherit that flag and stays open.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            result.error = QString::fromLocal8Bit(strerror(errno));
            return result;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Reading standard input gives end of file at once, so the tool can't wait for typed input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t child = -1;
    // The error comes back as the return value, not in errno, so the later text is made from
    // spawnError.
    const int spawnError = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end: while it is open, the read loop would never see end of
    // file.
    if (readOutput)
        close(pipeFds[1]);
    if (spawnError != 0) {
        if (readOutput)
            close(pipeFds[0]);
        result.error = QString::fromLocal8Bit(strerror(spawnError));
        return result;
    }
    result.started = true;
    // The pipe is emptied before waiting. In the other order, a tool that fills the pipe would
    // block on writing while the installer waits for it to end.
    if (readOutput) {
        // Read in small pieces; the decoder keeps a sequence cut between two
        // pieces until its end arrives.
        QStringDecoder decoder(QStringDecoder::Utf8);
        char piece[64];
        while (true) {
            const ssize_t got = read(pipeFds[0], piece, sizeof piece);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.output += decoder.decode(QByteArrayView(piece, got));
        }
        close(pipeFds[0]);
    }
    int status = 0;
    // A signal can interrupt the wait; it is repeated so that the child is still collected.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

PkexecLauncher::PkexecLauncher(QString pkexecPath)
    : pkexec(std::move(pkexecPath))
{
}

LaunchResult PkexecLauncher::Run(QString const& tool, QStringList const& arguments, bool readOutput)
{
    LaunchResult result;
    // Checked first, so that a missing pkexec gets its own code and message instead of a general
    // start failure.
    if (!QFileInfo(pkexec).isExecutable()) {
        result.code = LaunchCode::kUnavailable;
        result.message = QStringLiteral("This item needs administrator rights, and pkexec (polkit), which asks "
                                        "for them, is not installed.");
        return result;
    }
    // pkexec takes the tool as its first argument and passes the rest on to it.
    QStringList all{tool};
    all += arguments;
    const SpawnResult spawned = SpawnAndWait(pkexec, all, readOutput);
    if (!spawned.started) {
        result.code = LaunchCode::kSpawnFailed;
        result.message = QStringLiteral("pkexec could not be started: ") + spawned.error;
        return result;
    }
    result.output = spawned.output;
    // pkexec answers 126 when the password dialog was dismissed and 127 when
    // the rights were refused; otherwise it passes on the tool's status.
    switch (spawned.exitStatus) {
    case 0: result.code = LaunchCode::kSucceeded; break;
    case 126:
        result.code = LaunchCode::kCanceled;
        result.message = QStringLiteral("The request for administrator rights was cancelled.");
        break;
    case 127:
        result.code = LaunchCode::kDenied;
        result.message = QStringLiteral("Administrator rights were refused.");
        break;
    // Death by a signal leaves no exit status; 1 reports it as an ordinary failure, which IsFatal
    // does not count.
    case -1: result.code = 1; break;
    default: result.code = spawned.exitStatus; break;
    }
    return result;
}
