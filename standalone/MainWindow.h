#pragma once
// The standalone program's only window: the files to process, "Add Files...",
// drops of files, the batch's progress and Cancel. A state machine (idle,
// dialog, processing, final) shows and enables the controls; reaching the
// final state quits the program, so the window runs exactly one batch.
#include <QMainWindow>
#include <QState>
#include <QStateMachine>
#include <QString>
#include <QStringList>

#include "filter/base/MVResult.h"

class QFinalState;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class StandaloneHostAdapter;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(StandaloneHostAdapter* adapter);
    ~MainWindow() override;

    // Runs the batch: loads the first loadable file, shows the filter dialog
    // and renders every file. Returns once the batch is over.
    void launchFilter(int filterIndex);

    QStateMachine stateMachine;
    QState* idleState = nullptr;
    QState* dialogState = nullptr;
    QState* processingState = nullptr;
    QFinalState* finalState = nullptr;
    StandaloneHostAdapter* adapter = nullptr;
    bool automated = false;
    QListWidget* fileList = nullptr;
    QStringList fileNames;
    QPushButton* addFilesButton = nullptr;
    bool abortRequested = false;
    bool rendering = false;
    QString currentFileName;
    QLabel* filesLabel = nullptr;
    QProgressBar* filesBar = nullptr;
    QLabel* fileLabel = nullptr;
    QProgressBar* fileBar = nullptr;
    QPushButton* cancelButton = nullptr;

Q_SIGNALS:
    void filterDialogInvoked();
    void imageProcessingDone();
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();
    void imageLoadingFailed();

public Q_SLOTS:
    void fileAdded(QString const& path);
    virtual void AddedFilesFromCommandLine();
    void OnBrowseClicked();
    void cancelRender();
    void renderStarted();
    void renderFinished(MVResult result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // A critical box with the window as parent, titled with the
    // application's name, one OK button.
    void ShowCritical(QString const& text);
    // Whether the user stops the batch: asked only for a batch of several
    // files.
    bool ConfirmCancel();
};

// The product's window, with the Run button and the automatic start of a
// batch that came with files.
class Vorlen2MainWindow : public MainWindow
{
    Q_OBJECT

public:
    explicit Vorlen2MainWindow(StandaloneHostAdapter* adapter);

    QPushButton* runButton = nullptr;
    // The 800 ms after the window was built have passed.
    bool autorunDue = false;

public Q_SLOTS:
    void AddedFilesFromCommandLine() override;
    void OnRunVorlenSelected();
    void autorunIfAutomated();

private:
    bool launched = false;
};

// The product's window for the adapter; the caller owns it.
MainWindow* CreateMainWindow(StandaloneHostAdapter* adapter);
