/*
 * Works out which host programs are present for the current user and where their plug-ins go.
 * Building a HostsModel reads the stored custom folders, loads the wizard texts and makes one host
 * object per name of a fixed list, and each constructor probes the disk at once. A Photoshop host
 * counts as present when its paths file yields an application folder, a Lightroom host when its
 * bundle or a link of that name exists. Hosts that fail the probe stay in the list, and FoundHosts
 * filters them out when asked.
 */
#include "installer/hosts/HostModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "installer/hosts/BundleUserDefaults.h"
#include "installer/system/StringTable.h"

namespace {
// The whole number that follows token in name (blanks skipped, reading ends
// at the first non-digit): nothing when the token or the digits are missing.
std::optional<int> NumberAfter(QString const& name, QString const& token)
{
    const qsizetype at = name.indexOf(token);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + token.size();
    while (i < name.size() && name[i] == u' ')
        ++i;
    int value = 0;
    int digits = 0;
    // isDigit() also accepts digits of other scripts; the limit to ASCII keeps the subtraction of
    // '0' right. Nine digits reach at most 999999999, which fits an int.
    while (i < name.size() && name[i].isDigit() && name[i].unicode() < 128) {
        if (++digits > 9)
            return std::nullopt;
        value = value * 10 + (name[i].unicode() - '0');
        ++i;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// Length of the text that starts at start: up to the first zero byte at or
// after start, or to the end of the data.
qsizetype TextLength(QByteArray const& bytes, qsizetype start)
{
    // A caller may point past the end: a first text without a zero byte puts the second at size +
    // 1, and the subtraction below would then give -1.
    if (start >= bytes.size())
        return 0;
    const qsizetype zero = bytes.indexOf('\0', start);
    return (zero < 0 ? bytes.size() : zero) - start;
}

// Whole, valid UTF-8 or nothing.
std::optional<QString> DecodeUtf8(QByteArray const& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is turned into a QString, so hasError() has to be asked
    // after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

// ---------------------------------------------------------------------------

PhotoshopHostModel::PhotoshopHostModel(QString const& name, InstallerEnvironment const& env)
    : hostName(name)
{
    QFile file(QDir(env.preferencesFolder).filePath(name + QStringLiteral(" Paths")));
    // An early return leaves the host not installed, with empty paths. The size is checked before
    // reading, so at most 1048576 bytes are loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPathsFileSize)
        return;
    const QByteArray bytes = file.read(kMaxPathsFileSize);
    if (file.error() != QFile::NoError)
        return;
    ReadPathsFile(bytes);
}

PhotoshopHostModel::PhotoshopHostModel(QString const& name, std::optional<QByteArray> const& pathsFile)
    : hostName(name)
{
    if (pathsFile && pathsFile->size() <= kMaxPathsFileSize)
        ReadPathsFile(*pathsFile);
}

// Reads two zero-terminated texts, the application folder and then the plug-in folder. The members
// are assigned after both have decoded, so a failure on the way leaves the host not installed.
void PhotoshopHostModel::ReadPathsFile(QByteArray const& bytes)
{
    // Data of 139 bytes is read from its first byte, data of 140 or more from offset 140. A
    // 20-byte application folder at 140 puts the second text at 161.
    const qsizetype start = bytes.size() < 140 ? 0 : 140;
    const qsizetype appLength = TextLength(bytes, start);
    if (appLength == 0) {
        // The application folder is given as a binary file record (volume,
        // folder number, name), which names nothing on this system: the
        // conversion fails and the host counts as not installed.
        return;
    }
    const std::optional<QString> app = DecodeUtf8(bytes.mid(start, appLength));
    if (!app || app->isEmpty())
        return;
    const qsizetype plugInStart = start + appLength + 1;
    const qsizetype plugInLength = TextLength(bytes, plugInStart);
    // A missing plug-in text is no failure: it becomes empty and is replaced below by the Plug-Ins
    // folder of the application.
    std::optional<QString> plugIns = plugInLength > 0 ? DecodeUtf8(bytes.mid(plugInStart, plugInLength))
                                                      : std::optional<QString>(QString());
    if (!plugIns)
        return;
    appPath = *app;
    plugInPath = plugIns->isEmpty() ? QDir(appPath).filePath(QStringLiteral("Plug-Ins")) : *plugIns;
    hostIsInstalled = !appPath.isEmpty() && !plugInPath.isEmpty();
}

// CS5 and CS5.1 both count as 5, so both are greater than 4 while CS4 is not. A name with CC ranks
// as 7, one with neither as 0.
bool PhotoshopHostModel::HostIsGreaterThanVersionCS(int version) const
{
    if (hostName.contains(QStringLiteral(" CS"))) {
        const std::optional<int> number = NumberAfter(hostName, QStringLiteral(" CS"));
        return number && *number > version;
    }
    const int number = hostName.contains(QStringLiteral(" CC")) ? 7 : 0;
    return number > version;
}

// Elements has its own numbering and is tested first: 12 is taken as 64-bit, 11 is not. Other
// names need more than CS4, which CC meets with its 7.
bool PhotoshopHostModel::HostIs64Bit() const
{
    if (hostName.contains(QStringLiteral("Elements"))) {
        const std::optional<int> number = NumberAfter(hostName, QStringLiteral("Elements"));
        return number && *number > 11;
    }
    return HostIsGreaterThanVersionCS(4);
}

// ---------------------------------------------------------------------------

LightRoomHostModel::LightRoomHostModel(QString const& name, InstallerEnvironment const& env)
    : host_name(name)
    , lightroom_app_path(QDir(env.localApplicationsFolder).filePath(name + QStringLiteral(".app")))
{
    // exists() follows links and is false when the target is gone; the second test accepts such a
    // link too.
    hostIsInstalled = QFileInfo::exists(lightroom_app_path) || QFileInfo(lightroom_app_path).isSymLink();
}

// ---------------------------------------------------------------------------

UnknownHostModel::UnknownHostModel(QString const& path)
    : plugInPath(path)
{
}

QString UnknownHostModel::HostName() const
{
    return StringTable::Text(QStringLiteral("custom_path"));
}

// ---------------------------------------------------------------------------

std::vector<QString> const& HostsModel::HostNames()
{
    static const std::vector<QString> names = [] {
        std::vector<QString> list;
        for (const char* cc : {"CC 2017", "CC 2016", "CC 2015", "CC 2014", "CC"})
            list.push_back(QStringLiteral("Adobe Photoshop ") + QLatin1String(cc));
        for (const char* cs : {"CS10.1", "CS10", "CS9.1", "CS9", "CS8.1", "CS8", "CS7.1", "CS7", "CS6.1", "CS6",
                               "CS5.1", "CS5", "CS4", "CS3"})
            list.push_back(QStringLiteral("Adobe Photoshop ") + QLatin1String(cs));
        for (int version = 15; version >= 5; --version) {
            const QString base = QStringLiteral("Adobe Photoshop Elements %1").arg(version);
            if (version >= 9)
                list.push_back(base + QStringLiteral(" Editor %1").arg(version));
            list.push_back(base);
        }
        list.push_back(QStringLiteral("Adobe Lightroom 2"));
        list.push_back(QStringLiteral("Adobe Lightroom 3"));
        for (int version = 4; version <= 6; ++version)
            list.push_back(QStringLiteral("Adobe Photoshop Lightroom %1").arg(version));
        return list;
    }();
    return names;
}

HostsModel::HostsModel(InstallerEnvironment const& env)
{
    std::shared_ptr<UnknownHostModel> custom;
    {
        // The block ends the life of this object, whose destructor writes the domain out, before
        // the hosts are probed.
        BundleUserDefaults defaults(env.preferencesFolder, QString::fromLatin1(kInstallerDomain));
        if (const std::optional<QString> path = defaults.ObjectForKey(QStringLiteral("customPath")))
            custom = std::make_shared<UnknownHostModel>(*path);
        if (const std::optional<QString> path64 = defaults.ObjectForKey(QStringLiteral("customPath64"))) {
            // A stored 64-bit folder alone still makes a custom host, with an empty 32-bit folder.
            if (!custom)
                custom = std::make_shared<UnknownHostModel>(QStringLiteral(""));
            custom->SetPlugInPath64(*path64);
        }
    }

    stepIndicatorLabelText = StringTable::Text(QStringLiteral("host_selection"));
    mainLabelText = StringTable::Text(QStringLiteral("select_host"));
    informativeText = StringTable::Text(QStringLiteral("select_host_instructions"));
    customInstallBrowseButtonText = StringTable::Text(QStringLiteral("custom_install_browse_button"));
    customInstallPathLabelText = StringTable::Text(QStringLiteral("custom_install_label_path"));
    customInstallPath64LabelText = StringTable::Text(QStringLiteral("custom_install_label_path64"));
    customInstallButtonText = StringTable::Text(QStringLiteral("custom_install_button"));
    customInstallCheckBoxText = StringTable::Text(QStringLiteral("custom_install_panels_checkbox"));
    customInstallHostsExplanationText = StringTable::Text(QStringLiteral("custom_install_host_label"));

    for (QString const& name : HostNames()) {
        // "Adobe Photoshop Lightroom 4" names both products, so Lightroom is tested for first.
        if (name.contains(QStringLiteral("Lightroom")))
            hostsArray.push_back(std::make_shared<LightRoomHostModel>(name, env));
        else
            hostsArray.push_back(std::make_shared<PhotoshopHostModel>(name, env));
    }
    if (custom)
        hostsArray.push_back(custom);
}

std::vector<HostPtr> HostsModel::FoundHosts() const
{
    std::vector<HostPtr> found;
    for (HostPtr const& host : hostsArray)
        if (host->HostIsInstalled())
            found.push_back(host);
    return found;
}

// A null host is dropped because FoundHosts dereferences the entries without a check.
void HostsModel::AddHostAtRuntime(HostPtr const& host)
{
    if (host)
        hostsArray.push_back(host);
}
