// The copy engine: items replaced only when not older, folders made, times
// and modes given, administrator rights asked for only when the user's own
// rights fail, and destinations that could write elsewhere refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "InstallerFixtures.h"
#include "installer/install/InstallFilesController.h"
#include "installer/system/StringTable.h"

using namespace InstallerTest;

namespace {
// Three whole-second times, far enough apart that rounding in a file system cannot change which
// one is later.
const QDateTime kOld = QDateTime::fromSecsSinceEpoch(1500000000);
const QDateTime kNew = QDateTime::fromSecsSinceEpoch(1600000000);
const QDateTime kNewer = QDateTime::fromSecsSinceEpoch(1700000000);

// The root must be declared before the controller: members are built in order and the controller
// takes its context from the root. Each Engine has a root, launcher and log of its own, so tests
// can use several without mixing their records.
struct Engine {
    TestRoot root;
    InstallFilesController controller{root.Context()};
    // The path lies below the test's own system root, not in the real /usr/local. Without a name
    // it is the product folder itself, with no slash at the end.
    QString Dest(QString const& name = QString()) const
    {
        const QString base = root.Env().systemRoot + QStringLiteral("/usr/local/share/Morvane/Vorlen 2");
        return name.isEmpty() ? base : base + u'/' + name;
    }
    QString Src(QString const& name) const { return root.Env().payloadFolder + QStringLiteral("/Manual/") + name; }
};
} // namespace

TEST(CopyEngine, ReplacesOnlyWhenNotOlderAndKeepsTimes)
{
    Engine e;
    // The payload time is compared with the installed time set below: nothing installed, offered
    // later, offered earlier, and both equal.
    e.root.Payload(QStringLiteral("Manual/new.pdf"), "new", kNew);
    e.root.Payload(QStringLiteral("Manual/newer.pdf"), "offered", kNewer);
    e.root.Payload(QStringLiteral("Manual/older.pdf"), "offered", kOld);
    e.root.Payload(QStringLiteral("Manual/equal.pdf"), "offered", kNew);
    // A name that starts with a dot is passed in explicitly, to show that the engine drops it even
    // when asked for it.
    e.root.Payload(QStringLiteral("Manual/.hidden"), "x", kNew);
    e.root.Write(e.Dest(QStringLiteral("newer.pdf")), "installed", kNew);
    e.root.Write(e.Dest(QStringLiteral("older.pdf")), "installed", kNew);
    e.root.Write(e.Dest(QStringLiteral("equal.pdf")), "installed", kNew);

    const QStringList sources = {e.Src(QStringLiteral("new.pdf")), e.Src(QStringLiteral("newer.pdf")),
                                 e.Src(QStringLiteral("older.pdf")), e.Src(QStringLiteral("equal.pdf")),
                                 e.Src(QStringLiteral(".hidden"))};
    e.controller.InstallSourceDirectories(sources, e.Dest());

    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("new.pdf"))), "new");
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("newer.pdf"))), "offered");
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("older.pdf"))), "installed");
    // Equal times count as not older, so installing the same release again rewrites its files.
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("equal.pdf"))), "offered");
    EXPECT_FALSE(QFileInfo::exists(e.Dest(QStringLiteral(".hidden"))));
    // The copy carries the payload's time, not the time of installing. The next run depends on
    // this, because it compares the two again.
    EXPECT_EQ(TestRoot::Time(e.Dest(QStringLiteral("new.pdf"))), kNew);
    EXPECT_EQ(TestRoot::Time(e.Dest(QStringLiteral("newer.pdf"))), kNewer);
    EXPECT_EQ(TestRoot::Mode(e.Dest(QStringLiteral("new.pdf"))), 0644u);
    EXPECT_EQ(TestRoot::Mode(e.Dest()), 0755u);
    // The path ends in "..", so this looks at the folder one level above the product folder.
    EXPECT_EQ(TestRoot::Mode(e.Dest() + QStringLiteral("/..")), 0755u);
    EXPECT_FALSE(e.controller.FileOpErrorOccurred());
    EXPECT_FALSE(e.controller.AuthDenied());
    // The kept older.pdf counts as in place too, which makes four; the hidden file does not count.
    EXPECT_EQ(e.controller.ItemsInPlace(), 4);
    // The user's own rights sufficed: no administrator rights were asked for.
    EXPECT_TRUE(e.root.launcher.calls.empty());
    // The log line is the translated text followed directly by the file name, so both must be
    // joined without a gap.
    EXPECT_TRUE(e.root.log.Contains(StringTable::Text(QStringLiteral("installing_file")) + QStringLiteral("new.pdf")));
    EXPECT_TRUE(e.root.log.Contains(QStringLiteral("removing existing file...")));
}

