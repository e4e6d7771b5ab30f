#include "filter/settings/MailHandOff.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

MailHandOffResult HandFileToMailProgram(QString const& attachment, QString const& body, int waitMilliseconds)
{
    MailHandOffResult result;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        result.status = MailHandOffResult::ProgramMissing;
        return result;
    }

    // Owned by nobody while it runs: a mail program that keeps it running
    // must not be killed with us. It deletes itself once it has ended.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments({QStringLiteral("--attach"), attachment, QStringLiteral("--body"), body});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted()) {
        delete process;
        result.status = MailHandOffResult::StartFailed;
        return result;
    }
    if (!process->waitForFinished(waitMilliseconds)) {
        if (process->state() == QProcess::NotRunning) {
            // Ended while being waited for, with an error reading its state.
            delete process;
            result.status = MailHandOffResult::Failed;
            result.exitCode = -1;
            return result;
        }
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return result;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        result.status = MailHandOffResult::Failed;
        result.exitCode = -1;
    } else if (process->exitCode() != 0) {
        result.status = MailHandOffResult::Failed;
        result.exitCode = process->exitCode();
    }
    delete process;
    return result;
}
