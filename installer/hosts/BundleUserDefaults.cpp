/*
 * Keeps text values by key in one INI file per domain, through a QSettings object made in the
 * constructor. When the domain name is refused no such object exists: reads give nullopt, writes
 * do nothing and Synchronize returns false. The destructor synchronizes as well, but drops the
 * result.
 */
#include "installer/hosts/BundleUserDefaults.h"

#include <QDir>
#include <QSettings>

namespace {
// Texts longer than the longest path are not ours.
constexpr qsizetype kMaxValueLength = 4096;

// Path separators are outside the accepted set and a leading dot is refused, so neither a/b nor ..
// can become a path step.
bool IsDomainName(QString const& name)
{
    if (name.isEmpty() || name.size() > 255 || name.startsWith(u'.'))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            return false;
    return true;
}
} // namespace

BundleUserDefaults::BundleUserDefaults(QString const& preferencesFolder, QString const& domainName)
    : domain(domainName)
{
    // A domain name made from outside text never leaves the folder.
    const QString file = IsDomainName(domainName)
                             ? QDir(preferencesFolder).filePath(domainName + QStringLiteral(".conf"))
                             : QString();
    if (!file.isEmpty()) {
        QDir().mkpath(preferencesFolder);
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
}

BundleUserDefaults::~BundleUserDefaults()
{
    Synchronize();
}

QString BundleUserDefaults::FilePath() const
{
    return settings ? settings->fileName() : QString();
}

std::optional<QString> BundleUserDefaults::ObjectForKey(QString const& key) const
{
    if (!settings)
        return std::nullopt;
    // A missing key gives an invalid QVariant and an unquoted comma list gives a string list; both
    // fail the type test and read as nullopt.
    const QVariant value = settings->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() > kMaxValueLength || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

void BundleUserDefaults::SetObject(std::optional<QString> const& value, QString const& key)
{
    if (!settings)
        return;
    // Without a value the key is removed, and QSettings::remove also drops keys nested below it,
    // such as key/sub.
    if (value)
        settings->setValue(key, *value);
    else
        settings->remove(key);
}

bool BundleUserDefaults::Synchronize()
{
    if (!settings)
        return false;
    settings->sync();
    return settings->status() == QSettings::NoError;
}
