/*
 * Runs one batch of files from choosing to rendering. Paths from the file dialog, drops or callers
 * of fileAdded collect in fileNames; launchFilter passes them to the adapter, loads the first
 * readable one, shows the filter's dialog and renders if it was accepted. The signals emitted on
 * the way drive the state machine, which sets the controls and ends the application in its final
 * state. Cancelling only raises abortRequested. Vorlen2MainWindow adds the Run button and a timed
 * start, with launched keeping the two from starting a second batch.
 */
#include "standalone/MainWindow.h"

#include <boost/shared_ptr.hpp>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFinalState>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "filter/settings/UserPrompts.h"
#include "standalone/StandaloneHostAdapter.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

// Falls back to a fixed name while there is no application instance, so the window and its boxes
// still get a title.
QString ProductName()
{
    BaseGraphicsApplication* const app = BaseGraphicsApplication::Instance();
    return app ? app->GetProductName() : QStringLiteral("Vorlen 2");
}

} // namespace

MainWindow::MainWindow(StandaloneHostAdapter* hostAdapter) : QMainWindow(nullptr), adapter(hostAdapter)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    addFilesButton = new QPushButton(tr("Add Files..."), central);
    addFilesButton->setObjectName(QStringLiteral("addFilesButton"));
    addFilesButton->setMinimumSize(50, 0);
    addFilesButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(addFilesButton, &QPushButton::clicked, this, &MainWindow::OnBrowseClicked);
    layout->addWidget(addFilesButton);

    layout->addWidget(new QLabel(tr("Files to process:"), central));

    fileList = new QListWidget(central);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setMinimumSize(400, 250);
    layout->addWidget(fileList);

    filesLabel = new QLabel(central);
    filesLabel->setObjectName(QStringLiteral("filesLabel"));
    layout->addWidget(filesLabel);
    filesBar = new QProgressBar(central);
    filesBar->setObjectName(QStringLiteral("filesBar"));
    filesBar->setTextVisible(false);
    // ConfirmCancel reads this maximum as the number of files. With the initial 1 it does not ask;
    // the range has to be raised for a larger batch before the question appears.
    filesBar->setRange(0, 1);
    layout->addWidget(filesBar);

    fileLabel = new QLabel(central);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    layout->addWidget(fileLabel);
    fileBar = new QProgressBar(central);
    fileBar->setObjectName(QStringLiteral("fileBar"));
    fileBar->setTextVisible(false);
    layout->addWidget(fileBar);

    cancelButton = new QPushButton(tr("Cancel"), central);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(tr("Click to cancel the render operation."));
    // Qt does not fire the shortcut of a hidden button, so Escape cancels only while the button is
    // visible, which the table below arranges for processingState.
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelRender);
    layout->addWidget(cancelButton);

    setCentralWidget(central);
    setAcceptDrops(true);
    setWindowTitle(ProductName());

    idleState = new QState(&stateMachine);
    dialogState = new QState(&stateMachine);
    processingState = new QState(&stateMachine);
    finalState = new QFinalState(&stateMachine);

    struct Assignment
    {
        QWidget* widget;
        char const* property;
        bool idle, dialog, processing;
        // False leaves the property alone on entering processingState. The value from dialogState
        // then stays until other code changes it, so the machine does not override whoever decides
        // to show the control.
        bool processingAssigns;
    };
    // Example: filesBar is hidden in the idle and dialog states and left alone in processing,
    // while fileBar is shown as soon as processing begins. The file list stays enabled throughout,
    // so it can still be scrolled.
    const Assignment assignments[] = {
        {addFilesButton, "enabled", true, false, false, true},
        {fileList, "enabled", true, true, true, true},
        {filesLabel, "visible", false, false, false, false},
        {filesBar, "visible", false, false, false, false},
        {fileLabel, "visible", false, false, true, true},
        {fileBar, "visible", false, false, true, true},
        {cancelButton, "visible", false, false, true, true},
    };
    for (Assignment const& a : assignments) {
        idleState->assignProperty(a.widget, a.property, a.idle);
        dialogState->assignProperty(a.widget, a.property, a.dialog);
        if (a.processingAssigns)
            processingState->assignProperty(a.widget, a.property, a.processing);
    }

    // A signal counts only while its source state is active. launchFilter therefore has to emit
    // filterDialogInvoked before any outcome; an outcome signalled from idleState would be ignored
    // and the program would not quit.
    idleState->addTransition(this, &MainWindow::filterDialogInvoked, dialogState);
    dialogState->addTransition(this, &MainWindow::imageLoadingFailed, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogAccepted, processingState);
    dialogState->addTransition(this, &MainWindow::filterDialogCanceled, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogFailed, finalState);
    processingState->addTransition(this, &MainWindow::imageProcessingDone, finalState);
    stateMachine.setInitialState(idleState);
    connect(&stateMachine, &QStateMachine::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    // The machine enters idleState only once the event loop runs. That leaves a derived
    // constructor time to add its own property assignments to the states.
    stateMachine.start();
}

