/*
 * Stands in for the user: each request is recorded first, then answered from a queue or a handler,
 * or with a fallback when there is none. The constructor installs the object as the current
 * prompts and keeps the previous ones, which the destructor puts back, so nested objects must end
 * in reverse order.
 */
#include "ScriptedPrompts.h"

#include <QDialog>
#include <QDrag>

ScriptedPrompts::ScriptedPrompts() : previous(UserPrompts::Install(this)) {}

ScriptedPrompts::~ScriptedPrompts()
{
    UserPrompts::Install(previous);
}

QMessageBox::StandardButton ScriptedPrompts::ShowMessage(Message const& message)
{
    messages.append(message);
    if (!messageAnswers.empty()) {
        const QMessageBox::StandardButton answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    if (message.defaultButton != QMessageBox::NoButton)
        return message.defaultButton;
    // Tries the button flags from the lowest bit up, so the first button is the one with the
    // smallest value, not the leftmost: Yes | No gives Yes.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (message.buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit)))
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

QString ScriptedPrompts::GetExistingDirectory(FolderRequest const& request)
{
    folderRequests.append(request);
    if (folderAnswers.empty())
        return QString();
    const QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

QStringList ScriptedPrompts::GetOpenFileNames(FilesRequest const& request)
{
    fileRequests.append(request);
    if (fileAnswers.empty())
        return QStringList();
    const QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

int ScriptedPrompts::RunDialog(QDialog& dialog)
{
    // The title is noted before the handler runs, since the handler may change it.
    dialogTitles.append(dialog.windowTitle());
    if (!dialogHandler)
        return QDialog::Rejected;
    return dialogHandler(dialog);
}

QAction* ScriptedPrompts::RunMenu(QMenu& menu, QPoint const& globalPosition)
{
    menuPositions.append(globalPosition);
    return menuHandler ? menuHandler(menu) : nullptr;
}

Qt::DropAction ScriptedPrompts::RunDrag(QDrag& drag, Qt::DropActions, Qt::DropAction)
{
    ++dragCount;
    const Qt::DropAction result = dragHandler ? dragHandler(drag) : Qt::IgnoreAction;
    drag.deleteLater(); // as the modal drag does
    return result;
}

int ScriptedPrompts::AcceptDialog(QDialog& dialog)
{
    // An accept() override may refuse and leave the dialog open. Starting from Rejected makes that
    // refusal show in the result instead of an earlier value.
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    return dialog.result();
}
