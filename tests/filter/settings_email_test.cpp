// E-mailing a user setting: the file and the message text handed to the
// desktop's mail program (a fake xdg-email first on the search path), exactly
// as they are and never through a shell, and the messages of every failure.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/SettingsTreeTesting.h"
#include "support/TestSupport.h"

using namespace SettingsTreeTesting;

namespace {

// Puts a folder of fake programs first on the search path for as long as it
// lives (or makes it the whole search path).
class FakePrograms
{
public:
    explicit FakePrograms(bool only = false)
        : folder(VorlenTest::TemporaryRoot() + QStringLiteral("/fake-bin")), savedPath(qgetenv("PATH"))
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        qputenv("PATH", only ? folder.toLocal8Bit() : folder.toLocal8Bit() + ':' + savedPath);
    }
    ~FakePrograms()
    {
        qputenv("PATH", savedPath);
        QDir(folder).removeRecursively();
    }

    // A program that writes each of its arguments, each ended by a NUL,
    // into its record and ends with the exit code.
    void Add(QString const& name, int exitCode)
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                   Record(name).toLocal8Bit() + "'\nexit " + QByteArray::number(exitCode) + "\n");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString Record(QString const& name) const { return folder + QStringLiteral("/") + name + QStringLiteral(".ran"); }
    bool Ran(QString const& name) const { return QFile::exists(Record(name)); }
    QStringList Arguments(QString const& name) const
    {
        QFile file(Record(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QChar(0));
        arguments.removeLast(); // after the last NUL
        return arguments;
    }

private:
    QString folder;
    QByteArray savedPath;
};

class EmailSettings : public TreeTest
{
protected:
    void SendByEmail(QTreeWidgetItem* item)
    {
        prompts.menuHandler = Choose("Send By E-Mail");
        RightClick(*user, item);
    }
    QString ShownError() const
    {
        if (prompts.messages.size() != 1)
            return QStringLiteral("%1 messages").arg(prompts.messages.size());
        return prompts.messages[0].text;
    }
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(EmailSettings, TheMailProgramGetsExactlyTheFileAndTheText)
{
    const QString name = QStringLiteral("It's \"a\" $(x) `x` ; test");
    const QString path = User("It-10-s -7-a-7- $(x) `x` ; test.f1s", name, "");
    BuildTrees();
    FakePrograms programs;
    programs.Add("xdg-email", 0);
    programs.Add("x", 0); // would run if any text went through a shell

    SendByEmail(TopLevel(*user, name));
    EXPECT_TRUE(prompts.messages.isEmpty());
    const QString attached = QFileInfo(path).canonicalFilePath();
    EXPECT_EQ(programs.Arguments("xdg-email"),
              QStringList({"--attach", attached, "--body",
                           "The setting file '" + attached + "' has been attached to this message."}));
    EXPECT_FALSE(programs.Ran("x"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(EmailSettings, EveryFailureEndsInOneMessage)
{
    const QString path = User("Soft.f1s", "Soft", "");
    BuildTrees();
    const QString prefix = QStringLiteral("Error detected while emailing the setting.\n\n");

    {
        FakePrograms only(true); // no xdg-email anywhere on the search path
        SendByEmail(TopLevel(*user, "Soft"));
        EXPECT_EQ(ShownError(), prefix + "A required program (xdg-email) was not found.");
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_EQ(prompts.messages[0].icon, UserPrompts::Icon::Critical);
        EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(prompts.messages[0].title, "Vorlen 2");
        EXPECT_EQ(prompts.messages[0].parent, user.get());
    }
    {
        prompts.messages.clear();
        FakePrograms programs;
        programs.Add("xdg-email", 3);
        SendByEmail(TopLevel(*user, "Soft"));
        EXPECT_EQ(ShownError(), prefix + "xdg-email error 3.");
        EXPECT_TRUE(programs.Ran("xdg-email"));
    }
    {
        prompts.messages.clear();
        FakePrograms programs;
        programs.Add("xdg-email", 0);
        QFile::remove(path); // deleted behind the tree's back
        SendByEmail(TopLevel(*user, "Soft"));
        EXPECT_EQ(ShownError(), prefix + "Unable to make a reference to the setting file.");
        EXPECT_FALSE(programs.Ran("xdg-email"));
    }
}

TEST_F(EmailSettings, OnlyFilesOfTheUserSettingsFolderAreAttached)
{
    BuildTrees();
    const QString outsideFolder = VorlenTest::TemporaryRoot() + "/private";
    QDir().mkpath(outsideFolder);
    const QString outside = SettingsFixture::WriteSetting(outsideFolder, "Secret.f1s", "Secret", "");
    const QString factoryFile = Factory("Fac.f1s", "Fac", "");
    // A link inside the folder that leads out of it.
    const QString link = SettingsFixture::UserFolder() + "/Link.f1s";
    ASSERT_TRUE(QFile::link(outside, link));
    user->AddNewItem("Secret", "", outside, "");
    user->AddNewItem("Fac", "", factoryFile, "");
    user->AddNewItem("Link", "", link, "");
    FakePrograms programs;
    programs.Add("xdg-email", 0);

    for (const char* name : {"Secret", "Fac", "Link"}) {
        prompts.messages.clear();
        SendByEmail(TopLevel(*user, name));
        EXPECT_EQ(ShownError(), "Error detected while emailing the setting.\n\n"
                                "The setting file does not lie in the user settings folder.")
            << name;
    }
    EXPECT_FALSE(programs.Ran("xdg-email"));
}
