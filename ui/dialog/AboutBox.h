#pragma once
// The help menu's about box: product logo, version with processor
// architecture, Qt version, credits, the maker's logo and the legal notice in
// a small frame without title bar. A click on any of it closes it.
#include <QByteArray>
#include <QDialog>
#include <QString>

class AboutBoxLabel;
class QMouseEvent;

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent);

    // The version of the running host deliverable, found through the host
    // adapter's bundle identifier; empty when there is no filter object, no
    // identifier or the identifier is not one of this build's deliverables.
    static QString GetVersion();
    // The processor architecture the build runs on, as the version line shows
    // it (" x64" on 64-bit Intel processors).
    static QString GetArchitectureText();
    // The credits: the installed file, else the built-in one, else nothing;
    // the bytes up to the first zero byte, decoded as Latin-1.
    static QString ReadCredits();
    static QString CreditsFromBytes(QByteArray const& bytes);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* makerLogo = nullptr;
    bool pressed = false;
};
