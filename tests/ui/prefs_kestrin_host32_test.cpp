// The messages banner of the plug-in for 32-bit hosts: a failed check is
// remembered for the host process in which it failed. No further request goes
// out from that process (also not after the question), the schedule stays as
// it was, a new process checks again, and a successful reply forgets it.
#include <unistd.h>

#include <QFile>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "support/Host32Application.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/prefs/KestrinWidget.h"

namespace {

using Serial = KestrinWidget::ProcessSerialNumber;

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
const QDateTime kLastCheck = kNow.addDays(-20);

QString Key(const char* name)
{
    return QString::fromLatin1(KESTRIN_GROUP) + u'/' + QString::fromLatin1(name);
}

QVariant Stored(const char* name)
{
    return QSettings().value(Key(name));
}

void SetStored(const char* name, QVariant const& value)
{
    QSettings().setValue(Key(name), value);
}

class Kestrin32Test : public ::testing::Test
{
protected:
    Kestrin32Test()
    {
        QSettings().remove(QString::fromLatin1(KESTRIN_GROUP));
        SetStored(KESTRIN_SERVICE_ADDRESS_STR, server.Address());
        // Daily checks, the last one 20 days ago: a check is due.
        SetStored(MESSAGE_CHECK_FREQ_STR, 0);
        SetStored("Last Message Check Time", kLastCheck);
    }
    ~Kestrin32Test() override { QSettings().remove(QString::fromLatin1(KESTRIN_GROUP)); }

    std::unique_ptr<KestrinWidget> MakeBanner()
    {
        auto banner = std::make_unique<KestrinWidget>();
        banner->SetClock([] { return kNow; });
        banner->SetProcessSource([this] { return process; });
        return banner;
    }

    // Opens one banner as a dialog would; true when it sent a request, which
    // has then finished.
    bool OpenDialogOnce()
    {
        auto banner = MakeBanner();
        EXPECT_TRUE(banner->RemembersFailedChecks());
        QSignalSpy finished(&banner->NetworkManager(), &QNetworkAccessManager::finished);
        banner->CheckMessages();
        if (banner->NetworkManager().findChildren<QNetworkReply*>().isEmpty())
            return false;
        EXPECT_TRUE(finished.wait(5000));
        return true;
    }

