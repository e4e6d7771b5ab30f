/*
 * Carries questions from the settings widgets to whichever prompts are in use. Show fills in a
 * message and passes it to Current, which picks the installed prompts or else a shared
 * ModalUserPrompts that runs the Qt forms and waits for the answer. Install changes that choice
 * for the whole process.
 */
#include "filter/settings/UserPrompts.h"

#include <QDialog>
#include <QDrag>
#include <QMenu>

#include "ui/app/BaseGraphicsApplication.h"

namespace {

// Not owned: nothing here deletes it, and null selects the modal forms.
UserPrompts* installedPrompts = nullptr;

QMessageBox::Icon BoxIcon(UserPrompts::Icon icon)
{
    switch (icon) {
    case UserPrompts::Icon::Information:
        return QMessageBox::Information;
    case UserPrompts::Icon::Warning:
        return QMessageBox::Warning;
    case UserPrompts::Icon::Critical:
        return QMessageBox::Critical;
    case UserPrompts::Icon::Question:
        return QMessageBox::Question;
    case UserPrompts::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

UserPrompts::~UserPrompts() = default;

// The modal prompts are built on the first call and kept until the program ends. The choice is
// made anew on each call, so a kept reference does not follow a later Install.
UserPrompts& UserPrompts::Current()
{
    static ModalUserPrompts modal;
    return installedPrompts ? *installedPrompts : modal;
}

// Passing the returned pointer to a second call restores the earlier state, null included.
UserPrompts* UserPrompts::Install(UserPrompts* prompts)
{
    UserPrompts* const previous = installedPrompts;
    installedPrompts = prompts;
    return previous;
}

QMessageBox::StandardButton UserPrompts::Show(QWidget* parent, Icon icon, QString const& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    Message message;
    message.parent = parent;
    message.icon = icon;
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    // Without an application object the box gets an empty title.
    message.title = app ? app->GetProductName() : QString();
    message.text = text;
    message.buttons = buttons;
    message.defaultButton = defaultButton;
    return Current().ShowMessage(message);
}

QMessageBox::StandardButton ModalUserPrompts::ShowMessage(Message const& message)
{
    QMessageBox box(BoxIcon(message.icon), message.title, message.text, message.buttons, message.parent);
    // With NoButton the choice of default is left to QMessageBox.
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    box.exec();
    QAbstractButton* const clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

// Defined in the base class, so prompts that do not override it show Qt's file chooser.
QStringList UserPrompts::GetOpenFileNames(FilesRequest const& request)
{
    return QFileDialog::getOpenFileNames(request.parent, request.caption, request.startFolder, request.nameFilter);
}

QString ModalUserPrompts::GetExistingDirectory(FolderRequest const& request)
{
    return QFileDialog::getExistingDirectory(request.parent, request.caption, request.startFolder, request.options);
}

int ModalUserPrompts::RunDialog(QDialog& dialog)
{
    return dialog.exec();
}

QAction* ModalUserPrompts::RunMenu(QMenu& menu, QPoint const& globalPosition)
{
    return menu.exec(globalPosition);
}

Qt::DropAction ModalUserPrompts::RunDrag(QDrag& drag, Qt::DropActions supportedActions, Qt::DropAction defaultAction)
{
    return drag.exec(supportedActions, defaultAction);
}
