#pragma once
// The standalone program's application object: the application frame plus
// the program's one host adapter, which lives exactly as long as it does. It
// turns open-documents events into queued files and shows assertion reports
// on the GUI thread.
#include <QString>

#include "standalone/StandaloneHostAdapter.h"
#include "ui/app/BaseGraphicsApplication.h"

class MainWindow;

// A start-up failure with the message shown to the user.
class StandaloneHostApplicationInitException : public std::exception
{
public:
    explicit StandaloneHostApplicationInitException(QString const& text) : message(text) {}
    QString message;
};

class StandaloneHostApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    StandaloneHostApplication(int& argc, char** argv);
    ~StandaloneHostApplication() override;

    bool event(QEvent* event) override;

    StandaloneHostAdapter hostAdapter;
    // The window that receives open-documents paths; not owned.
    MainWindow* mainWindow = nullptr;

public Q_SLOTS:
    void MVAssertFailed(QString fileName, uint lineNumber, QString function, void* result);
};

// Everything the program does, from the font table to the shut-down; the
// filter and its dialog must have been installed with GeneralFilter's
// factories. Returns the exit code: the event loop's result, -1 after a
// start-up failure.
int StandaloneMain(int argc, char** argv);