    LocalHttpServer server;
    Serial process{4242, 100000};
};

TEST_F(Kestrin32Test, AFailedCheckSilencesTheSameProcessUntilAnotherProcessSucceeds)
{
    server.Answer(500, "<MessageCount>5</MessageCount>");
    ASSERT_TRUE(OpenDialogOnce());
    EXPECT_EQ(Stored("highLongOfPSN").toUInt(), 4242u);
    EXPECT_EQ(Stored("lowLongOfPSN").toUInt(), 100000u);
    EXPECT_EQ(Stored("Last Message Check Time").toDateTime(), kLastCheck);

    // The same process: still due, nothing sent, the schedule unchanged.
    server.Answer(200, "<MessageCount>3</MessageCount>");
    EXPECT_FALSE(OpenDialogOnce());
    EXPECT_FALSE(OpenDialogOnce());
    EXPECT_EQ(server.requestLines.size(), 1);
    EXPECT_EQ(Stored("Last Message Check Time").toDateTime(), kLastCheck);

    // The host restarted with the same process id: another process.
    process.lowLongOfPSN = 100500;
    ASSERT_TRUE(OpenDialogOnce());
    EXPECT_EQ(server.requestLines.size(), 2);
    EXPECT_FALSE(QSettings().contains(Key("highLongOfPSN")));
    EXPECT_FALSE(QSettings().contains(Key("lowLongOfPSN")));
    EXPECT_EQ(Stored("Last New Message Count").toInt(), 3);
    EXPECT_EQ(Stored("Last Message Check Time").toDateTime(), kNow);
}

TEST_F(Kestrin32Test, ANetworkFailureIsRememberedAsWell)
{
    // Nothing listens on the port any more: the connection is refused.
    server.Close();
    ASSERT_TRUE(OpenDialogOnce());
    EXPECT_TRUE(QSettings().contains(Key("highLongOfPSN")));
    EXPECT_TRUE(MakeBanner()->hasresolveHostFailedinThisRun());
}

TEST_F(Kestrin32Test, TheQuestionIsStillAskedButNeitherAnswerSendsOrMovesTheSchedule)
{
    SetStored(PROMPT_BEFORE_CONNECT_STR, true);
    MakeBanner()->resolveHostFailed(true);
    ScriptedPrompts prompts;
    prompts.messageAnswers = {QMessageBox::Yes, QMessageBox::No};
    server.Answer(200, "<MessageCount>3</MessageCount>");
    EXPECT_FALSE(OpenDialogOnce());
    EXPECT_FALSE(OpenDialogOnce());
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(server.requestLines.isEmpty());
    EXPECT_EQ(Stored("Last Message Check Time").toDateTime(), kLastCheck);
}

TEST_F(Kestrin32Test, ASuccessfulReplyForgetsAFailureOfAnotherProcess)
{
    SetStored("highLongOfPSN", 77u);
    SetStored("lowLongOfPSN", 88u);
    server.Answer(200, "<MessageCount>0</MessageCount>");
    ASSERT_TRUE(OpenDialogOnce());
    EXPECT_FALSE(QSettings().contains(Key("highLongOfPSN")));
    EXPECT_FALSE(QSettings().contains(Key("lowLongOfPSN")));
}

TEST_F(Kestrin32Test, OnlyTwoReadableHalvesOfThisProcessCount)
{
    struct Case
    {
        const char* name;
        QVariant high; // invalid: absent
        QVariant low;
        bool remembered;
    };
    const std::vector<Case> cases = {
        {"this process", QStringLiteral("4242"), QStringLiteral("100000"), true},
        {"the low half missing", QStringLiteral("4242"), QVariant(), false},
        {"the high half missing", QVariant(), QStringLiteral("100000"), false},
        {"another process", QStringLiteral("4243"), QStringLiteral("100000"), false},
        {"negative", QStringLiteral("-4242"), QStringLiteral("100000"), false},
        {"beyond 32 bits", QStringLiteral("4294971538"), QStringLiteral("100000"), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(Key("highLongOfPSN"));
        QSettings().remove(Key("lowLongOfPSN"));
        if (c.high.isValid())
            SetStored("highLongOfPSN", c.high);
        if (c.low.isValid())
            SetStored("lowLongOfPSN", c.low);
        EXPECT_EQ(MakeBanner()->hasresolveHostFailedinThisRun(), c.remembered);
    }
    // An unreadable half reads as 0.
    process = {0, 100000};
    SetStored("highLongOfPSN", QStringLiteral("many"));
    SetStored("lowLongOfPSN", QStringLiteral("100000"));
    EXPECT_TRUE(MakeBanner()->hasresolveHostFailedinThisRun());
}

TEST(ProcessSerialNumber, ComesFromTheProcessIdAndItsStartTime)
{
    struct Case
    {
        QByteArray stat;
        Serial expected;
    };
    // The start time is the 22nd field; the command name may hold blanks
    // and parentheses.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20\n";
    const std::vector<Case> cases = {
        {"311 (host)" + tail, {311, 987654}},
        {"312 (a (b) c) d)" + tail, {312, 987654}},
        {"313 (host) S 1 2 3\n", {313, 0}},
        {"314 (host) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x 19\n", {314, 0}},
        // Beyond 32 bits: the low half of the ticks.
        {"315 (host) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4294967301 19\n", {315, 5}},
        {"garbage", {0, 0}},
        {"", {0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stat.toStdString());
        const Serial serial = KestrinWidget::ProcessSerialNumberFromStat(c.stat);
        EXPECT_EQ(serial.highLongOfPSN, c.expected.highLongOfPSN);
        EXPECT_EQ(serial.lowLongOfPSN, c.expected.lowLongOfPSN);
    }

    const Serial current = KestrinWidget::GetCurrentProcess();
    EXPECT_EQ(current.highLongOfPSN, quint32(::getpid()));
    EXPECT_NE(current.lowLongOfPSN, 0u);
    EXPECT_TRUE(KestrinWidget::SameProcess(current, KestrinWidget::GetCurrentProcess()));
    EXPECT_FALSE(KestrinWidget::SameProcess(current, {current.highLongOfPSN, current.lowLongOfPSN + 1}));
}

// Without a process source the banner uses the real process.
TEST_F(Kestrin32Test, TheRealProcessIsRemembered)
{
    KestrinWidget banner;
    banner.resolveHostFailed(true);
    const Serial current = KestrinWidget::GetCurrentProcess();
    EXPECT_EQ(Stored("highLongOfPSN").toUInt(), current.highLongOfPSN);
    EXPECT_EQ(Stored("lowLongOfPSN").toUInt(), current.lowLongOfPSN);
    EXPECT_TRUE(banner.hasresolveHostFailedinThisRun());
    banner.resolveHostFailed(false);
    EXPECT_FALSE(banner.hasresolveHostFailedinThisRun());
}

} // namespace
