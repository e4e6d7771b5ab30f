// E-mailing a setting file through the desktop's mail program.
#include "filter/settings/SettingsTreeWidget.h"

#include <QFileInfo>

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/settings/MailHandOff.h"
#include "filter/settings/UserPrompts.h"
#include "filter/settings/SettingFileName.h"

// Hands the file of the context item to the desktop's mail program as an attachment. The path is
// resolved and checked before the hand-off. Each failure, from the checks or from the mail
// program, only sets the text in failure and ends at the one message at the bottom; a successful
// hand-off returns early and shows nothing.
void SettingsTreeWidget::onEmailSetting()
{
    if (!contextItem)
        return;
    QString failure;
    // Only a setting file of the user's own folder goes out, named by its
    // resolved path.
    const QString settingPath = PathOfItem(contextItem);
    const QString userFolder =
        FilterSettingsFolder(pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString(), filterName);
    // Resolves links and is empty for a missing file. A link in the user folder that points to a
    // file elsewhere thus gives the outside path, which the folder check below refuses.
    const QString attachment = QFileInfo(settingPath).canonicalFilePath();
    if (attachment.isEmpty() || !QFileInfo(attachment).isFile()) {
        failure = tr("Unable to make a reference to the setting file.");
    } else if (!FileLiesInFolder(attachment, userFolder)) {
        failure = tr("The setting file does not lie in the user settings folder.");
    } else {
        const QString body = tr("The setting file '%1' has been attached to this message.").arg(attachment);
        const MailHandOffResult result = HandFileToMailProgram(attachment, body);
        switch (result.status) {
        case MailHandOffResult::Handed:
            return;
        case MailHandOffResult::ProgramMissing:
            failure = tr("A required program (xdg-email) was not found.");
            break;
        case MailHandOffResult::StartFailed:
            failure = tr("Failed starting a required program (xdg-email).");
            break;
        case MailHandOffResult::Failed:
            failure = tr("xdg-email error %1.").arg(result.exitCode);
            break;
        }
    }
    UserPrompts::Show(this, UserPrompts::Icon::Critical,
                      tr("Error detected while emailing the setting.\n\n%1").arg(failure));
}
