// The program's start-up and application object: open-documents events, the
// assertion slot, StandaloneMain's exit codes and the queueing of its
// command-line paths. Each test makes its own application object.
#include <memory>
#include <vector>

#include <QDialog>
#include <QFileOpenEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "filter/GeneralFilter.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostApplication.h"
#include "support/ImageFileFixtures.h"
#include "support/ScriptedPrompts.h"
#include "vorlen/Vorlen.h"

// Qt allows only one application object at a time, and the tests here need to build their own, so
// the answer has to be false.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

// The returned pointers lead into the byte arrays of storage, so storage must outlive the result
// and stay unchanged. The closing null is not counted in argc: two strings give three pointers and
// an argc of 2.
std::vector<char*> Arguments(std::vector<QByteArray>& storage)
{
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(StandaloneApplication, OpenDocumentsEventsQueueFiles)
{
    std::vector<QByteArray> storage{"vorlen2"};
    std::vector<char*> argv = Arguments(storage);
    // Qt's application classes keep a reference to argc, so it is a named variable declared before
    // app, and so outlives it.
    int argc = 1;
    StandaloneHostApplication app(argc, argv.data());
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Morvane"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("vorlen2"));

    // Without a window the path is accepted and dropped.
    QFileOpenEvent early(QStringLiteral("/photos/early.tif"));
    EXPECT_TRUE(app.event(&early));
    EXPECT_TRUE(early.isAccepted());

    std::unique_ptr<MainWindow> window(CreateMainWindow(&app.hostAdapter));
    app.hostAdapter.mainWindow = window.get();
    app.mainWindow = window.get();
    QFileOpenEvent first(QStringLiteral("/photos/a.tif"));
    QFileOpenEvent second(QStringLiteral("relative/b.jpg"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &first));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &second));
    // The list holds just the two later paths, in order and with the relative one unchanged;
    // early.tif was not kept back for the window.
    EXPECT_EQ(window->fileNames, (QStringList{QStringLiteral("/photos/a.tif"), QStringLiteral("relative/b.jpg")}));
    EXPECT_TRUE(window->automated);
    EXPECT_TRUE(window->addFilesButton->isHidden());

    // The assertion slot is found by name with this exact signature.
    EXPECT_GE(app.metaObject()->indexOfSlot("MVAssertFailed(QString,uint,QString,void*)"), 0);
    // window is declared after app and is destroyed first, so the pointer is cleared before it
    // would lead to a deleted window.
    app.mainWindow = nullptr;
}

TEST(StandaloneApplication, WithoutAFilterDialogStartUpFailsWithABox)
{
    GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
    // This must exist before StandaloneMain runs, because the box appears during that call and is
    // read from messages afterwards.
    ScriptedPrompts prompts;
    std::vector<QByteArray> storage{"vorlen2", "/tmp/x.tif"};
    std::vector<char*> argv = Arguments(storage);
    EXPECT_EQ(StandaloneMain(2, argv.data()), -1);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Morvane"));
    EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Critical);
    EXPECT_EQ(prompts.messages[0].parent, nullptr);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("no filter dialog")));
}

// Paths are queued unchanged and in order, accented letters intact; the
// batch starts by itself; a cancelled dialog ends with 0.
TEST(StandaloneApplication, CommandLinePathsRunTheBatch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The escapes are the UTF-8 bytes of the accented letters, which keeps the name independent of
    // the source file's encoding.
    const QString accented = dir.filePath(QString::fromUtf8("Pr\xc3\xa4sentation \xc3\xa9t\xc3\xa9.tif"));
    ImageFileFixtures::TiffSpec spec;
    ASSERT_TRUE(ImageFileFixtures::WriteTiff(accented, spec, [](int, int, int) { return 7u; }));

    InstallVorlenFilterFactory();
    QStringList queued;
    bool automated = false;
    // The factory runs inside StandaloneMain and takes its parent to be the MainWindow. It copies
    // the window's state into locals, so the checks after the call need no window.
    GeneralFilter::SetFilterDialogFactory(
        [&](QWidget* parent, int) -> boost::shared_ptr<QDialog> {
            auto* window = static_cast<MainWindow*>(parent);
            queued = window->fileNames;
            automated = window->automated;
            auto dialog = boost::shared_ptr<QDialog>(new QDialog(parent));
            // The zero timer fires only once an event loop runs, so the dialog is rejected after
            // the factory has returned it. With the dialog as context, the timer is dropped if the
            // dialog goes first.
            QTimer::singleShot(0, dialog.get(), &QDialog::reject);
            return dialog;
        },
        nullptr);
    // missing.tif is never created, yet it is expected in the queue.
    std::vector<QByteArray> storage{"vorlen2", accented.toLocal8Bit(), "missing.tif"};
    std::vector<char*> argv = Arguments(storage);
    EXPECT_EQ(StandaloneMain(3, argv.data()), 0);
    EXPECT_EQ(queued, (QStringList{accented, QStringLiteral("missing.tif")}));
    EXPECT_TRUE(automated);
    // The dialog factory refers to this test's locals, so it must be removed before they go out of
    // scope.
    GeneralFilter::SetFilterDialogFactory(nullptr, nullptr);
    GeneralFilter::SetFilterFactory(nullptr);
}

} // namespace
