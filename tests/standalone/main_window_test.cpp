// The batch window for real (offscreen): its states and controls through a
// batch, every critical box, cancel and close while rendering, drops and the
// remembered folder of "Add Files...". The filter dialog is a small scripted
// one installed through the framework's dialog factory.
#include <functional>
#include <memory>
#include <new>

#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "filter/PreferenceKeys.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "support/ImageFileFixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "vorlen/Vorlen.h"

using namespace ImageFileFixtures;

// A filter dialog that plays the user once it is shown.
class ScriptedFilterDialog : public QDialog
{
    Q_OBJECT
public:
    // Takes the script by value and moves it into the member, so the dialog keeps its own copy.
    // Whatever that script captured by reference must still exist when the dialog is shown.
    ScriptedFilterDialog(QWidget* parent, std::function<void(QDialog&)> play) : QDialog(parent), play(std::move(play))
    {
    }
    // Counts calls of the slot below. PyramidReachesTheDialog compares two readings of it, so it
    // must not be reset while a dialog is open.
    int reloads = 0;

public Q_SLOTS:
    // Being a slot, it can be found by name through the meta-object, so a caller need not know
    // this class. That is what Q_OBJECT and the moc include at the end of the file serve.
    void ForceReloadOfImages() { ++reloads; }

protected:
    // Plays the script from a zero timer instead of at once, so that accept(), reject() or done()
    // reaches a dialog that has finished showing and whose event loop is turning. With the dialog
    // as context object, the timer is dropped if the dialog dies first. Each show event schedules
    // the script again.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        QTimer::singleShot(0, this, [this] { play(*this); });
    }

private:
    std::function<void(QDialog&)> play;
};

namespace {

// What the window shows: for each control whether it is visible and enabled.
struct Shown
{
    // The order matters: Now() and the constants below fill these by position. Add Files has two
    // flags, visible then enabled; for the list the flag means enabled, for the rest visible.
    bool addFiles, addFilesEnabled, run, cancel, filesBar, fileBar, listEnabled;
    bool operator==(Shown const&) const = default;
};

// Lets a failed EXPECT_EQ on two Shown values print the flags by name. It has to stay in the
// namespace of Shown for gtest to find it.
std::ostream& operator<<(std::ostream& out, Shown const& s)
{
    return out << "addFiles " << s.addFiles << "/" << s.addFilesEnabled << " run " << s.run << " cancel " << s.cancel
               << " filesBar " << s.filesBar << " fileBar " << s.fileBar << " list " << s.listEnabled;
}

// Fixture that builds a real window and adapter around replaceable dialog and render hooks. Its
// members are public because the case table in EveryCriticalBox reaches them through a BatchWindow
// reference, which protected access would forbid. Tests that loop over cases call TearDown() and
// SetUp() themselves to get a fresh window per case.
class BatchWindow : public ::testing::Test
{
public:
    // Installs working defaults, a dialog that accepts and a render that succeeds, so a test
    // replaces just the part it is about. It renews neither the folder nor the recorded prompts,
    // so tests that call it again clear the messages themselves.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        InstallVorlenFilterFactory();
        InstallDialog([](QDialog& d) { d.accept(); });
        // The hook looks up the member at each call instead of copying it, so a test can assign a
        // new function to render after SetUp() and it takes effect.
        GeneralFilter::SetRenderFunction([this](IHostAdapter* host, GeneralFilter* g) { return render(host, g); });
        render = [](IHostAdapter* host, GeneralFilter*) {
            // A render that writes the input back unchanged.
            MVImageBuffer buf(host->GetLayerArea(), host->GetBytesPerChannel(), 3);
            host->ReadInputPixels(buf);
            host->UpdateProgress(0.5);
            return host->WriteOutputPixels(buf);
        };
        // The window and the adapter refer to each other, so they are joined in steps: the adapter
        // first, then the window built on it, then the pointer back.
        adapterObject = std::make_unique<StandaloneHostAdapter>();
        window.reset(static_cast<Vorlen2MainWindow*>(CreateMainWindow(adapterObject.get())));
        adapterObject->mainWindow = window.get();
        window->show();
        QCoreApplication::processEvents();
    }
    // Destroys the window before the adapter it was built on. The static hooks are cleared because
    // their lambdas capture this fixture and would otherwise outlive it. The remembered folder is
    // removed because QSettings persists, and BrowseDirAcrossTwoRuns expects to start without one.
    // An already empty window pointer is fine here.
    void TearDown() override
    {
        window.reset();
        adapterObject.reset();
        GeneralFilter::SetRenderFunction(nullptr);
        GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
        GeneralFilter::SetFilterFactory(nullptr);
        QSettings().remove(QString::fromLatin1(BROWSE_DIR_STR));
    }