TEST(CopyEngine, FoldersAreCopiedWholeWithTimesLinksAndModes)
{
    Engine e;
    const QString help = e.root.Env().payloadFolder + QStringLiteral("/Help");
    e.root.Write(help + QStringLiteral("/errors.html"), "<html/>", kOld);
    e.root.Write(help + QStringLiteral("/img/a.png"), "png", kOld);
    e.root.Write(help + QStringLiteral("/run.sh"), "#!/bin/sh\n", kOld);
    // Only the owner may run the source script. The copy ends up as 0755, so the engine works out
    // its modes from the execute right and does not copy them.
    QFile::setPermissions(help + QStringLiteral("/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    e.root.Write(help + QStringLiteral("/.DS_Store"), "x", kOld);
    // The link is relative, so that its copy can point at the copied errors.html next to it
    // instead of back into the payload.
    ASSERT_EQ(symlink("errors.html", QFile::encodeName(help + QStringLiteral("/index.html")).constData()), 0);
    // Folder times are set after all entries have been written, because adding an entry changes
    // the time of its folder.
    TestRoot::SetTime(help + QStringLiteral("/img"), kOld);
    TestRoot::SetTime(help, kOld);

    e.controller.InstallSourceDirectories({help}, e.Dest());
    const QString out = e.Dest(QStringLiteral("Help"));
    EXPECT_EQ(TestRoot::Read(out + QStringLiteral("/img/a.png")), "png");
    EXPECT_EQ(TestRoot::Time(out + QStringLiteral("/img/a.png")), kOld);
    // The engine faces the same order: it can give a folder its time only once the contents are
    // in, or the copying itself would overwrite it.
    EXPECT_EQ(TestRoot::Time(out + QStringLiteral("/img")), kOld);
    EXPECT_EQ(TestRoot::Time(out), kOld);
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/index.html")).symLinkTarget(), out + QStringLiteral("/errors.html"));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/.DS_Store")));
    EXPECT_EQ(TestRoot::Mode(out), 0755u);
    EXPECT_EQ(TestRoot::Mode(out + QStringLiteral("/img")), 0755u);
    EXPECT_EQ(TestRoot::Mode(out + QStringLiteral("/run.sh")), 0755u);
    EXPECT_EQ(TestRoot::Mode(out + QStringLiteral("/errors.html")), 0644u);
}

