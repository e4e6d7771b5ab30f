#include "image/system/Diagnostics.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QMessageLogger>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

QMutex AssertionMutex;

namespace {

std::atomic<bool>& AssertionsEnabledFlag()
{
    static std::atomic<bool> assertions_enabled{true};
    return assertions_enabled;
}

std::atomic<int> workerHandOverWait{1000};

// Reports posted to the GUI thread whose worker went on before the GUI thread
// took them up; while there are any, later reports do not wait either.
std::atomic<int> reportsNotTakenUp{0};

// One report handed from a worker to the GUI thread.
struct HandOver
{
    std::mutex mutex;
    std::condition_variable changed;
    bool takenUp = false;  // the GUI thread has seen it (shown or queued)
    bool finished = false; // the slot has run (or could not be run)
    bool abandoned = false;
    bool invoked = false;
    int answer = 0;
};

// What a worker does with the user's answer.
void ApplyAnswer(int answer)
{
    if (answer == QMessageBox::Yes)
        return;
    if (answer == QMessageBox::No)
        AssertionsEnabledFlag().store(false);
    else
        Debugger();
}

// Reports waiting on the GUI thread while a report's dialog is open, so that
// the dialogs of worker reports come one after the other.
struct GuiReportQueue
{
    bool showing = false;
    std::deque<std::function<void()>> pending;
};

GuiReportQueue& GuiQueue()
{
    static GuiReportQueue queue; // touched on the GUI thread only
    return queue;
}

void ShowHandedOverReport(std::shared_ptr<HandOver> const& h, QString const& fileName, uint lineNumber,
                          QString const& function)
{
    int answer = 0;
    bool invoked = false;
    if (AssertionsEnabledFlag().load()) {
        invoked = QMetaObject::invokeMethod(QCoreApplication::instance(), "MVAssertFailed", Qt::DirectConnection,
                                            Q_ARG(QString, fileName), Q_ARG(uint, lineNumber),
                                            Q_ARG(QString, function), Q_ARG(void*, &answer));
    }
    bool abandoned;
    {
        std::lock_guard lock(h->mutex);
        h->finished = true;
        h->invoked = invoked;
        h->answer = answer;
        abandoned = h->abandoned;
        h->changed.notify_all();
    }
    // The worker no longer waits: act on the answer here.
    if (abandoned && invoked)
        ApplyAnswer(answer);
}

// Runs on the GUI thread when the posted report arrives.
void ReceiveHandedOverReport(std::shared_ptr<HandOver> h, QString fileName, uint lineNumber, QString function)
{
    {
        std::lock_guard lock(h->mutex);
        h->takenUp = true;
        if (h->abandoned)
            reportsNotTakenUp.fetch_sub(1);
        h->changed.notify_all();
    }
    GuiReportQueue& queue = GuiQueue();
    auto show = [h, fileName, lineNumber, function] { ShowHandedOverReport(h, fileName, lineNumber, function); };
    if (queue.showing) {
        queue.pending.push_back(std::move(show));
        return;
    }
    queue.showing = true;
    show();
    while (!queue.pending.empty()) {
        auto next = std::move(queue.pending.front());
        queue.pending.pop_front();
        next();
    }
    queue.showing = false;
}

bool PostReport(QObject* app, std::shared_ptr<HandOver> const& h, char const* fileName, unsigned int lineNumber,
                char const* function)
{
    const QString file = QString::fromLatin1(fileName);
    const QString func = QString::fromLatin1(function);
    return QMetaObject::invokeMethod(
        app, [h, file, lineNumber, func] { ReceiveHandedOverReport(h, file, lineNumber, func); },
        Qt::QueuedConnection);
}

void ReportFromWorker(char const* fileName, unsigned int lineNumber, char const* function)
{
    QObject* app = QCoreApplication::instance();
    if (!app)
        return;
    const int wait = reportsNotTakenUp.load() > 0 ? 0 : workerHandOverWait.load();
    // Another worker's report is open, and the GUI thread may be waiting for
    // this worker: queue the report for the GUI thread and go on.
    if (!AssertionMutex.tryLock(wait)) {
        auto h = std::make_shared<HandOver>();
        h->abandoned = true;
        reportsNotTakenUp.fetch_add(1);
        if (!PostReport(app, h, fileName, lineNumber, function))
            reportsNotTakenUp.fetch_sub(1);
        return;
    }
    std::unique_lock<QMutex> lock(AssertionMutex, std::adopt_lock);
    if (!AssertionsEnabledFlag().load())
        return;
    auto h = std::make_shared<HandOver>();
    if (!PostReport(app, h, fileName, lineNumber, function))
        return;

    std::unique_lock handOverLock(h->mutex);
    h->changed.wait_for(handOverLock, std::chrono::milliseconds(wait), [&h] { return h->takenUp; });
    if (!h->takenUp) {
        // The GUI thread is not handling events, perhaps because it waits
        // for this very thread: go on and let it show the report later.
        h->abandoned = true;
        reportsNotTakenUp.fetch_add(1);
        return;
    }
    // The GUI thread handles events: the dialog is open or queued, and the
    // user's answer will come.
    h->changed.wait(handOverLock, [&h] { return h->finished; });
    if (h->invoked)
        ApplyAnswer(h->answer);
}

void ReportOnGuiThread(QString const& message, int* result)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return; // no widgets without a QApplication: the console line stands alone
    QMessageBox box(QApplication::activeWindow());
    box.setText(message);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(QMessageBox::Warning);
    box.setInformativeText(QCoreApplication::translate("QObject", "Continue viewing failed assertions?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    QPushButton* debuggerButton =
        box.addButton(QCoreApplication::translate("QObject", "Debugger"), QMessageBox::ActionRole);
    const int answer = box.exec();
    if (result) {
        *result = answer;
        return;
    }
    if (box.clickedButton() == debuggerButton)
        Debugger();
    else if (answer == QMessageBox::No)
        AssertionsEnabledFlag().store(false);
}

} // namespace

void MV_WriteToConsole(char const* text)
{
    MV_WriteToConsole(QString::fromLatin1(text ? text : ""));
}

void MV_WriteToConsole(QString const& text)
{
    // Written without Qt's stream spacing, which would drop the final blank.
    QMessageLogger().debug().noquote().nospace() << (text + u' ');
}

void MV_AssertFailed(char const* fileName, unsigned int lineNumber, char const* function, int* result)
{
    const QString message = QStringLiteral("Assertion failed on line %1 in file %2 (function %3).")
                                .arg(QString::number(lineNumber), QString::fromLatin1(fileName ? fileName : ""),
                                     QString::fromLatin1(function ? function : ""));
    QCoreApplication* app = QCoreApplication::instance();
    const bool onGuiThread = app && QThread::currentThread() == app->thread();
    if (!app || onGuiThread)
        MV_WriteToConsole(message);
    if (!AssertionsEnabledFlag().load() || !app)
        return;
    if (!onGuiThread) {
        ReportFromWorker(fileName ? fileName : "", lineNumber, function ? function : "");
        return;
    }
    ReportOnGuiThread(message, result);
}

void Debugger()
{
    if (MVDiagnostics::DebuggerAttached())
        std::raise(SIGTRAP);
    else
        MV_WriteToConsole("Debugger break requested, but no debugger is attached.");
}

namespace MVDiagnostics {

bool AssertionsEnabled()
{
    return AssertionsEnabledFlag().load();
}

void SetAssertionsEnabled(bool enabled)
{
    AssertionsEnabledFlag().store(enabled);
}

void SetWorkerHandOverWait(int milliseconds)
{
    workerHandOverWait.store(milliseconds < 0 ? 0 : milliseconds);
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (QByteArray const& line : lines) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

} // namespace MVDiagnostics