    // Replaces the dialog for the batches that follow; it works with the window already built,
    // since the factory runs when a dialog is wanted. The script is copied into the factory, but
    // test locals it captures by reference must live until the batch has ended.
    void InstallDialog(std::function<void(QDialog&)> play)
    {
        GeneralFilter::SetFilterDialogFactory(
            [this, play](QWidget* parent, int) -> boost::shared_ptr<QDialog> {
                dialogParent = parent;
                auto* d = new ScriptedFilterDialog(parent, play);
                lastDialog = d;
                // The shared pointer owns the dialog although it also has a Qt parent, so it has
                // to be released before that parent is destroyed.
                return boost::shared_ptr<QDialog>(d);
            },
            nullptr);
    }

    // Writes a 6 by 4 TIFF and returns its path. The samples differ by column, row and channel;
    // the last pixel's third channel is 5*20 + 3*9 + 2*50 = 227, which still fits in a byte. It
    // uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value, so
    // the path comes back even when writing failed.
    QString File(QString const& name)
    {
        const QString path = dir.filePath(name);
        TiffSpec layout;
        layout.width = 6;
        layout.height = 4;
        EXPECT_TRUE(WriteTiff(path, layout, [](int x, int y, int c) { return uint32_t(x * 20 + y * 9 + c * 50); }));
        return path;
    }

    // Takes the snapshot in the field order of Shown. isVisible() also depends on the ancestors,
    // so the flags mean something just while the window itself is shown.
    Shown Now() const
    {
        return {window->addFilesButton->isVisible(), window->addFilesButton->isEnabled(), window->runButton->isVisible(),
                window->cancelButton->isVisible(),   window->filesBar->isVisible(),      window->fileBar->isVisible(),
                window->fileList->isEnabled()};
    }

    // Collects the texts in the order the boxes appeared, so one comparison checks their number,
    // order and wording together.
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (UserPrompts::Message const& m : prompts.messages)
            texts << m.text;
        return texts;
    }

    // Runs the batch as the Run button does and lets the machine settle.
    void Run()
    {
        // Tests read the window right after Run() without further waiting, so the whole batch has
        // to be over when the event processing here returns.
        window->runButton->click();
        QCoreApplication::processEvents();
    }

    // Lives as long as the test, not as long as one window, so files written before a repeated
    // SetUp() are still there for the next case.
    QTemporaryDir dir;
    // Declared before the window and so destroyed after it. Messages pile up over a test until it
    // clears them.
    ScriptedPrompts prompts;
    std::unique_ptr<StandaloneHostAdapter> adapterObject;
    std::unique_ptr<Vorlen2MainWindow> window;
    std::function<MVResult(IHostAdapter*, GeneralFilter*)> render;
    QWidget* dialogParent = nullptr;
    ScriptedFilterDialog* lastDialog = nullptr;
};

// Idle: Add Files visible and enabled, Run visible, Cancel and both bars hidden, list enabled.
const Shown kIdle{true, true, true, false, false, false, true};
// While the filter dialog is open, Add Files stays visible but disabled and Run is gone; there is
// no Cancel button yet.
const Shown kDialog{true, false, false, false, false, false, true};
// A single file gets the per-file bar alone; the bar counting files appears just for a larger
// batch, as in the next constant.
const Shown kProcessingOne{true, false, false, true, false, true, true};
const Shown kProcessingMany{true, false, false, true, true, true, true};

TEST_F(BatchWindow, BuiltIdle)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorlen 2"));
    EXPECT_TRUE(window->acceptDrops());
    EXPECT_EQ(Now(), kIdle);
    EXPECT_EQ(window->cancelButton->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(window->filesBar->maximum(), 1);
    EXPECT_EQ(window->fileBar->maximum(), 100);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    // Nothing starts by itself without files from the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->autorunDue; }, 10000));
    // Gives the event loop more turns after the automatic start fell due, so that a batch started
    // by mistake would show in the checks below.
    VorlenTest::LetTimersRun(0, 2);
    // An idle window keeps its state machine running; it stops when a batch has ended. The other
    // tests use a stopped machine as the sign that the program is done.
    EXPECT_TRUE(window->stateMachine.isRunning());
    EXPECT_EQ(Now(), kIdle);
}