// An offered bundle wins when its version is equal or higher, compared part by part as numbers. So
// 1.10 is kept against 1.9, although it sorts first as text, and 10 is kept against 2.1. An
// unreadable version loses on either side: installed, it is replaced by 1.0; offered, it does not
// replace 1.0. The row with 999.1.0.1000 departs from the plain order, since 2.0 replaces it.
TEST(CopyEngine, BundleVersionsCompareNumberByNumber)
{
    struct Case {
        const char* installed;
        const char* offered;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"2.0.3", "2.0.3", true},  {"2.0.3", "2.0.4", true},  {"2.0.3", "2.1", true},
        {"2.0.3", "1.9", false},   {"10", "2.1", false},      {"2.1", "10", true},
        {"1.10", "1.9", false},    {"2.0", "2.0.0", true},    {"999.1.0.1000", "2.0", true},
        {"junk", "1.0", true},     {"1.0", "junk", false},
    };
    for (Case const& c : cases) {
        // A new root for each row, so that no bundle from an earlier row is left in the
        // destination.
        Engine e;
        const QString name = QStringLiteral("Vorlen 2.plugin");
        e.root.PayloadBundle(QStringLiteral("PlugIn64/") + name, QString::fromLatin1(c.offered));
        const QString installed = e.Dest(name);
        // The version record alone is enough to stand for an installed bundle, since the decision
        // rests on that text.
        e.root.Write(installed + QStringLiteral("/Contents/BundleVersion"), QByteArray(c.installed));
        e.controller.InstallSourceBundles({e.root.Env().payloadFolder + QStringLiteral("/PlugIn64/") + name}, e.Dest());
        // Trimmed because a record may end in a line break, which would spoil the comparison with
        // the plain version text.
        const QByteArray now = TestRoot::Read(installed + QStringLiteral("/Contents/BundleVersion")).trimmed();
        EXPECT_EQ(now == QByteArray(c.offered), c.replaced) << c.installed << " <- " << c.offered;
    }
    EXPECT_EQ(InstallFilesController::ParseVersion(QStringLiteral("2.0.3")).parts, (std::vector<unsigned>{2, 0, 3}));
}

TEST(CopyEngine, BundleWithoutVersionRecordAndSingleFilePrograms)
{
    Engine e;
    // A source folder without a version record never replaces an installed bundle.
    e.root.Payload(QStringLiteral("PlugIn64/Loose.plugin/file"), "loose", kNewer);
    e.root.Write(e.Dest(QStringLiteral("Loose.plugin/Contents/BundleVersion")), "1.0");
    // A single-file program is replaced by a program that is not older...
    e.root.Payload(QStringLiteral("PlugIn64/tool"), "offered", kNewer);
    e.root.Write(e.Dest(QStringLiteral("tool")), "installed", kNew);
    // ...and an installed item that is no bundle is always replaced by a bundle.
    e.root.PayloadBundle(QStringLiteral("PlugIn64/Was a file.plugin"), QStringLiteral("1.0"), kOld);
    e.root.Write(e.Dest(QStringLiteral("Was a file.plugin")), "plain", kNewer);
    // After a skipped item a missing one is still copied.
    e.root.PayloadBundle(QStringLiteral("PlugIn64/Z.plugin"), QStringLiteral("1.0"));
    const QString in = e.root.Env().payloadFolder + QStringLiteral("/PlugIn64/");
    e.controller.InstallSourceBundles({in + QStringLiteral("Loose.plugin"), in + QStringLiteral("tool"),
                                       in + QStringLiteral("Was a file.plugin"), in + QStringLiteral("Z.plugin")},
                                      e.Dest());
    EXPECT_FALSE(QFileInfo::exists(e.Dest(QStringLiteral("Loose.plugin/file"))));
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("tool"))), "offered");
    // The path must have changed from a file to a folder, so the old file has to be removed before
    // the bundle can be copied.
    EXPECT_TRUE(QFileInfo(e.Dest(QStringLiteral("Was a file.plugin"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(e.Dest(QStringLiteral("Z.plugin/Contents/BundleVersion"))));
}

TEST(CopyEngine, FailingUserRightsAreRetriedWithAdministratorRights)
{
    Engine e;
    e.root.Payload(QStringLiteral("Manual/a.pdf"), "a", kNew);
    e.root.Payload(QStringLiteral("Manual/b.pdf"), "b", kNewer);
    e.root.Write(e.Dest(QStringLiteral("b.pdf")), "old b", kOld);
    // The product folder cannot be made, nothing can be copied or removed
    // inside it and no owner can be given with the user's own rights.
    e.root.files.FailUnder(FailingFileOps::MakeFolderOp, e.Dest() + QStringLiteral("/sub"));
    e.root.files.FailUnder(FailingFileOps::CopyOp, e.Dest());
    e.root.files.FailUnder(FailingFileOps::RemoveOp, e.Dest());
    e.root.files.FailUnder(FailingFileOps::AttributesOp, e.Dest());
    // Two folders are missing here, which is why the expected mkdir call carries the option that
    // makes parents as well.
    const QString sub = e.Dest(QStringLiteral("sub/deeper"));
    e.controller.InstallSourceDirectories({e.Src(QStringLiteral("a.pdf"))}, sub);
    e.controller.InstallSourceDirectories({e.Src(QStringLiteral("b.pdf"))}, e.Dest());

    // The engine's own file operations fail here, so this content can only have arrived through
    // the launched tools. Times and modes must still come out as on the normal path.
    EXPECT_EQ(TestRoot::Read(sub + QStringLiteral("/a.pdf")), "a");
    EXPECT_EQ(TestRoot::Time(sub + QStringLiteral("/a.pdf")), kNew);
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("b.pdf"))), "b");
    EXPECT_EQ(TestRoot::Mode(e.Dest(QStringLiteral("b.pdf"))), 0644u);
    EXPECT_EQ(TestRoot::Mode(sub), 0755u);
    EXPECT_FALSE(e.controller.FileOpErrorOccurred());
    EXPECT_FALSE(e.controller.AuthDenied());

    const auto& calls = e.root.launcher.calls;
    // The count is checked before the first entry is read. One mkdir, two cp and one rm make at
    // least four calls.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].tool, QStringLiteral("/bin/mkdir"));
    EXPECT_EQ(calls[0].arguments, QStringList({QStringLiteral("-m755"), QStringLiteral("-p"), QStringLiteral("--"), sub}));
    EXPECT_EQ(e.root.launcher.CountOf(QStringLiteral("/bin/cp")), 2);
    // Only b.pdf had an installed copy to remove, while both files had to be copied.
    EXPECT_EQ(e.root.launcher.CountOf(QStringLiteral("/bin/rm")), 1);
    for (auto const& call : calls) {
        // The two dashes end the options, so a path that starts with a dash is still taken as a
        // path.
        EXPECT_TRUE(call.arguments.contains(QStringLiteral("--"))) << call.tool.toStdString();
        if (call.tool == u"/bin/chown") {
            // Files made with administrator rights would otherwise belong to the administrator, so
            // the owner given is the logged-in user with the install group.
            EXPECT_TRUE(call.arguments.contains(e.root.Env().loginName + u':' + e.root.Env().installGroup));
        }
    }
}

