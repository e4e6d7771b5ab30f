/*
 * Shows a small window made up wholly of labels, laid out once in the constructor. The static
 * functions supply its text and need no open dialog; where the source of the version or the
 * credits is absent, the string is empty and the window still opens. A left click closes it in one
 * of two ways: through a label's clicked signal, or through a press and release that reach the
 * dialog itself and are paired by the pressed flag. Both end in accept().
 */
#include "ui/dialog/AboutBox.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtGlobal>

#include "VorlenBuildConstants.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "ui/app/BaseGraphicsApplication.h"
#include "ui/controls/DialogWidgets.h"

namespace {

AboutBoxLabel* PictureLabel(QString const& resource, QWidget* parent)
{
    auto* label = new AboutBoxLabel(parent);
    // A missing picture leaves the label empty.
    label->setPixmap(QPixmap(resource));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; }") + QStringLiteral(" QWidget { font-size:11pt; }"));
    setObjectName(QStringLiteral("AboutBox"));

    auto* layout = new QVBoxLayout;
    layout->setSpacing(2);

    productLogo = PictureLabel(QStringLiteral(":/product_logo.png"), this);
    productLogo->setObjectName(QStringLiteral("productLogo"));
    layout->addWidget(productLogo, 0, Qt::AlignHCenter);

    auto* version = new AboutBoxLabel(this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setTextFormat(Qt::RichText);
    // The bold tag opens in the translated prefix and closes in the last literal, so a translation
    // has to keep its opening tag. With an empty version on an x64 build the line still reads
    // "Product Version: x64 Release".
    version->setText(tr("Product Version: <b>") + GetVersion() + GetArchitectureText() + tr(" Release") +
                     QStringLiteral("</b>"));
    version->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);

    auto* qtLine = new AboutBoxLabel(this);
    qtLine->setObjectName(QStringLiteral("qtLine"));
    qtLine->setTextFormat(Qt::RichText);
    qtLine->setText(tr("Qt Version: <b>%1</b>").arg(QStringLiteral(QT_VERSION_STR)));
    qtLine->setAlignment(Qt::AlignHCenter);
    layout->addWidget(qtLine);

    // The credits file is outside input: shown as plain text, never as markup.
    auto* credits = new AboutBoxLabel(this);
    credits->setObjectName(QStringLiteral("credits"));
    credits->setTextFormat(Qt::PlainText);
    credits->setText(ReadCredits());
    credits->setAlignment(Qt::AlignHCenter);
    layout->addWidget(credits, 0, Qt::AlignHCenter);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    makerLogo = PictureLabel(QStringLiteral(":/morvane_logo.png"), this);
    makerLogo->setObjectName(QStringLiteral("makerLogo"));
    bottom->addWidget(makerLogo);
    auto* notice = new AboutBoxLabel(this);
    notice->setObjectName(QStringLiteral("legalNotice"));
    const BaseGraphicsApplication* application = BaseGraphicsApplication::Instance();
    notice->setText(application ? application->GetCopyrightText() : QString());
    notice->setWordWrap(true);
    notice->setMargin(20);
    bottom->addWidget(notice, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    // Runs after the last label is made, since findChildren() returns the labels that exist at
    // this moment; one added later would not close the box.
    for (AboutBoxLabel* label : findChildren<AboutBoxLabel*>())
        connect(label, &AboutBoxLabel::clicked, this, &QDialog::accept);

    layout->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    setLayout(layout);
}

QString AboutBox::GetVersion()
{
    if (!pGenFilter || !pGenFilter->host)
        return QString();
    // Every deliverable of this build carries the build's version.
    const QString identifier = pGenFilter->host->GetHostBundleIdentifier();
    if (identifier.isEmpty())
        return QString();
    if (identifier != QLatin1String(VORLEN_BUNDLE_IDENTIFIER) &&
        identifier != QLatin1String(VORLEN_PLUGIN_BUNDLE_IDENTIFIER))
        return QString();
    return QStringLiteral(VORLEN_VERSION_STRING);
}

QString AboutBox::GetArchitectureText()
{
    // The plug-in for 32-bit hosts names itself so, whatever it was built for.
    if (BaseGraphicsApplication::RunningFor32BitHosts())
        return tr(" x86");
#if defined(__x86_64__) || defined(_M_X64)
    // The target is picked at compile time, so an x64 build run under emulation on an ARM
    // processor still says x64. The leading space separates it from the version it is appended to.
    return tr(" x64");
#elif defined(__i386__) || defined(_M_IX86)
    return tr(" x86");
#elif defined(__aarch64__)
    return tr(" arm64");
#else
    return QStringLiteral(" ") + QSysInfo::buildCpuArchitecture();
#endif
}

QString AboutBox::CreditsFromBytes(QByteArray const& bytes)
{
    // indexOf() gives -1 when there is no zero byte, and then all bytes count. For the bytes A, B,
    // 0, C the index is 2 and the text is AB; a zero in front gives an empty text.
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QString AboutBox::ReadCredits()
{
    // The credits are a few lines; a larger file is not read whole.
    constexpr qint64 kMaximumCreditsBytes = 64 * 1024;
    for (QString const& name : {QStringLiteral("AppData:AboutBox/Credits.txt"), QStringLiteral(":/credits.txt")}) {
        QFile file(name);
        // The first name that opens wins, even if that file is empty: the built-in credits are
        // used when the installed file cannot be opened, not when it has no text.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return CreditsFromBytes(file.read(kMaximumCreditsBytes));
    }
    return QString();
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
    QDialog::mousePressEvent(event);
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts if its press also reached the dialog, so letting go of a button pressed
    // elsewhere does not close the box.
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
