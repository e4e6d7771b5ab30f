// The messages banner against a local HTTP server: the request it sends, how
// each kind of answer (a count, garbage, an HTTP error, an oversized body, no
// answer at all) changes what is stored, when a check is due for every
// frequency, the question before connecting, and the messages page.
#include <functional>
#include <string>

#include <QByteArray>
#include <QLabel>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "filter/PreferenceKeys.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/prefs/KestrinWidget.h"

namespace {

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());

struct Stored
{
    QDateTime view;
    QDateTime check;
    int count = 0;
};

Stored ReadStored()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    return {settings.value(QStringLiteral("Last Message View Time")).toDateTime(),
            settings.value(QStringLiteral("Last Message Check Time")).toDateTime(),
            settings.value(QStringLiteral("Last New Message Count")).toInt()};
}

void Store(Stored const& s)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    settings.setValue(QStringLiteral("Last Message View Time"), s.view);
    settings.setValue(QStringLiteral("Last Message Check Time"), s.check);
    settings.setValue(QStringLiteral("Last New Message Count"), s.count);
}

void SetPreference(const char* key, QVariant const& value)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    settings.setValue(QString::fromLatin1(key), value);
}

int RunningRequests(KestrinWidget& banner)
{
    return int(banner.NetworkManager().findChildren<QNetworkReply*>().size());
}

class KestrinTest : public ::testing::Test
{
protected:
    KestrinTest()
    {
        QSettings().remove(QString::fromLatin1(KESTRIN_GROUP));
        SetPreference(KESTRIN_SERVICE_ADDRESS_STR, server.Address());
    }
    ~KestrinTest() override { QSettings().remove(QString::fromLatin1(KESTRIN_GROUP)); }

    std::unique_ptr<KestrinWidget> MakeBanner(QDateTime now = kNow)
    {
        auto banner = std::make_unique<KestrinWidget>();
        banner->SetClock([now] { return now; });
        banner->SetUrlOpener([this](QUrl const& url) {
            opened.append(url);
            return true;
        });
        return banner;
    }

    // Runs one check and waits until its reply finished.
    void CheckAndWait(KestrinWidget& banner)
    {
        QSignalSpy finished(&banner.NetworkManager(), &QNetworkAccessManager::finished);
        banner.CheckMessages();
        ASSERT_EQ(RunningRequests(banner), 1);
        ASSERT_TRUE(finished.wait(5000));
    }

    LocalHttpServer server;
    QList<QUrl> opened;
};

TEST_F(KestrinTest, FreshStoreSendsOneRequestWithTheViewTimeOf1970)
{
    server.Answer(200, "<MessageCount>0</MessageCount>");
    auto banner = MakeBanner();
    EXPECT_EQ(banner->LastMessageViewTime(), KestrinWidget::default_datetime);
    EXPECT_EQ(banner->LastMessageViewTime().toSecsSinceEpoch(), 0);
    EXPECT_EQ(banner->MessageCheckFrequency(), 1);
    EXPECT_FALSE(banner->PromptBeforeConnecting());
    CheckAndWait(*banner);
    ASSERT_EQ(server.requestLines.size(), 1);
    EXPECT_EQ(server.requestLines.first(),
              QByteArray("GET /morvanemessaging/CheckMessages.aspx?version=1.0&date=0&35=0.0.0 HTTP/1.1"));
}

