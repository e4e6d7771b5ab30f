/*
 * Gathers the paths, languages and identity of the running user into one plain value. FromSystem
 * hands the root "/" and the program's own folder to ForRoot, which does all the filling in. The
 * arguments move only the system folders and the installer's own; the user's folders come from the
 * home folder and two environment variables, and login, group and languages from the running
 * process and system.
 */
#include "installer/system/InstallerEnvironment.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace {
QString EnvFolder(const char* name, QString const& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // Reached when the variable is unset, empty or relative: "conf" is ignored just like no value
    // at all.
    return QDir::cleanPath(fallback);
}

QString Join(QString const& root, QString const& rest)
{
    // With the root "/" the plain joining gives "//usr/local/bin"; cleaning turns it into
    // "/usr/local/bin".
    return QDir::cleanPath(root + u'/' + rest);
}
} // namespace

InstallerEnvironment InstallerEnvironment::FromSystem()
{
    return ForRoot(QStringLiteral("/"), QCoreApplication::applicationDirPath());
}

InstallerEnvironment InstallerEnvironment::ForRoot(QString const& root, QString const& installerFolder)
{
    InstallerEnvironment env;
    env.systemRoot = QDir::cleanPath(root);
    env.homeFolder = QDir::cleanPath(QDir::homePath());
    env.preferencesFolder = EnvFolder("XDG_CONFIG_HOME", env.homeFolder + QStringLiteral("/.config"));
    env.userApplicationSupportFolder = EnvFolder("XDG_DATA_HOME", env.homeFolder + QStringLiteral("/.local/share"));
    env.localApplicationsFolder = Join(env.systemRoot, QStringLiteral("usr/local/bin"));
    env.localApplicationSupportFolder = Join(env.systemRoot, QStringLiteral("usr/local/share"));
    env.resourcesFolder = QDir::cleanPath(installerFolder + QStringLiteral("/Resources"));
    env.payloadFolder = QDir::cleanPath(installerFolder + QStringLiteral("/SharedSupport"));
    env.preferredLanguages = SystemLanguages();
    env.loginName = CurrentLogin();
    // Needs loginName, so it must stay after the line that sets it.
    env.installGroup = PrimaryGroupOf(env.loginName);
    return env;
}

QString InstallerEnvironment::CurrentLogin()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // A user id without an account entry still yields a usable owner, as a number in text form.
    return QString::number(geteuid());
}

QString InstallerEnvironment::PrimaryGroupOf(QString const& login)
{
    const QByteArray name = login.toLocal8Bit();
    // The process's own group stands in when the login has no account entry, as with the numeric
    // name from CurrentLogin.
    gid_t gid = getegid();
    if (const passwd* pw = getpwnam(name.constData()))
        gid = pw->pw_gid;
    if (const group* gr = getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

QStringList InstallerEnvironment::SystemLanguages()
{
    QStringList codes;
    for (QString const& tag : QLocale::system().uiLanguages()) {
        // "C" (as in CI) counts as English; keep the bare language code.
        QString code = tag.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (code.isEmpty() || code == u"c" || code == u"posix")
            code = QStringLiteral("en");
        // Regional variants collapse to one code at their first position: "en-GB", "en-US",
        // "ja-JP" gives "en", "ja".
        if (!codes.contains(code))
            codes.append(code);
    }
    if (codes.isEmpty())
        codes.append(QStringLiteral("en"));
    return codes;
}
