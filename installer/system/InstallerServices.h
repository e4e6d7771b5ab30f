#pragma once
// The installer's diagnostics, alerts and folder chooser, each behind a small
// interface that tests answer.
#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

class InstallerLog {
public:
    virtual ~InstallerLog() = default;
    virtual void Write(QString const& line) = 0;
};

// The system log (syslog, identity "vorlen2-installer").
class SyslogLog : public InstallerLog {
public:
    SyslogLog();
    ~SyslogLog() override;
    void Write(QString const& line) override;
};

struct AlertRequest {
    enum Style { Informational, Warning, Critical };
    Style style = Informational;
    QString title;
    QString message;
    QString informativeText;
    QStringList buttons; // first is the default
};

struct FolderRequest {
    QString title;
    QString message;
    QString prompt;       // the accept button's text
    QString startFolder;
    // Whether an entry may be shown (and so chosen).
    std::function<bool(QString const&)> shouldShow;
};

class InstallerPrompts {
public:
    virtual ~InstallerPrompts() = default;
    // The index of the button that ended the alert.
    virtual int Alert(QWidget* parent, AlertRequest const& request) = 0;
    // The chosen folder, or the null text when the panel was cancelled.
    virtual QString ChooseFolder(QWidget* parent, FolderRequest const& request) = 0;
};

class DialogPrompts : public InstallerPrompts {
public:
    int Alert(QWidget* parent, AlertRequest const& request) override;
    QString ChooseFolder(QWidget* parent, FolderRequest const& request) override;
};
