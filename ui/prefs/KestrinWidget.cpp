/*
 * Runs the messages check in one pass: the constructor loads the stored times and count,
 * CheckMessages decides from them whether to ask, send or show, and the destructor stores them
 * again. A request is answered later through the network manager's finished signal, while
 * ReadReplyBody gathers the body in properties of the reply itself, so a running request needs no
 * member here. The check time sets the schedule; the view time dates the request and, set against
 * the check time, decides whether a stored count is shown.
 */
#include "ui/prefs/KestrinWidget.h"

#include <algorithm>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSettings>
#include <QTimeZone>
#include <QUrlQuery>

#include "filter/PreferenceKeys.h"
#include "filter/settings/UserPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/prefs/PreferenceValues.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void RegisterPrefsResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(VorlenPrefsResources);
        return true;
    }();
    (void)registered;
}

namespace {

const char* const kLastViewTimeKey = "Last Message View Time";
const char* const kLastCheckTimeKey = "Last Message Check Time";
const char* const kLastCountKey = "Last New Message Count";

const char* const kCheckMessagesPath = "/morvanemessaging/CheckMessages.aspx";
const char* const kShowMessagesPath = "/morvanemessaging/ShowMessages.aspx";

// The product's number at the messages service, when no application object
// of ours answers it.
constexpr int kProductMessageId = 35;

// Reply properties: the body read so far, and whether it reached the limit
// (the transfer was then stopped on purpose).
const char* const kBodyProperty = "kestrinBody";
const char* const kBodyFullProperty = "kestrinBodyFull";

const QByteArray kOpenTag = QByteArrayLiteral("<MessageCount>");
const QByteArray kCloseTag = QByteArrayLiteral("</MessageCount>");

// The stored address when it is an absolute http or https address with a
// host, else the service's own.
QUrl UsableServiceAddress(QString const& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address with a user name or password in it is refused as well, and the default taken. The
    // query and fragment are dropped because ServiceUrl puts its own query on the address.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty() && url.userInfo().isEmpty())
        return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return QUrl(QString::fromLatin1(KestrinWidget::defaultServiceAddress));
}

} // namespace

const QDateTime KestrinWidget::default_datetime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
const char* const KestrinWidget::defaultServiceAddress = "https://messages.morvane.com";

// The manager is a member and also has this widget as its QObject parent. No double delete
// follows, because members are destroyed before the QObject base deletes its children, and the
// manager takes itself off that list when it goes.
KestrinWidget::KestrinWidget()
    : QFrame(nullptr), networkManager(this), remembersFailedChecks(BaseGraphicsApplication::RunningFor32BitHosts())
{
    RegisterPrefsResources();
    LoadKestrinSettings();
    connect(&networkManager, &QNetworkAccessManager::finished, this, &KestrinWidget::MessageCheckFinished);

    // An explicit hide keeps the banner hidden when the dialog that adopts it is shown; Qt would
    // otherwise show it along with its parent.
    hide();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);

    envelope = new QLabel(this);
    envelope->setPixmap(QPixmap(QStringLiteral(":/icons/envelope_24_normal.png")));
    envelope->setFixedSize(envelope->sizeHint());

    link = new QLabel(this);
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"#messages\">%1</a>")
                      .arg(tr("Click here for new messages from Morvane").toHtmlEscaped()));
    link->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    link->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    connect(link, &QLabel::linkActivated, this, &KestrinWidget::OpenKestrinWebPage);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(envelope);
    layout->addWidget(link);
    layout->setContentsMargins(2, 2, 2, 2);
}

KestrinWidget::~KestrinWidget()
{
    // A request still running ends with the manager; its signals must not
    // reach this half-destroyed banner.
    networkManager.disconnect(this);
    for (QNetworkReply* reply : networkManager.findChildren<QNetworkReply*>())
        reply->disconnect(this);
    SaveKestrinSettings();
}