TEST(CopyEngine, RefusedRightsStopTheListAndAreRemembered)
{
    Engine e;
    e.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    e.root.files.FailUnder(FailingFileOps::MakeFolderOp, e.Dest());
    // The user dismisses the request for rights. Without a folder there is nothing to copy into,
    // so no cp may follow.
    e.root.launcher.scriptedCodes[QStringLiteral("/bin/mkdir")] = LaunchCode::kCanceled;
    e.controller.InstallSourceDirectories({e.Src(QStringLiteral("a.pdf"))}, e.Dest());
    EXPECT_TRUE(e.controller.AuthDenied());
    EXPECT_FALSE(QFileInfo::exists(e.Dest(QStringLiteral("a.pdf"))));
    EXPECT_EQ(e.root.launcher.CountOf(QStringLiteral("/bin/cp")), 0);

    // A copy refused with administrator rights ends the list at once.
    Engine c;
    c.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    c.root.Payload(QStringLiteral("Manual/b.pdf"), "b");
    c.root.files.FailUnder(FailingFileOps::CopyOp, c.Dest());
    c.root.launcher.scriptedCodes[QStringLiteral("/bin/cp")] = LaunchCode::kDenied;
    c.controller.InstallSourceDirectories({c.Src(QStringLiteral("a.pdf")), c.Src(QStringLiteral("b.pdf"))}, c.Dest());
    EXPECT_TRUE(c.controller.AuthDenied());
    // One call for two files: b.pdf is not tried, so the user is not asked again after a refusal.
    EXPECT_EQ(c.root.launcher.CountOf(QStringLiteral("/bin/cp")), 1);
    EXPECT_FALSE(c.controller.FailureNotes().isEmpty());

    // The fatal codes run from 5530 to 5540 with both ends included; the neighbours 5529 and 5541
    // are outside. Code 1 must stay outside as well, because a tool that merely fails returns it,
    // and that may not end the list.
    EXPECT_TRUE(InstallFilesController::IsFatalAuthCode(5530));
    EXPECT_TRUE(InstallFilesController::IsFatalAuthCode(5540));
    EXPECT_FALSE(InstallFilesController::IsFatalAuthCode(5529));
    EXPECT_FALSE(InstallFilesController::IsFatalAuthCode(5541));
    EXPECT_FALSE(InstallFilesController::IsFatalAuthCode(0));
    EXPECT_FALSE(InstallFilesController::IsFatalAuthCode(1));
}