MainWindow::~MainWindow()
{
    stateMachine.stop();
}

// fileNames is what the adapter receives; the list widget only displays it, so both have to grow
// together. Duplicates are not filtered: a path added twice stands in the batch twice.
void MainWindow::fileAdded(QString const& path)
{
    fileNames.append(path);
    fileList->addItem(path);
}

// Hiding the button keeps the batch to the files handed over, and automated is what
// autorunIfAutomated checks before it starts by itself.
void MainWindow::AddedFilesFromCommandLine()
{
    addFilesButton->hide();
    automated = true;
}

void MainWindow::OnBrowseClicked()
{
    const QString startFolder = QSettings().value(QString::fromLatin1(BROWSE_DIR_STR), QString()).toString();
    UserPrompts::FilesRequest request;
    request.parent = this;
    request.caption = QStringLiteral("Open File");
    request.startFolder = startFolder;
    request.nameFilter = QStringLiteral("TIFF Images(*.tif *.tiff *jpg *jpeg)");
    const QStringList chosen = UserPrompts::Current().GetOpenFileNames(request);
    // An empty list means the dialog was cancelled; the remembered folder stays as it was.
    if (chosen.isEmpty())
        return;
    QSettings().setValue(QString::fromLatin1(BROWSE_DIR_STR), QFileInfo(chosen.first()).absolutePath());
    for (QString const& path : chosen)
        fileAdded(path);
}

void MainWindow::ShowCritical(QString const& text)
{
    UserPrompts::Message box;
    box.parent = this;
    box.icon = UserPrompts::Icon::Critical;
    box.title = QCoreApplication::applicationName();
    box.text = text;
    UserPrompts::Current().ShowMessage(box);
}

bool MainWindow::ConfirmCancel()
{
    // A maximum of 0 or 1 cancels at once; from 2 on the user is asked, with Yes as the default
    // button.
    if (filesBar->maximum() <= 1)
        return true;
    UserPrompts::Message box;
    box.parent = this;
    box.icon = UserPrompts::Icon::None;
    box.title = ProductName();
    box.text = tr("Are you sure you want to cancel?");
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::Yes;
    return UserPrompts::Current().ShowMessage(box) == QMessageBox::Yes;
}