void KestrinWidget::LoadKestrinSettings()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    lastMessageViewTime = ReadDateTimePreference(settings, kLastViewTimeKey, default_datetime);
    lastMessageCheckTime = ReadDateTimePreference(settings, kLastCheckTimeKey, default_datetime);
    lastNewMessageCount = std::max(0, ReadIntPreference(settings, kLastCountKey, 0));
    messageCheckFrequency = ReadIntPreference(settings, MESSAGE_CHECK_FREQ_STR, 1);
    promptBeforeConnecting = ReadBoolPreference(settings, PROMPT_BEFORE_CONNECT_STR, false);
    serviceAddress = UsableServiceAddress(
        settings.value(QString::fromLatin1(KESTRIN_SERVICE_ADDRESS_STR), QString::fromLatin1(defaultServiceAddress))
            .toString());
}

// The frequency, the prompt choice and the address are left alone, so values stored by the
// preferences dialog while this banner lived are not overwritten with old ones.
void KestrinWidget::SaveKestrinSettings()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(KESTRIN_GROUP));
    settings.setValue(QString::fromLatin1(kLastViewTimeKey), lastMessageViewTime);
    settings.setValue(QString::fromLatin1(kLastCheckTimeKey), lastMessageCheckTime);
    settings.setValue(QString::fromLatin1(kLastCountKey), lastNewMessageCount);
}

// The numbers are the positions in the preferences dialog's frequency list, so both must keep one
// order. Choice 1 gives 7 * 86400 = 604800 seconds; a month counts as 30 days and half a year as
// 180.
qint64 KestrinWidget::CheckIntervalSeconds(int frequency)
{
    constexpr qint64 day = 86400;
    switch (frequency) {
    case 0:
        return day;
    case 1:
        return 7 * day;
    case 2:
        return 30 * day;
    case 3:
        return 180 * day;
    case 4:
        return 0;
    default:
        return day;
    }
}

void KestrinWidget::CheckMessages()
{
    const qint64 interval = CheckIntervalSeconds(messageCheckFrequency);
    const QDateTime now = Now();
    // A time in the future means the clock was set back: check at once.
    if (now < lastMessageCheckTime)
        lastMessageCheckTime = default_datetime;
    if (now < lastMessageViewTime)
        lastMessageViewTime = default_datetime;

    // The gap must exceed the interval: with the weekly choice 604800 seconds is not yet due and
    // 604801 is. A check time not stored yet is 1970, so a first run is due for every choice but
    // "Never".
    if (interval != 0 && lastMessageCheckTime.secsTo(now) > interval) {
        const bool agreed = !promptBeforeConnecting || PromptToCheckMessages();
        // After a failure in this host process nothing is sent and the
        // schedule stays as it was, so the next process checks at once.
        if (remembersFailedChecks && hasresolveHostFailedinThisRun())
            return;
        if (agreed) {
            // The stored count is not shown while a request is out; MessageCheckFinished decides
            // on the banner when the answer comes.
            CheckWebServiceForNewMessages();
            return;
        }
        // Declining counts as a check for the schedule.
        lastMessageCheckTime = now;
    }

    if (lastMessageViewTime < lastMessageCheckTime && lastNewMessageCount > 0)
        show();
}