TEST(CopyEngine, AnItemStillMissingIsReportedAndTheNextFollows)
{
    Engine e;
    e.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    e.root.Payload(QStringLiteral("Manual/b.pdf"), "b");
    // Only the path of a.pdf fails, so b.pdf can still be copied with the user's own rights.
    e.root.files.FailUnder(FailingFileOps::CopyOp, e.Dest(QStringLiteral("a.pdf")));
    e.root.launcher.scriptedCodes[QStringLiteral("/bin/cp")] = 1; // cp fails, not for want of rights
    e.controller.InstallSourceDirectories({e.Src(QStringLiteral("a.pdf")), e.Src(QStringLiteral("b.pdf"))}, e.Dest());
    // The two flags are kept apart: a tool that ran and failed sets the error flag, and only
    // refused rights set the other one and stop the list.
    EXPECT_TRUE(e.controller.FileOpErrorOccurred());
    EXPECT_FALSE(e.controller.AuthDenied());
    EXPECT_EQ(TestRoot::Read(e.Dest(QStringLiteral("b.pdf"))), "b");
    ASSERT_EQ(e.root.prompts.alerts.size(), 1u);
    EXPECT_EQ(e.root.prompts.alerts[0].title, StringTable::Text(QStringLiteral("install_error_title")));
    EXPECT_TRUE(e.root.prompts.alerts[0].message.contains(e.Dest(QStringLiteral("a.pdf"))));
    // A single button, since the user can only take note and go on with the remaining items.
    EXPECT_EQ(e.root.prompts.alerts[0].buttons, QStringList{StringTable::Text(QStringLiteral("install_error_proceed"))});
    EXPECT_TRUE(e.root.log.Contains(QStringLiteral("Could not install file: ") + e.Dest(QStringLiteral("a.pdf"))));
}

