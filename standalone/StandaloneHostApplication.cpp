/*
 * Carries the program from the font substitution to the exit code. StandaloneMain builds the
 * application object, then a window on top of that object's adapter, queues the paths of the
 * command line and enters the event loop. Paths that arrive later as open-documents events reach
 * the same window through event(). An exception that leaves the start-up or the loop becomes one
 * message and the code -1. The window and the application object hold plain pointers to each
 * other's parts, so the order of the shut-down steps matters.
 */
#include "standalone/StandaloneHostApplication.h"

#include <cstdio>
#include <memory>

#include <QFileOpenEvent>
#include <QFont>
#include <QMessageBox>

#include "filter/GeneralFilter.h"
#include "filter/settings/UserPrompts.h"
#include "image/system/Diagnostics.h"
#include "standalone/MainWindow.h"

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv) : BaseGraphicsApplication(argc, argv)
{
    mainWindow = nullptr;
}

// The pyramid's background work ends before the adapter that owns it goes.
StandaloneHostApplication::~StandaloneHostApplication()
{
    hostAdapter.DestroyImagePyramid();
}

bool StandaloneHostApplication::event(QEvent* event)
{
    // mainWindow is null until StandaloneMain has made the window and again during shut-down,
    // hence the test.
    if (event->type() == QEvent::FileOpen) {
        if (mainWindow) {
            mainWindow->fileAdded(static_cast<QFileOpenEvent*>(event)->file());
            mainWindow->AddedFilesFromCommandLine();
        }
        event->accept();
        return true;
    }
    return BaseGraphicsApplication::event(event);
}

void StandaloneHostApplication::MVAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // Both arrays are named locals so that the character pointers stay valid for the whole call.
    const QByteArray file = fileName.toLatin1();
    const QByteArray name = function.toLatin1();
    MV_AssertFailed(file.constData(), lineNumber, name.constData(), static_cast<int*>(result));
}

namespace {

void ShowStartupFailure(QString const& text)
{
    UserPrompts::Message box;
    box.icon = UserPrompts::Icon::Critical;
    box.title = QStringLiteral("Morvane");
    box.text = text;
    UserPrompts::Current().ShowMessage(box);
}

QString GeneralStartupFailure()
{
    return QCoreApplication::translate(
        "QObject", "A general error occurred while starting the application.  Reinstalling may fix the problem.");
}

} // namespace

int StandaloneMain(int argc, char** argv)
{
    QFont::insertSubstitution(QStringLiteral(".Lucida Grande UI"), QStringLiteral("Lucida Grande"));

    // Declared outside the try block, because the failure report and the ordered shut-down below
    // still need them.
    std::unique_ptr<StandaloneHostApplication> app;
    std::unique_ptr<MainWindow> window;
    QString failure;
    bool failed = false;
    int exitCode = -1;
    try {
        app = std::make_unique<StandaloneHostApplication>(argc, argv);
        if (!GeneralFilter::FilterDialogFactoryInstalled())
            throw StandaloneHostApplicationInitException(QCoreApplication::translate(
                "QObject", "This build of Vorlen 2 has no filter dialog, so it cannot process images.  "
                           "Install a complete build of the product."));
        window.reset(CreateMainWindow(&app->hostAdapter));
        app->hostAdapter.mainWindow = window.get();
        app->mainWindow = window.get();
        // Paths are queued as given, in the local 8-bit encoding; Qt has
        // taken its own options out of argv already.
        const int count = argc;
        // Entry 0 is the program's own name. With two paths count is 3: both are added, then the
        // window is told once.
        for (int k = 1; k < count; ++k)
            window->fileAdded(QString::fromLocal8Bit(argv[k]));
        if (count > 1)
            window->AddedFilesFromCommandLine();
        window->show();
        exitCode = app->exec();
    } catch (StandaloneHostApplicationInitException const& e) {
        failed = true;
        failure = e.message;
    } catch (...) {
        failed = true;
        failure = GeneralStartupFailure();
    }
    if (failed) {
        exitCode = -1;
        if (app)
            ShowStartupFailure(failure);
        else
            // Without an application object no box can be shown.
            fprintf(stderr, "vorlen2: %s\n", failure.toLocal8Bit().constData());
    }
    // The window first, then the application object: the pyramid's work,
    // the adapter, the translators and the QApplication itself.
    if (app)
        app->mainWindow = nullptr;
    // The application's pointer is cleared first, so an open-documents event during the window's
    // destruction finds no window to call.
    window.reset();
    app.reset();
    return exitCode;
}