bool KestrinWidget::PromptToCheckMessages()
{
    const QMessageBox::StandardButton answer = UserPrompts::Show(
        this, UserPrompts::Icon::Question,
        tr("Would you like to check for new Kestrin messages from Morvane?  You can turn off this warning and "
           "change other Kestrin settings by accessing the preferences dialog."),
        QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void KestrinWidget::CheckWebServiceForNewMessages()
{
    QNetworkRequest request{QUrl(GetCheckMessagesUrl())};
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = networkManager.get(request);
    // The body is collected as it arrives, so that no more than the limit is
    // ever held.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { ReadReplyBody(reply); });
}

QString KestrinWidget::GetCheckMessagesUrl() const
{
    return ServiceUrl(QString::fromLatin1(kCheckMessagesPath)).toString(QUrl::FullyEncoded);
}

QString KestrinWidget::GetShowMessagesUrl() const
{
    return ServiceUrl(QString::fromLatin1(kShowMessagesPath)).toString(QUrl::FullyEncoded);
}

QUrl KestrinWidget::ServiceUrl(QString const& page) const
{
    QUrl url = serviceAddress;
    QString path = url.path();
    // Trailing slashes go because the page starts with one: a base path of /a/ gives
    // /a/morvanemessaging/CheckMessages.aspx.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + page);

    // The service takes seconds since 1970 UTC, unsigned.
    const qint64 viewSeconds = std::max<qint64>(0, lastMessageViewTime.toSecsSinceEpoch());
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    const int messageId = application ? application->GetKestrinMessageID() : kProductMessageId;
    // With no stored view time and no application object the query is version=1.0&date=0&35=0.0.0.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
    query.addQueryItem(QStringLiteral("date"), QString::number(viewSeconds));
    query.addQueryItem(QString::number(messageId), QStringLiteral("0.0.0"));
    url.setQuery(query);
    return url;
}

void KestrinWidget::ReadReplyBody(QNetworkReply* reply)
{
    if (reply->property(kBodyFullProperty).toBool())
        return;
    QByteArray body = reply->property(kBodyProperty).toByteArray();
    // Reads no more than the room left: with 60000 bytes held, at most 5536 more are taken, up to
    // 65536.
    body += reply->read(maximumBodyBytes - body.size());
    reply->setProperty(kBodyProperty, body);
    if (body.size() >= maximumBodyBytes) {
        // Enough: the rest is not the service's answer. Stopping the
        // transfer finishes the reply, which is then read as it stands.
        reply->setProperty(kBodyFullProperty, true);
        // abort() emits finished before it returns, so MessageCheckFinished runs inside this call.
        // The body and the full mark must be in the properties by then, or the stop would count as
        // a failure.
        if (reply->isRunning())
            reply->abort();
    }
}

void KestrinWidget::MessageCheckFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    // A body stopped at the limit ends the transfer on purpose: not a failure.
    const bool bodyFull = reply->property(kBodyFullProperty).toBool();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status does not fail by itself, and a status outside 200 to 299 fails even when
    // the body reached the limit.
    const bool failed = (reply->error() != QNetworkReply::NoError && !bodyFull) ||
                        (status.isValid() && (status.toInt() < 200 || status.toInt() > 299));
    if (remembersFailedChecks)
        resolveHostFailed(failed);
    // The check time stays unchanged after a failure, as it does below for a reply without both
    // tags, so the schedule still finds the check due.
    if (failed)
        return;

    if (!bodyFull)
        ReadReplyBody(reply);
    QByteArray body = reply->property(kBodyProperty).toByteArray();
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);

    const qsizetype open = body.indexOf(kOpenTag);
    if (open < 0)
        return;
    const qsizetype countStart = open + kOpenTag.size();
    const qsizetype close = body.indexOf(kCloseTag, countStart);
    if (close < 0)
        return;

    lastMessageCheckTime = Now();
    bool ok = false;
    // Blanks around the number are allowed: " 3 " gives 3, while "many" and "-2" give 0, and the
    // check still counts as done.
    const int count = QString::fromLatin1(body.mid(countStart, close - countStart)).trimmed().toInt(&ok);
    lastNewMessageCount = ok ? std::max(0, count) : 0;
    if (lastNewMessageCount > 0)
        show();
}

void KestrinWidget::OpenKestrinWebPage(QString const&)
{
    // The address is built before the view time moves, because it carries that time: afterwards
    // the page would be asked for messages newer than this very click.
    const QUrl url(GetShowMessagesUrl());
    if (urlOpener)
        urlOpener(url);
    else
        QDesktopServices::openUrl(url);
    lastMessageViewTime = Now();
    hide();
}

QDateTime KestrinWidget::Now() const
{
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

void KestrinWidget::SetClock(Clock c)
{
    clock = std::move(c);
}

void KestrinWidget::SetUrlOpener(UrlOpener opener)
{
    urlOpener = std::move(opener);
}

void KestrinWidget::SetTransferTimeout(int milliseconds)
{
    // At least 1, because Qt reads a timeout of 0 as none at all.
    transferTimeoutMs = std::max(1, milliseconds);
}

void KestrinWidget::SetProcessSource(ProcessSource source)
{
    processSource = std::move(source);
}