// Each answer, from stored times well in the past and a count of 2.
TEST_F(KestrinTest, AnswersChangeTheStoredValuesOnlyWhenTheyHoldACount)
{
    struct Case
    {
        const char* name;
        std::function<void(LocalHttpServer&)> answer;
        bool counted; // the check time moves to now
        int count;
        bool shown;
    };
    const QByteArray padding(1024 * 1024, 'x');
    const std::vector<Case> cases = {
        {"three with blanks", [](auto& s) { s.Answer(200, "<r><MessageCount> \t3 \n</MessageCount></r>"); }, true, 3,
         true},
        {"zero", [](auto& s) { s.Answer(200, "<MessageCount>0</MessageCount>"); }, true, 0, false},
        {"garbage count", [](auto& s) { s.Answer(200, "<MessageCount>many</MessageCount>"); }, true, 0, false},
        {"no tags", [](auto& s) { s.Answer(200, "<html>Service moved</html>"); }, false, 2, false},
        {"closing tag first", [](auto& s) { s.Answer(200, "</MessageCount>5<MessageCount>"); }, false, 2, false},
        {"tags after a NUL byte", [](auto& s) { s.Answer(200, QByteArray("x\0<MessageCount>5</MessageCount>", 32)); },
         false, 2, false},
        {"HTTP error", [](auto& s) { s.Answer(500, "<MessageCount>5</MessageCount>"); }, false, 2, false},
        {"1 MiB, tags beyond 64 KiB", [&](auto& s) { s.Answer(200, padding + "<MessageCount>5</MessageCount>"); },
         false, 2, false},
        {"1 MiB, count at the start", [&](auto& s) { s.Answer(200, "<MessageCount>4</MessageCount>" + padding); },
         true, 4, true},
        {"no answer", [](auto& s) { s.Silent(); }, false, 2, false},
    };
    const Stored before{kNow.addDays(-30), kNow.addDays(-20), 2};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Store(before);
        SetPreference(MESSAGE_CHECK_FREQ_STR, 0);
        c.answer(server);
        {
            auto banner = MakeBanner();
            // A short timeout for the server that never answers.
            banner->SetTransferTimeout(std::string(c.name) == "no answer" ? 300 : 5000);
            CheckAndWait(*banner);
            EXPECT_EQ(banner->isVisibleTo(nullptr), c.shown);
            EXPECT_EQ(banner->LastNewMessageCount(), c.count);
        }
        const Stored after = ReadStored();
        EXPECT_EQ(after.view, before.view);
        EXPECT_EQ(after.check, c.counted ? kNow : before.check);
        EXPECT_EQ(after.count, c.count);
        // Only the plug-in for 32-bit hosts remembers a failed check.
        EXPECT_FALSE(QSettings().contains(QStringLiteral("Kestrin/highLongOfPSN")));
    }
}

// For every frequency: a check exactly one interval after the last is not
// due, one second later it is.
TEST_F(KestrinTest, DueCheckFollowsTheFrequency)
{
    struct Case
    {
        int frequency;
        qint64 interval; // 0: never
    };
    const std::vector<Case> cases = {{0, 86400},     {1, 604800}, {2, 2592000}, {3, 15552000},
                                     {4, 0},         {-1, 86400}, {9, 86400}};
    server.Silent();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(KestrinWidget::CheckIntervalSeconds(c.frequency), c.interval);
        SetPreference(MESSAGE_CHECK_FREQ_STR, c.frequency);
        const qint64 probe = c.interval ? c.interval : 100LL * 365 * 86400;
        for (qint64 elapsed : {probe, probe + 1}) {
            Store({kNow.addDays(-400 * 365), kNow.addSecs(-elapsed), 0});
            auto banner = MakeBanner();
            banner->CheckMessages();
            EXPECT_EQ(RunningRequests(*banner), c.interval != 0 && elapsed > c.interval ? 1 : 0) << elapsed;
        }
    }
}

TEST_F(KestrinTest, TimesInTheFutureAreResetSoTheCheckIsDueAtOnce)
{
    server.Answer(200, "<MessageCount>1</MessageCount>");
    Store({kNow.addDays(3), kNow.addDays(2), 0});
    auto banner = MakeBanner();
    CheckAndWait(*banner);
    ASSERT_EQ(server.requestLines.size(), 1);
    EXPECT_TRUE(server.requestLines.first().contains("date=0&"));
    EXPECT_EQ(banner->LastMessageCheckTime(), kNow);
    EXPECT_TRUE(banner->isVisibleTo(nullptr));
}

TEST_F(KestrinTest, DecliningTheQuestionCountsAsACheck)
{
    ScriptedPrompts prompts;
    prompts.messageAnswers = {QMessageBox::No};
    SetPreference(PROMPT_BEFORE_CONNECT_STR, true);
    Store({kNow.addDays(-30), kNow.addDays(-20), 2});
    {
        auto banner = MakeBanner();
        banner->CheckMessages();
        EXPECT_EQ(RunningRequests(*banner), 0);
        // The earlier count was never looked at: the banner shows it.
        EXPECT_TRUE(banner->isVisibleTo(nullptr));
        EXPECT_EQ(banner->LastMessageCheckTime(), kNow);
    }
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages.first().title, QStringLiteral("Vorlen 2"));
    EXPECT_EQ(prompts.messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(prompts.messages.first().text.startsWith(
        QStringLiteral("Would you like to check for new Kestrin messages from Morvane?  You can")));
    EXPECT_EQ(ReadStored().check, kNow);

    // Within the week that follows nothing is asked and nothing is sent.
    {
        auto banner = MakeBanner(kNow.addDays(6));
        banner->CheckMessages();
        EXPECT_EQ(RunningRequests(*banner), 0);
    }
    EXPECT_EQ(prompts.messages.size(), 1);

    // Once it is due again a Yes sends the request.
    prompts.messageAnswers = {QMessageBox::Yes};
    auto banner = MakeBanner(kNow.addDays(8));
    banner->CheckMessages();
    EXPECT_EQ(RunningRequests(*banner), 1);
    EXPECT_EQ(prompts.messages.size(), 2);
}