TEST_F(BatchWindow, EmptyListStaysIdleAndCanRunLater)
{
    Run();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("No images to process. Select an image and try again."));
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("vorlen2"));
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[0].parent, window.get());
    EXPECT_EQ(Now(), kIdle);

    // The same window must still work after the complaint: the message count stays at 1 because
    // the second run adds none, and this time the machine ends.
    window->fileAdded(File("later.tif"));
    Run();
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_FALSE(window->stateMachine.isRunning());
}

TEST_F(BatchWindow, StatesThroughAOneFileBatch)
{
    const QString path = File("one.tif");
    window->fileAdded(path);
    EXPECT_EQ(window->fileList->count(), 1);
    EXPECT_EQ(window->fileList->item(0)->text(), path);

    // All flags start false, so a hook that was never called leaves a value that matches neither
    // expected state.
    Shown inDialog{}, inRender{};
    bool wasRendering = false;
    InstallDialog([&](QDialog& d) {
        inDialog = Now();
        d.accept();
    });
    // Copies the default render before replacing it. Capturing the member itself would make the
    // new function call itself without end.
    const auto write = render;
    render = [&](IHostAdapter* host, GeneralFilter* g) {
        // Lets pending events take effect first, so the snapshot shows the window as the user
        // would see it during the render.
        QCoreApplication::processEvents();
        inRender = Now();
        wasRendering = window->rendering;
        return write(host, g);
    };
    Run();
    EXPECT_EQ(inDialog, kDialog);
    EXPECT_EQ(inRender, kProcessingOne);
    EXPECT_TRUE(wasRendering);
    EXPECT_FALSE(window->rendering);
    EXPECT_EQ(dialogParent, window.get());
    EXPECT_FALSE(window->stateMachine.isRunning());
    EXPECT_TRUE(prompts.messages.isEmpty());
    // The label and the bar keep their last values after the batch, so they can be read once the
    // machine has stopped.
    EXPECT_EQ(window->fileLabel->text(), QStringLiteral("100% complete processing one.tif"));
    EXPECT_EQ(window->fileBar->value(), 100);
    EXPECT_EQ(window->currentFileName, QStringLiteral("one.tif"));
}

TEST_F(BatchWindow, FilesFromTheStartRunBySelf)
{
    window->fileAdded(File("auto1.tif"));
    window->fileAdded(File("auto2.tif"));
    window->AddedFilesFromCommandLine();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->addFilesButton->isVisible());
    EXPECT_FALSE(window->runButton->isVisible());
    EXPECT_TRUE(window->automated);
    bool shown = false;
    // Replaces the accepting dialog before the wait below turns the event loop, in which the batch
    // starts without a click on Run.
    InstallDialog([&](QDialog& d) {
        shown = true;
        EXPECT_FALSE(window->runButton->isVisible());
        d.reject();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->stateMachine.isRunning(); }, 5000));
    EXPECT_TRUE(shown);
    // Cancelled by the user: no message, nothing rendered.
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(BatchWindow, ADocumentAfterTheAutomaticStartStartsTheBatch)
{
    // Lets the moment of the automatic start pass with an empty list, so that the later
    // AddedFilesFromCommandLine() has to start the batch itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->autorunDue; }, 10000));
    bool shown = false;
    InstallDialog([&](QDialog& d) {
        shown = true;
        d.reject();
    });
    window->fileAdded(File("late.tif"));
    window->AddedFilesFromCommandLine();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->stateMachine.isRunning(); }, 5000));
    EXPECT_TRUE(shown);
}

