// Console output and assertion reports: the dialog on the GUI thread, the
// hand-over from worker threads one report at a time, and no deadlock when
// the GUI thread waits for the reporting worker.
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "image/system/Diagnostics.h"

// Answers no because the first test needs a process without an application object, and the later
// ones construct their own.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

// Guards consoleLines and events, which worker threads append to while the test thread reads them.
QMutex logMutex;
QStringList consoleLines;
QStringList events; // what happened, in order, from every thread
QtMessageHandler previousHandler = nullptr;

void Record(QString const& event)
{
    QMutexLocker lock(&logMutex);
    events << event;
}

// Runs on whichever thread writes the message, hence the lock. Messages other than debug output
// are dropped and not passed on to previousHandler.
void CaptureDebug(QtMsgType type, QMessageLogContext const&, QString const& text)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker lock(&logMutex);
    consoleLines << text;
}

// Returns a copy taken under the lock, so a test can compare it while other threads go on logging.
QStringList ConsoleLines()
{
    QMutexLocker lock(&logMutex);
    return consoleLines;
}

QStringList Events()
{
    QMutexLocker lock(&logMutex);
    return events;
}

// Ends in a blank because console output gets one appended. The dialog shows the same text without
// it, so comparisons with a dialog must trim.
QString Message(int line, char const* file, char const* function)
{
    return QStringLiteral("Assertion failed on line %1 in file %2 (function %3). ")
        .arg(QString::number(line), QString::fromLatin1(file), QString::fromLatin1(function));
}

// The host application objects' slot: repeats the report on the GUI thread.
class AssertingApplication : public QApplication
{
    Q_OBJECT

public:
    using QApplication::QApplication;
    // Has no lock of its own: the slot is expected to run on the GUI thread, and the tests check
    // exactly that from these entries.
    QList<QThread*> slotThreads;

public slots:
    void MVAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
    {
        slotThreads << QThread::currentThread();
        // The byte arrays made by toLatin1 live until the end of this full expression, so the char
        // pointers stay valid for the whole call, including the time a dialog is open. result is
        // passed through unchanged.
        MV_AssertFailed(fileName.toLatin1().constData(), lineNumber, function.toLatin1().constData(),
                        static_cast<int*>(result));
    }
};

// Answers every assertion dialog that opens, in the order of the scripted
// answers (then Yes), and notes what each dialog showed.
class DialogAnswerer : public QObject
{
public:
    enum Answer { Yes, No, Debugger };
    struct Seen
    {
        QString text, title, informative;
        int buttons = 0;
        bool yesIsDefault = false;
        bool hasDebuggerButton = false;
    };

    // A dialog blocks its caller, so the answer has to come from a timer that fires inside the
    // dialog's own event loop. Construct this after the application object, on the GUI thread, as
    // the tests do.
    explicit DialogAnswerer(QList<Answer> answers = {}) : answers(answers)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }

    QList<Seen> seen;
    int mostOpenAtOnce = 0;

private:
    void Poll()
    {
        QList<QMessageBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                open << box;
        // Stays at 1 if dialogs never overlap; the worker tests rely on it.
        mostOpenAtOnce = std::max(mostOpenAtOnce, int(open.size()));
        if (open.isEmpty())
            return;
        QMessageBox* box = open.first();
        Seen s;
        s.text = box->text();
        s.title = box->windowTitle();
        s.informative = box->informativeText();
        s.buttons = int(box->buttons().size());
        s.yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
        QAbstractButton* debuggerButton = nullptr;
        // The debugger button is not a standard button and has no id to ask for, so it is found by
        // its text and role.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Debugger" && box->buttonRole(b) == QMessageBox::ActionRole)
                debuggerButton = b;
        s.hasDebuggerButton = debuggerButton != nullptr;
        seen << s;
        Record("shown " + s.text);
        const Answer a = answers.isEmpty() ? Yes : answers.takeFirst();
        QAbstractButton* target = a == Yes ? box->button(QMessageBox::Yes)
                                 : a == No ? box->button(QMessageBox::No)
                                           : debuggerButton;
        // Logged before the click, since the click lets the reporting thread go on, and its
        // "returned" event could otherwise come first.
        Record("answered " + s.text);
        target->click();
    }

    QList<Answer> answers;
    QTimer timer;
};

class DiagnosticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The lock ends with this block, before the handler that takes the same mutex is
            // installed.
            QMutexLocker lock(&logMutex);
            consoleLines.clear();
            events.clear();
        }
        previousHandler = qInstallMessageHandler(CaptureDebug);
        // The switch and the wait are global and outlive a test. An answer of No in one test would
        // otherwise silence the dialogs of the next.
        MVDiagnostics::SetAssertionsEnabled(true);
        MVDiagnostics::SetWorkerHandOverWait(1000);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        MVDiagnostics::SetAssertionsEnabled(true);
        MVDiagnostics::SetWorkerHandOverWait(1000);
    }

    // An application object with the hosts' slot, for one test.
    struct App
    {
        // QApplication keeps references to argc and argv, so both must outlive it. Being declared
        // before app, they are constructed first and destroyed last.
        int argc = 1;
        char arg0[5] = "test";
        char* argv[2] = {arg0, nullptr};
        AssertingApplication app{argc, argv};
    };
};

} // namespace

