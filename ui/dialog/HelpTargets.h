#pragma once
// What the filter dialog's help menu, help action and help key open: the PDF
// manual in the common data folder (in the user's language when there is one),
// the maker's web pages in the browser, the messages page and the about box.
// Every failure ends in one warning box; only file, http and https addresses
// are handed to the desktop.
#include <QLocale>
#include <QString>
#include <QUrl>

class KestrinWidget;
class QWidget;

namespace HelpTargets {

// The maker's pages, translated in the filter dialog's context so that a
// translation can send users to localised pages.
QString SupportPageAddress();
QString ForumAddress();
QString MakerHomePageAddress();

// Hands the address to the desktop when its scheme is file, http or https;
// false for any other address or when the desktop cannot open it.
bool OpenUrl(QUrl const& url);

// Opens the page; on failure the warning box names the address as the URL
// prints it.
void OpenWebPage(QWidget* parent, QString const& address);

// "Vorlen 2 Manual.pdf" becomes "Vorlen 2 Manual_de.pdf" for de_DE: "_" and
// the first two characters of the locale's name before the last four
// characters of the name.
QString LocalizedManualFileName(QString const& manualFileName, QLocale const& locale);
// The folder the manual is installed in, with a trailing slash.
QString ManualFolder();
// Opens the manual in the user's language, else the plain one; when neither
// opens the warning box names the plain manual's path.
void OpenManual(QWidget* parent);

// The about box, modal over the parent, gone when it closes.
void ShowAboutBox(QWidget* parent);

// Opens the messages page through the banner, which records the visit and
// hides itself.
void OpenMessagesPage(KestrinWidget* banner);

// The warning "Unable to open '%1'." with the product name as title and one
// OK button.
void ShowUnableToOpen(QWidget* parent, QString const& target);

} // namespace HelpTargets