TEST_F(BatchWindow, EveryCriticalBox)
{
    struct Case
    {
        const char* what;
        // Runs after the case's SetUp() and gets the fixture as a parameter, so it acts on the new
        // window and may replace hooks that SetUp() has just installed.
        std::function<void(BatchWindow&)> arrange;
        QStringList texts;
    };
    // Has the name of a TIFF but not the content, so it can be listed and fails when it is loaded.
    const QString broken = dir.filePath("broken.tif");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a tiff");
    f.close();
    const QString good = File("good.tif");
    const Case cases[] = {
        {"nothing loads", [&](BatchWindow& t) { t.window->fileAdded(broken); t.window->fileAdded(broken); },
         {QStringLiteral("One or more errors occurred while reading images.  No images were able to be loaded, so "
                         "the operation cannot continue.")}},
        {"a file before the first loadable fails",
         [&](BatchWindow& t) { t.window->fileAdded(broken); t.window->fileAdded(good); },
         {QStringLiteral("One or more errors occurred while reading images.")}},
        {"no filter",
         [&](BatchWindow& t) {
             t.window->fileAdded(good);
             // An empty pointer from the factory stands for a filter that cannot be made. The next
             // SetUp() installs the real factory again.
             GeneralFilter::SetFilterFactory([](int) { return boost::shared_ptr<Filter>(); });
         },
         {QStringLiteral("General error processing image.  Reinstalling the product may fix the problem. (2)")}},
        {"dialog fails",
         [&](BatchWindow& t) {
             t.window->fileAdded(good);
             // 7 is neither Accepted (1) nor Rejected (0), so it counts as a failure; a rejected
             // dialog would end the batch without a message.
             t.InstallDialog([](QDialog& d) { d.done(7); });
         },
         {QStringLiteral("The operation failed.")}},
        {"dialog out of memory",
         [&](BatchWindow& t) {
             t.window->fileAdded(good);
             GeneralFilter::SetFilterDialogFactory(
                 [](QWidget*, int) -> boost::shared_ptr<QDialog> { throw std::bad_alloc(); }, nullptr);
         },
         {QStringLiteral("The operation failed: the filter ran out of available memory.")}},
        {"render fails",
         [&](BatchWindow& t) {
             t.window->fileAdded(good);
             // A negative result is reported as a failure, whereas the cancel tests return 1 and
             // expect no failure box.
             t.render = [](IHostAdapter*, GeneralFilter*) { return MVResult(-1); };
         },
         {QStringLiteral("The operation failed.")}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already called SetUp() once, so each case first takes down the previous
        // window. The last one is left to gtest's own TearDown().
        TearDown();
        prompts.messages.clear();
        // Answers further dialogs that go through the prompts, so none of them waits for a user.
        prompts.dialogHandler = [](QDialog&) { return int(QDialog::Accepted); };
        SetUp();
        c.arrange(*this);
        Run();
        QStringList texts = MessageTexts();
        EXPECT_EQ(texts, c.texts);
        for (UserPrompts::Message const& m : prompts.messages)
            EXPECT_EQ(m.title, QStringLiteral("vorlen2"));
        // Every failure ends the program; the one that reads on renders.
        EXPECT_FALSE(window->stateMachine.isRunning());
    }
}

// Esc while the Cancel button is shown, with the file list holding the
// focus: the abort is set without a question (the button's shortcut clicks
// it once its press has shown, which the render's event processing lets in).
TEST_F(BatchWindow, CancelOneFileAtOnce)
{
    window->fileAdded(File("c.tif"));
    bool aborted = false;
    render = [&](IHostAdapter* host, GeneralFilter*) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->cancelButton->isVisible());
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Puts the focus away from the Cancel button, so Escape has to work as the window's
        // shortcut and not as a key sent to the button.
        window->fileList->setFocus();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        // The click follows the key press with a delay, so the abort is waited for. If it does not
        // come within ten seconds, the render returns 0 and the test fails instead of hanging.
        aborted = QTest::qWaitFor([&] { return host->CheckAbort(); }, 10000);
        return MVResult(aborted ? 1 : 0);
    };
    const std::vector<uint8_t> before = ReadFileBytes(dir.filePath("c.tif"));
    Run();
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(window->abortRequested);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(ReadFileBytes(dir.filePath("c.tif")), before);
    EXPECT_FALSE(window->stateMachine.isRunning());
}

