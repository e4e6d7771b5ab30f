#pragma once
// Prompts for tests: installed while the object lives, they record every
// message box, folder request, dialog and menu and answer at once from what
// the test queued, without a modal loop.
#include <deque>
#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "filter/settings/UserPrompts.h"

class ScriptedPrompts : public UserPrompts
{
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;
    ScriptedPrompts(ScriptedPrompts const&) = delete;
    ScriptedPrompts& operator=(ScriptedPrompts const&) = delete;

    // Answers in turn; once they run out a message is answered with its
    // default button (else its first button), a folder request with "".
    std::deque<QMessageBox::StandardButton> messageAnswers;
    std::deque<QString> folderAnswers;
    // Answers of the file chooser in turn; none left: cancelled.
    std::deque<QStringList> fileAnswers;
    // Plays the user in a dialog; its result is RunDialog's. Without one the
    // dialog is rejected.
    std::function<int(QDialog&)> dialogHandler;
    // Chooses from a menu; without one nothing is chosen.
    std::function<QAction*(QMenu&)> menuHandler;
    // Plays the user during a drag (sending the target its drag and drop
    // events); its result is RunDrag's. Without one the drag is cancelled.
    std::function<Qt::DropAction(QDrag&)> dragHandler;

    QList<Message> messages;
    QList<FolderRequest> folderRequests;
    QList<FilesRequest> fileRequests;
    QStringList dialogTitles;
    QList<QPoint> menuPositions;
    int dragCount = 0;

    QMessageBox::StandardButton ShowMessage(Message const& message) override;
    QString GetExistingDirectory(FolderRequest const& request) override;
    QStringList GetOpenFileNames(FilesRequest const& request) override;
    int RunDialog(QDialog& dialog) override;
    QAction* RunMenu(QMenu& menu, QPoint const& globalPosition) override;
    Qt::DropAction RunDrag(QDrag& drag, Qt::DropActions supportedActions, Qt::DropAction defaultAction) override;

    // A dialog handler that accepts through the dialog's own accept().
    static int AcceptDialog(QDialog& dialog);

private:
    UserPrompts* previous = nullptr;
};
