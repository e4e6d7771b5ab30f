#pragma once
// The application object of every host: prepares Qt for the product (names
// of the preferences, the "AppData" and "UserData" search paths, style sheet,
// translators, no plug-in folders) and is the one source of the product's
// names, folders, web pages and identifiers. Everything else reaches it by
// casting the running application object.
#include <QApplication>
#include <QString>
#include <QTranslator>

class BaseGraphicsApplication : public QApplication
{
    Q_OBJECT

public:
    // for32BitHosts: the application object of the plug-in for 32-bit hosts,
    // whose windows differ in a few details (fonts, focus, timers).
    BaseGraphicsApplication(int& argc, char** argv, bool for32BitHosts = false);
    ~BaseGraphicsApplication() override;

    // The running application object, or null when there is none or it is
    // not one of ours.
    static BaseGraphicsApplication* Instance();

    bool IsFor32BitHosts() const { return for32BitHosts; }
    // Whether the running application object is the 32-bit hosts' one.
    static bool RunningFor32BitHosts();

    QString GetProductName() const;
    QString GetProductFolderName() const;
    QString GetApplicationNameForPreferences() const;
    QString GetLocalizedFilterName(int filterIndex) const;
    QString GetFactoryDefaultSettingName() const;
    QString GetFactoryDefaultCategory() const;
    QString GetPDFManualFileName() const;
    QString PreviousProduct() const;
    int GetKestrinMessageID() const;
    QString GetPhotoshopFilterBundleIdentifier() const;
    QString ProductUrl() const;
    QString GetVideoTutorialLink() const;
    QString GetCopyrightText() const;

    // Machine-wide support files: <prefix>/share found from the executable's
    // folder ("../share"), or the folder named by VORLEN2_COMMON_DATA.
    QString GetCommonApplicationDataPath() const;
    // The user's data folder (created when missing); empty when there is none.
    QString GetUserApplicationDataPath() const;

    // Register and release the product's compiled-in resources; the filter
    // object calls them while it exists.
    void InitProductSpecificResources();
    void CleanupProductSpecificResources();

    // Leaves every native event to the host (true) and gives Qt its events
    // back (false). Only the plug-in for 32-bit hosts, which runs Qt inside
    // the host's own event loop, overrides it; here it does nothing.
    virtual void DetachQtFromHostEventLoop(bool detach);

    // True while the space bar is held in the filter dialog.
    bool spaceKeyDown = false;

private:
    const bool for32BitHosts;
    QTranslator productTranslator;
    QTranslator qtTranslator;
};