// Every path after filterDialogInvoked emits a signal that leads to the final state: loading
// failure, missing filter, dialog failure or cancellation, or the end of rendering. A new early
// return must do the same, or the window stays without usable controls.
void MainWindow::launchFilter(int filterIndex)
{
    // Checked before any signal, so the machine remains idle and the user can add files and try
    // again.
    if (fileNames.isEmpty()) {
        ShowCritical(tr("No images to process. Select an image and try again."));
        return;
    }
    emit filterDialogInvoked();
    adapter->setFileNameList(fileNames);

    bool failedBefore = false;
    bool loaded = false;
    // Stops at the first file that loads, which serves as the preview. With an unreadable file 0
    // and a readable file 1 it ends at index 1 with failedBefore set; later files are not tried
    // here.
    for (int index = 0; index < adapter->NumberOfFiles(); ++index) {
        if (adapter->SetCurrentImage(index, false)) {
            loaded = true;
            try {
                adapter->LaunchImagePyramidBuilding();
            } catch (std::bad_alloc const&) {
                // The preview goes without its source; the filter dialog
                // reports what it cannot show.
            }
            break;
        }
        failedBefore = true;
    }
    if (!loaded) {
        ShowCritical(tr("One or more errors occurred while reading images.  No images were able to be loaded, so "
                        "the operation cannot continue."));
        emit imageLoadingFailed();
        return;
    }
    // Only a notice: one file has loaded, so the batch goes on.
    if (failedBefore)
        ShowCritical(tr("One or more errors occurred while reading images."));

    IGeneralFilter* const made = CreateGeneralFilter(adapter, filterIndex);
    if (!made) {
        ShowCritical(tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }
    // The deleter returns the filter through the counterpart of CreateGeneralFilter on each way
    // out of this function, exceptions included.
    const boost::shared_ptr<IGeneralFilter> filter(made, &DeleteGeneralFilter);

    const int r = int(filter->RunUserInterface().code);
    if (r == 0) {
        // Comes before rendering so that processingState shows the progress and Cancel controls.
        // renderStarted then sets the flag that makes closeEvent keep the window open.
        emit filterDialogAccepted();
        renderStarted();
        const int r2 = adapter->Render(filter.get());
        renderFinished(MVResult(r2));
        // The user's own cancellation is not reported as an error.
        if (r2 != 0 && r2 != MVResult::Cancelled)
            ShowCritical(tr("The operation failed."));
    } else if (r == MVResult::Cancelled) {
        emit filterDialogCanceled();
    } else if (r == MVResult::OutOfMemory) {
        // Ends the batch like any other failure of the dialog, with the
        // reason, rather than leaving the window without its controls.
        emit filterDialogFailed();
        ShowCritical(tr("The operation failed: the filter ran out of available memory."));
    } else {
        emit filterDialogFailed();
        ShowCritical(tr("The operation failed."));
    }
}

// Stops nothing directly: it leaves a request in abortRequested for the running render to notice.
void MainWindow::cancelRender()
{
    if (!ConfirmCancel())
        return;
    abortRequested = true;
}

void MainWindow::renderStarted()
{
    rendering = true;
}

void MainWindow::renderFinished(MVResult)
{
    rendering = false;
    emit imageProcessingDone();
}

// During rendering launchFilter is still on the stack and uses this window, so a close request is
// refused and turned into a cancel request. The program then ends through imageProcessingDone.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!rendering) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (ConfirmCancel())
        abortRequested = true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Takes local regular files; folders and remote addresses are passed over without a message.
void MainWindow::dropEvent(QDropEvent* event)
{
    QMimeData const* data = event->mimeData();
    if (data->hasUrls()) {
        for (QUrl const& url : data->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            if (QFileInfo(path).isFile())
                fileAdded(path);
        }
    }
    event->acceptProposedAction();
}

Vorlen2MainWindow::Vorlen2MainWindow(StandaloneHostAdapter* hostAdapter) : MainWindow(hostAdapter)
{
    runButton = new QPushButton(tr("Run Vorlen"), centralWidget());
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    runButton->setMinimumSize(150, 0);
    connect(runButton, &QPushButton::clicked, this, &Vorlen2MainWindow::OnRunVorlenSelected);
    // The cast relies on the base constructor having given the central widget a QVBoxLayout.
    static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(runButton, 0, Qt::AlignHCenter);
    idleState->assignProperty(runButton, "visible", true);
    dialogState->assignProperty(runButton, "visible", false);
    processingState->assignProperty(runButton, "visible", false);
    // Leaves time for files to be handed over after construction. The window is the timer's
    // context object, so the call is dropped if the window is gone by then.
    QTimer::singleShot(800, this, &Vorlen2MainWindow::autorunIfAutomated);
}

void Vorlen2MainWindow::AddedFilesFromCommandLine()
{
    // Both steps are needed: the new assignment stops idleState from showing the button when it is
    // entered, and hide() covers the case that it was entered already.
    idleState->assignProperty(runButton, "visible", false);
    runButton->hide();
    MainWindow::AddedFilesFromCommandLine();
    // A document handed over after the automatic start was due starts the
    // batch itself (once the event that brought it has been handled).
    if (autorunDue && !launched)
        QTimer::singleShot(0, this, &Vorlen2MainWindow::autorunIfAutomated);
}

void Vorlen2MainWindow::OnRunVorlenSelected()
{
    if (launched)
        return;
    // With an empty list launchFilter only shows a message, so launched stays false and the button
    // can be used again.
    launched = !fileNames.isEmpty();
    launchFilter(0);
}

void Vorlen2MainWindow::autorunIfAutomated()
{
    // Recorded even when nothing starts, so that AddedFilesFromCommandLine knows the timer has
    // passed and schedules the start itself.
    autorunDue = true;
    if (automated && !launched) {
        // Set before the call because dialogs run their own event loop, in which a second timer or
        // click could otherwise start another batch.
        launched = true;
        launchFilter(0);
    }
}

MainWindow* CreateMainWindow(StandaloneHostAdapter* adapter)
{
    return new Vorlen2MainWindow(adapter);
}