TEST_F(BatchWindow, CancelThreeFilesAsksFirst)
{
    for (char const* name : {"t1.tif", "t2.tif", "t3.tif"})
        window->fileAdded(File(QString::fromLatin1(name)));
    const std::vector<uint8_t> third = ReadFileBytes(dir.filePath("t3.tif"));
    // Answers are used in order: the first click on Cancel is declined, the second confirmed,
    // which gives the {false, true} expected from CheckAbort() below.
    prompts.messageAnswers = {QMessageBox::No, QMessageBox::Yes};
    std::vector<bool> abortSeen;
    QString filesLabelDuringFirst;
    const auto write = render;
    render = [&](IHostAdapter* host, GeneralFilter* g) {
        if (host->GetCurrentFile() == 0)
            filesLabelDuringFirst = window->filesLabel->text();
        // File numbers start at 0, so this is the second of the three files. The first has been
        // written by then and the third must stay untouched.
        if (host->GetCurrentFile() == 1) {
            EXPECT_EQ(Now(), kProcessingMany);
            window->cancelButton->click();
            abortSeen.push_back(host->CheckAbort());
            window->cancelButton->click();
            abortSeen.push_back(host->CheckAbort());
            return MVResult(1);
        }
        return write(host, g);
    };
    Run();
    EXPECT_EQ(filesLabelDuringFirst, QStringLiteral("0 of 3 files processed"));
    EXPECT_EQ(abortSeen, (std::vector<bool>{false, true}));
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Are you sure you want to cancel?"));
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Vorlen 2"));
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::None);
    EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(prompts.messages[0].defaultButton, QMessageBox::Yes);
    // The label ends at 3 of 3 although the second file was cancelled and the third not rendered,
    // so it does not tell how many files were written.
    EXPECT_EQ(window->filesLabel->text(), QStringLiteral("3 of 3 files processed"));
    EXPECT_EQ(ReadFileBytes(dir.filePath("t3.tif")), third);
    EXPECT_FALSE(window->stateMachine.isRunning());
}

TEST_F(BatchWindow, CloseDuringARenderIsRefusedAndStopsTheBatch)
{
    struct Case { int files; std::deque<QMessageBox::StandardButton> answers; int questions; bool stops; };
    // A single file stops without a question. With two files the answer decides: No lets both
    // render, Yes stops after the first.
    const Case cases[] = {{1, {}, 0, true}, {2, {QMessageBox::No}, 1, false}, {2, {QMessageBox::Yes}, 1, true}};
    for (Case const& c : cases) {
        // Folds the case into one number for the failure trace: the three cases give 110, 21 and
        // 121.
        SCOPED_TRACE(c.files * 10 + c.questions + (c.stops ? 100 : 0));
        TearDown();
        SetUp();
        prompts.messages.clear();
        prompts.messageAnswers = c.answers;
        for (int k = 0; k < c.files; ++k)
            window->fileAdded(File(QStringLiteral("close%1.tif").arg(k)));
        // Starts as true so that the check fails if the render is never called.
        bool closedDuringRender = true;
        bool abortAfterClose = false;
        int renders = 0;
        render = [&](IHostAdapter* host, GeneralFilter*) {
            // Closes in the first render alone; a second attempt would ask again and spoil the
            // count of questions.
            if (++renders == 1) {
                window->close();
                closedDuringRender = !window->isVisible();
                abortAfterClose = host->CheckAbort();
            }
            return MVResult(host->CheckAbort() ? 1 : 0);
        };
        Run();
        EXPECT_FALSE(closedDuringRender);
        EXPECT_EQ(abortAfterClose, c.stops);
        EXPECT_EQ(renders, c.stops ? 1 : c.files);
        EXPECT_EQ(int(prompts.messages.size()), c.questions);
        EXPECT_FALSE(window->stateMachine.isRunning());
    }
}

