/*
 * Puts the installer's log, alerts and folder chooser on syslog and Qt's widgets. The log
 * connection lives as long as its SyslogLog object. Both dialogs are modal: each call builds its
 * dialog from the request, runs it and turns the outcome into a button index or a path.
 */
#include "installer/system/InstallerServices.h"

#include <syslog.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>

SyslogLog::SyslogLog()
{
    // openlog may keep the pointer to the name instead of copying it, so the name must be text
    // that stays valid, such as a literal.
    openlog("vorlen2-installer", LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog()
{
    closelog();
}

void SyslogLog::Write(QString const& line)
{
    // The line goes in as an argument, never as the format, so a percent sign in a path is logged
    // as it stands.
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

int DialogPrompts::Alert(QWidget* parent, AlertRequest const& request)
{
    QMessageBox box(parent);
    switch (request.style) {
    case AlertRequest::Informational: box.setIcon(QMessageBox::Information); break;
    case AlertRequest::Warning: box.setIcon(QMessageBox::Warning); break;
    case AlertRequest::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowTitle(request.title);
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    QList<QPushButton*> buttons;
    for (QString const& text : request.buttons)
        buttons.append(box.addButton(text, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(buttons.first());
    box.exec();
    // Gives -1 when the alert ended without one of the listed buttons. That counts as the last
    // button: with two buttons the answer is 1. A request without buttons therefore returns -1.
    const int index = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index < 0 ? int(buttons.size()) - 1 : index;
}

namespace {
// Hides what the request does not want to show (plain files, bundles).
class FolderFilter : public QSortFilterProxyModel {
public:
    explicit FolderFilter(std::function<bool(QString const&)> show)
        : shouldShow(std::move(show))
    {
    }

protected:
    bool filterAcceptsRow(int row, QModelIndex const& parent) const override
    {
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        // Without a file system model or a test function nothing is hidden.
        if (!model || !shouldShow)
            return true;
        const QString path = model->filePath(model->index(row, 0, parent));
        return shouldShow(path);
    }

private:
    std::function<bool(QString const&)> shouldShow;
};
} // namespace

QString DialogPrompts::ChooseFolder(QWidget* parent, FolderRequest const& request)
{
    QFileDialog dialog(parent, request.title, request.startFolder);
    // Must come before setProxyModel: only Qt's own dialog uses a proxy model, a native one would
    // ignore the filter.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setLabelText(QFileDialog::LookIn, request.message);
    // The dialog becomes the filter's parent and deletes it.
    dialog.setProxyModel(new FolderFilter(request.shouldShow));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
