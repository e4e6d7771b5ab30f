#pragma once
// The filter dialog's messages banner: decides from the preferences whether
// a check with the maker's messages service is due, asks the user first when
// the preferences say so, sends one GET request for the count of messages
// that are new since the user last looked, and shows an envelope with a link
// when there are any. The link opens the messages page and hides the banner.
// The view time, the check time and the count persist in the "Kestrin" group.
//
// In the plug-in for 32-bit hosts the banner also remembers, for the life of
// the host's process, that a check failed: no further request goes out from
// that process until a later one succeeds (from any process).
#include <functional>

#include <QDateTime>
#include <QFrame>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

class QLabel;
class QNetworkReply;

class KestrinWidget : public QFrame
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using UrlOpener = std::function<bool(QUrl const&)>;

    // A process of the host, as the preferences remember it: the process id
    // (high half) and the process's start time in clock ticks after boot
    // (low half), so that a restarted host whose id was reused is another
    // process.
    struct ProcessSerialNumber
    {
        quint32 highLongOfPSN = 0;
        quint32 lowLongOfPSN = 0;
    };
    using ProcessSource = std::function<ProcessSerialNumber()>;

    // Built hidden and without a parent; the filter dialog's layout adopts it.
    KestrinWidget();
    ~KestrinWidget() override;

    void LoadKestrinSettings();
    void SaveKestrinSettings();

    // Runs once per filter dialog: sends the request when a check is due (and
    // the user agrees, when asked), else shows the banner when the stored
    // count holds messages the user has not seen.
    void CheckMessages();
    // True only when the user answers Yes.
    bool PromptToCheckMessages();
    void CheckWebServiceForNewMessages();

    // True: stores the current process's serial number as the process in
    // which the last check failed; false: forgets it.
    void resolveHostFailed(bool failed);
    // True only when a failed check is remembered for the current process.
    bool hasresolveHostFailedinThisRun() const;
    // Whether this banner remembers failed checks: the plug-in for 32-bit
    // hosts' banner does.
    bool RemembersFailedChecks() const { return remembersFailedChecks; }

    // The calling process's serial number, from /proc/self/stat.
    static ProcessSerialNumber GetCurrentProcess();
    // The serial number read from one process's stat line (its id, then the
    // command name in parentheses, then the fields whose 20th is the start
    // time); zero halves for what cannot be read.
    static ProcessSerialNumber ProcessSerialNumberFromStat(QByteArray const& stat);
    static bool SameProcess(ProcessSerialNumber const& a, ProcessSerialNumber const& b);

    QString GetCheckMessagesUrl() const;
    QString GetShowMessagesUrl() const;

    // Seconds between two checks for a stored frequency choice; 0 for never.
    static qint64 CheckIntervalSeconds(int frequency);
    // The start of 1970 in UTC: the time never stored, and the time a stored
    // time in the future is reset to.
    static const QDateTime default_datetime;
    // The service used when the preferences name no usable address.
    static const char* const defaultServiceAddress;
    // The longest a reply body may be; more is not read.
    static constexpr qint64 maximumBodyBytes = 64 * 1024;
    static constexpr int defaultTransferTimeoutMs = 10000;

    QDateTime LastMessageViewTime() const { return lastMessageViewTime; }
    QDateTime LastMessageCheckTime() const { return lastMessageCheckTime; }
    int LastNewMessageCount() const { return lastNewMessageCount; }
    int MessageCheckFrequency() const { return messageCheckFrequency; }
    bool PromptBeforeConnecting() const { return promptBeforeConnecting; }
    QUrl ServiceAddress() const { return serviceAddress; }
    QNetworkAccessManager& NetworkManager() { return networkManager; }

    // The clock (the current time by default), the browser (the desktop's by
    // default) and the transfer timeout can be replaced, for tests.
    void SetClock(Clock clock);
    void SetUrlOpener(UrlOpener opener);
    void SetTransferTimeout(int milliseconds);
    // The current process as the failure memory sees it (GetCurrentProcess
    // by default), for tests.
    void SetProcessSource(ProcessSource source);

public slots:
    // Opens the messages page; the link's own target is not used.
    void OpenKestrinWebPage(QString const& link);
    void MessageCheckFinished(QNetworkReply* reply);

private:
    QUrl ServiceUrl(QString const& page) const;
    QDateTime Now() const;
    void ReadReplyBody(QNetworkReply* reply);

    QNetworkAccessManager networkManager;
    QDateTime lastMessageViewTime;
    QDateTime lastMessageCheckTime;
    qint32 lastNewMessageCount = 0;
    qint32 messageCheckFrequency = 1;
    bool promptBeforeConnecting = false;
    QUrl serviceAddress;
    const bool remembersFailedChecks;

    QLabel* envelope = nullptr;
    QLabel* link = nullptr;
    Clock clock;
    UrlOpener urlOpener;
    int transferTimeoutMs = defaultTransferTimeoutMs;
    ProcessSource processSource;
};