TEST_F(KestrinTest, NeverChecksButShowsAnUnseenCountAndOpensThePage)
{
    const QDateTime viewed = QDateTime::fromSecsSinceEpoch(1300000000, QTimeZone::utc());
    SetPreference(MESSAGE_CHECK_FREQ_STR, 4);
    Store({viewed, viewed.addDays(1), 3});
    auto banner = MakeBanner();
    banner->CheckMessages();
    EXPECT_EQ(RunningRequests(*banner), 0);
    ASSERT_TRUE(banner->isVisibleTo(nullptr));

    // The page is opened with the view time as it was, then the view time is now.
    banner->OpenKestrinWebPage(QStringLiteral("#anything"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(),
              server.Address() + QStringLiteral("/morvanemessaging/ShowMessages.aspx?version=1.0&date=1300000000&35=0.0.0"));
    EXPECT_FALSE(banner->isVisibleTo(nullptr));
    EXPECT_EQ(banner->LastMessageViewTime(), kNow);
    EXPECT_TRUE(banner->GetCheckMessagesUrl().contains(QStringLiteral("date=%1&").arg(kNow.toSecsSinceEpoch())));
    banner.reset();
    EXPECT_EQ(ReadStored().view, kNow);

    // Seen: the next dialog does not show the count again.
    auto next = MakeBanner(kNow.addSecs(60));
    next->CheckMessages();
    EXPECT_FALSE(next->isVisibleTo(nullptr));
}

TEST_F(KestrinTest, LinkActivationOpensThePage)
{
    SetPreference(MESSAGE_CHECK_FREQ_STR, 4);
    Store({kNow.addDays(-2), kNow.addDays(-1), 1});
    auto banner = MakeBanner();
    banner->CheckMessages();
    QLabel* link = nullptr;
    for (QLabel* label : banner->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("Click here for new messages from Morvane")))
            link = label;
    ASSERT_NE(link, nullptr);
    emit link->linkActivated(QStringLiteral("#messages"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(banner->isVisibleTo(nullptr));
}

TEST_F(KestrinTest, OnlyHttpAndHttpsAddressesAreUsed)
{
    struct Case
    {
        const char* stored;
        const char* expectedPrefix;
    };
    const std::vector<Case> cases = {
        {"https://example.org/base/", "https://example.org/base/morvanemessaging/CheckMessages.aspx?"},
        {"HTTP://example.org", "http://example.org/morvanemessaging/CheckMessages.aspx?"},
        {"file:///etc/passwd", "https://messages.morvane.com/morvanemessaging/CheckMessages.aspx?"},
        {"javascript:alert(1)", "https://messages.morvane.com/morvanemessaging/CheckMessages.aspx?"},
        {"http://user:secret@example.org", "https://messages.morvane.com/morvanemessaging/CheckMessages.aspx?"},
        {"not an address", "https://messages.morvane.com/morvanemessaging/CheckMessages.aspx?"},
        {"", "https://messages.morvane.com/morvanemessaging/CheckMessages.aspx?"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        SetPreference(KESTRIN_SERVICE_ADDRESS_STR, QString::fromLatin1(c.stored));
        KestrinWidget banner;
        EXPECT_TRUE(banner.GetCheckMessagesUrl().startsWith(QString::fromLatin1(c.expectedPrefix)))
            << banner.GetCheckMessagesUrl().toStdString();
        EXPECT_TRUE(banner.GetCheckMessagesUrl().endsWith(QStringLiteral("?version=1.0&date=0&35=0.0.0")));
    }
}

TEST_F(KestrinTest, UnreadableStoredValuesFallBackToTheirDefaults)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    settings.setValue(QStringLiteral("Last Message View Time"), QStringLiteral("yesterday"));
    settings.setValue(QStringLiteral("Last Message Check Time"), 12);
    settings.setValue(QStringLiteral("Last New Message Count"), QStringLiteral("-4"));
    settings.setValue(QString::fromLatin1(PROMPT_BEFORE_CONNECT_STR), QStringLiteral("perhaps"));
    settings.setValue(QString::fromLatin1(MESSAGE_CHECK_FREQ_STR), QStringLiteral("often"));
    settings.sync();
    KestrinWidget banner;
    EXPECT_EQ(banner.LastMessageViewTime(), KestrinWidget::default_datetime);
    EXPECT_EQ(banner.LastMessageCheckTime(), KestrinWidget::default_datetime);
    EXPECT_EQ(banner.LastNewMessageCount(), 0);
    EXPECT_FALSE(banner.PromptBeforeConnecting());
    EXPECT_EQ(banner.MessageCheckFrequency(), 1);
}

} // namespace