// Runs first, while the process has no application object.
TEST_F(DiagnosticsTest, WithoutApplicationOnlyTheConsoleLine)
{
    // Holds only while no earlier test in the process has left an application object alive.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    MV_AssertFailed("a", 12, "f", nullptr);
    // Joined at once, which fixes the order of the two console lines.
    std::thread([] { MV_AssertFailed("b", 3, "g", nullptr); }).join();
    EXPECT_EQ(ConsoleLines(), (QStringList{Message(12, "a", "f"), Message(3, "b", "g")}));
}

TEST_F(DiagnosticsTest, WriteToConsoleAddsOneBlank)
{
    MV_WriteToConsole("plain text");
    // The literal is split before the e because a hex escape takes all hex digits that follow, and
    // \x9fe would be a single, too large character.
    MV_WriteToConsole(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e"));
    MV_WriteToConsole("");
    EXPECT_EQ(ConsoleLines(), (QStringList{"plain text ", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e "), " "}));
}

TEST_F(DiagnosticsTest, GuiThreadReportShowsTheDialogOnce)
{
    App a;
    DialogAnswerer answerer;
    // Returns once the dialog is answered, so the checks below need no waiting.
    MV_AssertFailed("a", 12, "f", nullptr);
    EXPECT_EQ(ConsoleLines(), QStringList{Message(12, "a", "f")});
    ASSERT_EQ(answerer.seen.size(), 1);
    DialogAnswerer::Seen const& s = answerer.seen.first();
    EXPECT_EQ(s.text, "Assertion failed on line 12 in file a (function f).");
    EXPECT_EQ(s.title, QCoreApplication::applicationName());
    EXPECT_EQ(s.informative, "Continue viewing failed assertions?");
    EXPECT_EQ(s.buttons, 3);
    EXPECT_TRUE(s.yesIsDefault);
    EXPECT_TRUE(s.hasDebuggerButton);
    EXPECT_TRUE(MVDiagnostics::AssertionsEnabled());
}

TEST_F(DiagnosticsTest, AnswersOnTheGuiThread)
{
    App a;
    DialogAnswerer answerer({DialogAnswerer::No, DialogAnswerer::Debugger, DialogAnswerer::No});

    // With a result the answer is only stored.
    int result = 0;
    // The caller receives No through result and decides for itself; the same answer without a
    // result switches the dialogs off, as the third report shows.
    MV_AssertFailed("r", 1, "h", &result);
    EXPECT_EQ(result, int(QMessageBox::No));
    EXPECT_TRUE(MVDiagnostics::AssertionsEnabled());

    if (!MVDiagnostics::DebuggerAttached()) {
        MV_AssertFailed("d", 2, "h", nullptr);
        EXPECT_TRUE(ConsoleLines().contains("Debugger break requested, but no debugger is attached. "));
        EXPECT_TRUE(MVDiagnostics::AssertionsEnabled());
    } else {
        // With a debugger attached the Debugger answer would stop the test. Passing a result uses
        // up that scripted answer harmlessly, so the next report still gets No and the count of
        // three dialogs holds.
        MV_AssertFailed("skip", 0, "", &result);
    }

    MV_AssertFailed("n", 3, "h", nullptr); // No: no more dialogs
    EXPECT_FALSE(MVDiagnostics::AssertionsEnabled());
    ASSERT_EQ(answerer.seen.size(), 3);

    {
        QMutexLocker lock(&logMutex);
        consoleLines.clear();
    }
    MV_AssertFailed("later", 4, "h", nullptr);
    // With assertions off, a report on the GUI thread still writes its console line, but one from
    // a worker leaves no line at all.
    std::thread([] { MV_AssertFailed("worker", 5, "h", nullptr); }).join();
    // Gives a dialog or slot call that was wrongly queued time to appear before the checks.
    QTest::qWait(50);
    EXPECT_EQ(ConsoleLines(), QStringList{Message(4, "later", "h")});
    EXPECT_EQ(answerer.seen.size(), 3);
    EXPECT_TRUE(a.app.slotThreads.isEmpty());
}

TEST_F(DiagnosticsTest, TwoWorkerReportsReachTheGuiThreadOneAfterTheOther)
{
    App a;
    DialogAnswerer answerer;
    // Releases both workers together, so that their reports compete for the GUI thread.
    std::latch start(2);
    std::atomic<int> done{0};
    auto worker = [&](char const* file, int line) {
        start.arrive_and_wait();
        MV_AssertFailed(file, line, "work", nullptr);
        Record(QStringLiteral("returned ") + file);
        // Raised last, so once done is 2 both "returned" events are already in the list.
        ++done;
    };
    std::thread t1(worker, "w1", 10);
    std::thread t2(worker, "w2", 20);
    // qWaitFor keeps handling events, which the slot and the dialogs need. Joining the threads
    // straight away would stop the GUI thread from serving them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load() == 2; }, 20000));
    t1.join();
    t2.join();

    const QStringList lines = ConsoleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.contains(Message(10, "w1", "work")));
    EXPECT_TRUE(lines.contains(Message(20, "w2", "work")));
    EXPECT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.mostOpenAtOnce, 1);
    ASSERT_EQ(a.app.slotThreads.size(), 2);
    for (QThread* t : a.app.slotThreads)
        EXPECT_EQ(t, a.app.thread());

    // Each worker went on only after its own dialog was answered, and the
    // second dialog opened only after the first was answered.
    const QStringList ev = Events();
    // Three events for each of the two reports: shown, answered and returned.
    ASSERT_EQ(ev.size(), 6);
    // Either worker may come first, so the expected order is derived from the first dialog shown.
    const QString first = ev[0].mid(QStringLiteral("shown ").size());
    const char* firstFile = first.contains("w1") ? "w1" : "w2";
    const char* secondFile = first.contains("w1") ? "w2" : "w1";
    const QString second = Message(first.contains("w1") ? 20 : 10, secondFile, "work").trimmed();
    EXPECT_EQ(ev, (QStringList{"shown " + first, "answered " + first, QStringLiteral("returned ") + firstFile,
                               "shown " + second, "answered " + second, QStringLiteral("returned ") + secondFile}));
}

TEST_F(DiagnosticsTest, WorkerReportDoesNotDeadlockWhileTheGuiThreadWaitsForIt)
{
    App a;
    DialogAnswerer answerer({DialogAnswerer::Yes, DialogAnswerer::No});
    // Kept short, so the worker gives up waiting for a GUI thread that handles no events.
    MVDiagnostics::SetWorkerHandOverWait(50);

    // The GUI thread blocks on the worker without handling events.
    auto first = std::async(std::launch::async, [] { MV_AssertFailed("blocked", 7, "run", nullptr); });
    // The limit turns a deadlock into a failed check instead of a test that hangs here.
    const bool firstReturned = first.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(firstReturned);

    // A report while the first still waits for the GUI thread does not wait.
    MVDiagnostics::SetWorkerHandOverWait(600000);
    auto second = std::async(std::launch::async, [] { MV_AssertFailed("queued", 8, "run", nullptr); });
    const bool secondReturned = second.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(secondReturned);
    // A worker's console line is written when the GUI thread repeats the report, and no events
    // have been handled yet.
    EXPECT_TRUE(ConsoleLines().isEmpty());

    // Once the GUI thread handles events, both dialogs come, one at a time;
    // the No given to the second (whose worker went on) still takes effect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answerer.seen.size() == 2 && !MVDiagnostics::AssertionsEnabled(); },
                                20000));
    EXPECT_EQ(answerer.mostOpenAtOnce, 1);
    EXPECT_EQ(ConsoleLines(), (QStringList{Message(7, "blocked", "run"), Message(8, "queued", "run")}));
    if (!firstReturned || !secondReturned) {
        first.wait();
        second.wait();
    }
}