TEST_F(BatchWindow, DropsListFilesOnly)
{
    const QString image = File("dropped.tif");
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    QDir(dir.path()).mkdir(QStringLiteral("folder"));

    QMimeData data;
    // One entry of each kind: folder, image, text file, missing file and web address. The two
    // existing local files are kept, in the order dropped; the type is not judged until loading.
    data.setUrls({QUrl::fromLocalFile(dir.filePath("folder")), QUrl::fromLocalFile(image), QUrl::fromLocalFile(text),
                  QUrl::fromLocalFile(dir.filePath("missing.tif")), QUrl(QStringLiteral("https://example.com/a.tif"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(window->fileNames, (QStringList{image, text}));
    EXPECT_EQ(window->fileList->count(), 2);

    QMimeData plain;
    plain.setText(QStringLiteral("just text"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // Set as accepted beforehand, so the check passes just when the window itself refuses the
    // drag.
    refused.setAccepted(true);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    // The non-image fails when the batch loads it, after the image: the
    // error log reports it.
    prompts.dialogHandler = [](QDialog&) { return int(QDialog::Accepted); };
    // The image loads first, so the text file's failure goes to the log dialog and no critical box
    // appears. In EveryCriticalBox the unreadable file comes first and does raise a box.
    Run();
    EXPECT_TRUE(MessageTexts().isEmpty());
    EXPECT_EQ(prompts.dialogTitles, QStringList{QStringLiteral("Vorlen 2")});
    EXPECT_FALSE(window->stateMachine.isRunning());
}

TEST_F(BatchWindow, FilesDroppedDuringTheRenderWaitForAnotherBatch)
{
    window->fileAdded(File("first.tif"));
    const QString late = File("late.tif");
    render = [&](IHostAdapter*, GeneralFilter*) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(late)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        return MVResult(0);
    };
    Run();
    // The window lists the dropped file at once, but the adapter still has the one file the batch
    // began with.
    EXPECT_EQ(window->fileNames.size(), 2);
    EXPECT_EQ(adapterObject->NumberOfFiles(), 1);
}

TEST_F(BatchWindow, BrowseDirAcrossTwoRuns)
{
    const QString a = File("browse_a.tif");
    const QString b = File("browse_b.tif");
    // One answer holding two paths. The second click finds no answer left, which counts as a
    // cancelled chooser.
    prompts.fileAnswers = {{a, b}};
    window->addFilesButton->click();
    ASSERT_EQ(prompts.fileRequests.size(), 1);
    EXPECT_EQ(prompts.fileRequests[0].caption, QStringLiteral("Open File"));
    EXPECT_EQ(prompts.fileRequests[0].nameFilter, QStringLiteral("TIFF Images(*.tif *.tiff *jpg *jpeg)"));
    EXPECT_TRUE(prompts.fileRequests[0].startFolder.isEmpty());
    EXPECT_EQ(window->fileNames, (QStringList{a, b}));
    EXPECT_EQ(QSettings().value(QStringLiteral("BrowseDir")).toString(), QDir(dir.path()).absolutePath());

    // A cancelled chooser changes nothing.
    window->addFilesButton->click();
    EXPECT_EQ(window->fileNames.size(), 2);

    // The next run of the program opens the chooser there.
    window.reset();
    // Declared before the second window, so it is destroyed after it.
    StandaloneHostAdapter secondAdapter;
    std::unique_ptr<MainWindow> second(CreateMainWindow(&secondAdapter));
    second->show();
    // The window is held by its base type here, so the button is found by object name; renaming
    // that object would make this lookup return null.
    second->findChild<QPushButton*>(QStringLiteral("addFilesButton"))->click();
    // Three requests: the one that chose files, the cancelled one and this one, which is index 2.
    ASSERT_EQ(prompts.fileRequests.size(), 3);
    EXPECT_EQ(prompts.fileRequests[2].startFolder, QDir(dir.path()).absolutePath());
}

// The pyramid of a file that "Apply && Next" loads reaches the dialog that
// is open (the first file's may be done before the dialog exists).
TEST_F(BatchWindow, PyramidReachesTheDialog)
{
    for (char const* name : {"big1.tif", "big2.tif"}) {
        const QString big = dir.filePath(QString::fromLatin1(name));
        TiffSpec layout;
        layout.width = 256;
        layout.height = 192;
        // Columns run from 0 to 255, so the mask changes nothing and each row is a ramp through
        // all byte values.
        ASSERT_TRUE(WriteTiff(big, layout, [](int x, int, int) { return uint32_t(x & 255); }));
        window->fileAdded(big);
    }
    int reloads = 0;
    bool moved = false;
    InstallDialog([&](QDialog& d) {
        // The cast holds because InstallDialog() builds its dialogs as ScriptedFilterDialog.
        auto& dialog = static_cast<ScriptedFilterDialog&>(d);
        // The first file's pyramid may already have caused a reload. With 1 counted before and 2
        // after the move, the result is 1, owed to the second file alone.
        const int before = dialog.reloads;
        moved = adapterObject->MoveToNextFile(true);
        (void)QTest::qWaitFor([&] { return dialog.reloads > before; }, 20000);
        reloads = dialog.reloads - before;
        // Ends the batch without rendering once the count is taken.
        d.reject();
    });
    Run();
    EXPECT_TRUE(moved);
    EXPECT_GE(reloads, 1);
}

} // namespace

#include "main_window_test.moc"