TEST(CopyEngine, DotsAndLinksAreRefused)
{
    Engine e;
    e.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    const QStringList source = {e.Src(QStringLiteral("a.pdf"))};

    // ".." in a destination folder.
    e.controller.InstallSourceDirectories(source, e.root.Env().systemRoot + QStringLiteral("/usr/../etc"));
    EXPECT_TRUE(e.controller.FileOpErrorOccurred());
    EXPECT_FALSE(QFileInfo::exists(e.root.Env().systemRoot + QStringLiteral("/etc")));

    // A folder that leads through a link into a place the user cannot write.
    Engine l;
    l.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    const QString guarded = l.root.Path(QStringLiteral("guarded"));
    l.root.Folder(guarded);
    // The file operations are told to treat the folder as closed, so the result does not hang on
    // the real rights of the account that runs the test.
    l.root.files.MarkUnwritable(guarded);
    const QString link = l.root.Env().homeFolder + QStringLiteral("/plugins");
    l.root.Folder(l.root.Env().homeFolder);
    ASSERT_EQ(symlink(QFile::encodeName(guarded).constData(), QFile::encodeName(link).constData()), 0);
    l.controller.InstallSourceDirectories({l.Src(QStringLiteral("a.pdf"))}, link + QStringLiteral("/Morvane"));
    EXPECT_TRUE(l.controller.FileOpErrorOccurred());
    EXPECT_FALSE(QFileInfo::exists(guarded + QStringLiteral("/Morvane")));
    // A refused destination is not an operation that failed for want of rights, so it must not
    // lead to a request for administrator rights.
    EXPECT_TRUE(l.root.launcher.calls.empty());

    // A link into a place the user may write is followed to its canonical folder.
    Engine w;
    w.root.Payload(QStringLiteral("Manual/a.pdf"), "a");
    const QString open = w.root.Path(QStringLiteral("open"));
    w.root.Folder(open);
    w.root.Folder(w.root.Env().homeFolder);
    const QString wlink = w.root.Env().homeFolder + QStringLiteral("/plugins");
    ASSERT_EQ(symlink(QFile::encodeName(open).constData(), QFile::encodeName(wlink).constData()), 0);
    w.controller.InstallSourceDirectories({w.Src(QStringLiteral("a.pdf"))}, wlink + QStringLiteral("/Morvane"));
    EXPECT_FALSE(w.controller.FileOpErrorOccurred());
    // The file is looked for below the link's target, which shows that the new folder was made
    // there.
    EXPECT_EQ(TestRoot::Read(open + QStringLiteral("/Morvane/a.pdf")), "a");

    // An installed item that is a link is left alone: replacing it would
    // write wherever it points.
    Engine i;
    // The payload is newer than the link's target, so the age rule alone would allow the
    // replacement and only the link can be the cause of the refusal.
    i.root.Payload(QStringLiteral("Manual/a.pdf"), "a", kNewer);
    i.root.Folder(i.Dest());
    const QString target = i.root.Path(QStringLiteral("victim"));
    i.root.Write(target, "keep", kOld);
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(i.Dest(QStringLiteral("a.pdf"))).constData()), 0);
    i.controller.InstallSourceDirectories({i.Src(QStringLiteral("a.pdf"))}, i.Dest());
    EXPECT_TRUE(i.controller.FileOpErrorOccurred());
    EXPECT_EQ(TestRoot::Read(target), "keep");
    // Both the target's content and the link itself must survive, so the engine may neither write
    // through the link nor remove it first.
    EXPECT_TRUE(QFileInfo(i.Dest(QStringLiteral("a.pdf"))).isSymLink());

    // Empty and relative folders.
    QString reason;
    // The result is empty for a refused folder, and the reason is handed back through the pointer.
    EXPECT_FALSE(i.controller.CheckedFolder(QString(), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(i.controller.CheckedFolder(QStringLiteral("relative/path"), &reason));
}

// The folder is made before the list is walked, so later steps can count on it even when there is
// nothing to copy.
TEST(CopyEngine, EmptyListStillMakesTheFolder)
{
    Engine e;
    e.controller.InstallSourceDirectories({}, e.Dest());
    EXPECT_TRUE(QFileInfo(e.Dest()).isDir());
    EXPECT_EQ(TestRoot::Mode(e.Dest()), 0755u);
}

TEST(CopyEngine, ToolOutputIsDecodedAsWholeSequences)
{
    Engine e;
    // 63 ASCII bytes put the two-byte "é" across the first 64-byte piece.
    const QString text = QString(63, u'a') + QStringLiteral("é and ✓ at the end");
    const std::optional<QString> output =
        e.controller.StringByLaunching(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s"), text});
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, text);
    // An exit code other than 0 gives no value at all, which differs from an empty text printed by
    // a tool that succeeded.
    e.root.launcher.scriptedCodes[QStringLiteral("/usr/bin/false")] = 1;
    EXPECT_FALSE(e.controller.StringByLaunching(QStringLiteral("/usr/bin/false"), {}));
    // No shell: an argument is never a command.
    const std::optional<QString> literal =
        e.controller.StringByLaunching(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s"), QStringLiteral("$(id)")});
    // A shell would have put the output of id here. The text comes back unchanged because
    // arguments go straight to the program.
    EXPECT_EQ(literal.value_or(QString()), QStringLiteral("$(id)"));
}
