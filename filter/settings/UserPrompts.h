#pragma once
// The one door through which the settings widgets ask the user something:
// message boxes, the folder chooser, their own modal dialogs, context menus
// and drags. The application uses the modal Qt forms; a test installs prompts of
// its own that answer at once, without a modal loop.
#include <QFileDialog>
#include <QMessageBox>
#include <QPoint>
#include <QString>

class QAction;
class QDialog;
class QDrag;
class QMenu;
class QWidget;

class UserPrompts
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    struct Message
    {
        QWidget* parent = nullptr;
        Icon icon = Icon::None;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    struct FolderRequest
    {
        QWidget* parent = nullptr;
        QString caption;
        QString startFolder;
        QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    };

    struct FilesRequest
    {
        QWidget* parent = nullptr;
        QString caption;
        QString startFolder;
        QString nameFilter;
    };

    virtual ~UserPrompts();

    // The button the user pressed (Escape or closing the box gives the
    // escape button, NoButton when there is none).
    virtual QMessageBox::StandardButton ShowMessage(Message const& message) = 0;
    // The chosen folder; empty when the user cancelled.
    virtual QString GetExistingDirectory(FolderRequest const& request) = 0;
    // The chosen files, in the chooser's order; empty when the user cancelled.
    virtual QStringList GetOpenFileNames(FilesRequest const& request);
    // Runs the dialog modally; the QDialog::DialogCode it ended with.
    virtual int RunDialog(QDialog& dialog) = 0;
    // Runs the menu at a global position; the chosen action, or null.
    virtual QAction* RunMenu(QMenu& menu, QPoint const& globalPosition) = 0;
    // Runs the drag until the user drops or cancels it (the drop handlers of
    // the target run inside); the action it ended with. The drag object is
    // deleted later.
    virtual Qt::DropAction RunDrag(QDrag& drag, Qt::DropActions supportedActions, Qt::DropAction defaultAction) = 0;

    // The prompts in use: the installed ones, else the modal Qt forms.
    static UserPrompts& Current();
    // Installs prompts (the caller keeps them alive while installed); null
    // goes back to the modal Qt forms. Returns the ones installed before.
    static UserPrompts* Install(UserPrompts* prompts);

    // A message box titled with the product name, parented to parent.
    static QMessageBox::StandardButton Show(QWidget* parent, Icon icon, QString const& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

// The modal Qt forms.
class ModalUserPrompts : public UserPrompts
{
public:
    QMessageBox::StandardButton ShowMessage(Message const& message) override;
    QString GetExistingDirectory(FolderRequest const& request) override;
    int RunDialog(QDialog& dialog) override;
    QAction* RunMenu(QMenu& menu, QPoint const& globalPosition) override;
    Qt::DropAction RunDrag(QDrag& drag, Qt::DropActions supportedActions, Qt::DropAction defaultAction) override;
};