TEST_F(DiagnosticsTest, SecondWorkerDoesNotWaitForTheFirstWorkersOpenReport)
{
    // DialogAnswerer is not used here, because the second worker has to be started from within the
    // first dialog's event loop.
    App a;
    MVDiagnostics::SetWorkerHandOverWait(50);
    // While the first worker's dialog is open, the GUI thread (inside the
    // dialog's event loop) waits for a second worker that also fails.
    std::future<void> second;
    bool secondReturned = false;
    int dialogs = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            // Blocks the GUI thread inside the timer callback while the first dialog is still
            // unanswered, for ten seconds at most. The click follows, so the second worker can't
            // depend on it to return.
            if (++dialogs == 1) {
                second = std::async(std::launch::async, [] { MV_AssertFailed("second", 2, "run", nullptr); });
                secondReturned = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            }
            box->button(QMessageBox::Yes)->click();
            return;
        }
    });
    poll.start();
    auto first = std::async(std::launch::async, [] { MV_AssertFailed("first", 1, "run", nullptr); });
    // A wait of zero seconds just asks for the state, so events are handled between the checks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                30000));
    EXPECT_TRUE(secondReturned);
    // The queued report still gets its dialog once the first is answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == 2; }, 20000));
    EXPECT_EQ(ConsoleLines(), (QStringList{Message(1, "first", "run"), Message(2, "second", "run")}));
    poll.stop();
    first.wait();
    // second has no state if no dialog ever opened, and waiting on such a future is undefined.
    if (second.valid())
        second.wait();
}

#include "diagnostics_test.moc"
