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
    BaseGraphicsApplication(int& argc, char** argv);
    ~BaseGraphicsApplication() override;

    // The running application object, or null when there is none or it is
    // not one of ours.
    static BaseGraphicsApplication* Instance();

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

    // Only the plug-in for 32-bit hosts needs a body here.
    void DetachQtFromHostEventLoop(bool detach);

    // True while the space bar is held in the filter dialog.
    bool spaceKeyDown = false;

private:
    QTranslator productTranslator;
    QTranslator qtTranslator;
};
