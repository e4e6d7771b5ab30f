/*
 * Finds the pages and files behind the help commands and passes them to the desktop. OpenWebPage
 * and OpenManual both go through OpenUrl, so its scheme check covers them both, and both turn a
 * false result into ShowUnableToOpen. The messages page takes another way, through the banner
 * widget. The functions keep no state: folder and manual name are asked from the application
 * instance on each call, and that instance may be null.
 */
#include "ui/dialog/HelpTargets.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>

#include "filter/settings/UserPrompts.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/dialog/AboutBox.h"
#include "ui/prefs/KestrinWidget.h"

namespace HelpTargets {

QString SupportPageAddress()
{
    return QCoreApplication::translate("FilterDialog", "https://www.morvane.com/support");
}

QString ForumAddress()
{
    return QCoreApplication::translate("FilterDialog", "https://forum.morvane.com/");
}

QString MakerHomePageAddress()
{
    return QCoreApplication::translate("FilterDialog", "https://www.morvane.com/");
}

bool OpenUrl(QUrl const& url)
{
    // Addresses come from translations as well: nothing but local files and
    // web pages reaches the desktop's handlers.
    const QString scheme = url.scheme().toLower();
    // An address without a scheme has an empty one here and is refused like a foreign scheme, so
    // OpenWebPage shows its warning.
    if (!url.isValid() || (scheme != QLatin1String("file") && scheme != QLatin1String("http") &&
                           scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

void ShowUnableToOpen(QWidget* parent, QString const& target)
{
    UserPrompts::Show(parent, UserPrompts::Icon::Warning,
                      QCoreApplication::translate("FilterDialog", "Unable to open '%1'.").arg(target), QMessageBox::Ok);
}

void OpenWebPage(QWidget* parent, QString const& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!OpenUrl(url))
        ShowUnableToOpen(parent, url.toString());
}

QString LocalizedManualFileName(QString const& manualFileName, QLocale const& locale)
{
    const QString suffix = QStringLiteral("_") + locale.name().left(2);
    // The four characters are the dot and a three-letter extension: of the 19 in "Vorlen 2
    // Manual.pdf" the first 15 stay in front of the suffix. A name with a longer extension would
    // be split inside it.
    return manualFileName.left(manualFileName.size() - 4) + suffix + manualFileName.right(4);
}

QString ManualFolder()
{
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    if (!application)
        return QString();
    return application->GetCommonApplicationDataPath() + QStringLiteral("/Morvane/") +
           application->GetProductFolderName() + QStringLiteral("/");
}

void OpenManual(QWidget* parent)
{
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    const QString manual = application ? application->GetPDFManualFileName() : QStringLiteral("Vorlen 2 Manual.pdf");
    const QString folder = ManualFolder();

    const QString localized = folder + LocalizedManualFileName(manual, QLocale());
    // A missing translation and a desktop that refuses the file both fall through to the plain
    // manual.
    if (QFileInfo(localized).isFile() && OpenUrl(QUrl::fromLocalFile(localized)))
        return;
    const QString plain = folder + manual;
    if (QFileInfo(plain).isFile() && OpenUrl(QUrl::fromLocalFile(plain)))
        return;
    ShowUnableToOpen(parent, plain);
}

void ShowAboutBox(QWidget* parent)
{
    AboutBox box(parent);
    UserPrompts::Current().RunDialog(box);
}

void OpenMessagesPage(KestrinWidget* banner)
{
    if (!banner)
        return;
    banner->OpenKestrinWebPage(banner->GetShowMessagesUrl());
}

} // namespace HelpTargets
