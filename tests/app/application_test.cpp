// The application frame: product constants, folders and search paths, the
// style sheet and the two translators found under a temporary data root.
#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "image/system/SpaceBarState.h"
#include "ui/app/BaseGraphicsApplication.h"

// Checks the application object from outside, through its getters, Qt's global settings and the
// files it picks up. Each test first prepares environment variables and a temporary data root,
// then makes its own application through AppFixture, because the object is expected to find
// folders, style sheet and translations as soon as it exists. Locals are destroyed in reverse
// order, so the application goes before the variables are restored and the folder is deleted.
bool VorlenTestWantsApplication()
{
    return false;
}

namespace {

// Path of a compiled translation in the folder set at build time: "product_de" becomes that folder
// plus "/product_de.qm".
QString QmFile(char const* stem)
{
    return QStringLiteral(VORLEN_TEST_QM_DIR "/") + QString::fromLatin1(stem) + QStringLiteral(".qm");
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    // A null value unsets the variable.
    ScopedEnv(char const* name, QByteArray const& value) : name(name)
    {
        // Kept apart from the value, since qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        hadValue = qEnvironmentVariableIsSet(name);
        old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (hadValue)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    char const* name;
    QByteArray old;
    bool hadValue = false;
};

// One application object for one test, made with the locale the test wants.
class AppFixture
{
public:
    explicit AppFixture(QString const& locale = QStringLiteral("en_US"))
    {
        // Set before the application is made, so that the locale is already in place when its
        // translations are chosen.
        QLocale::setDefault(QLocale(locale));
        app = std::make_unique<BaseGraphicsApplication>(argc, argv);
    }
    ~AppFixture()
    {
        // The application goes first, while its locale is still the default; then the neutral
        // locale is restored for the next test.
        app.reset();
        QLocale::setDefault(QLocale(QLocale::C));
    }
    BaseGraphicsApplication& operator*() { return *app; }
    BaseGraphicsApplication* operator->() { return app.get(); }

private:
    // Qt's application classes keep referring to argc and argv, so both are members declared
    // before app and outlive it.
    int argc = 1;
    // 16 characters and the terminating zero.
    char arg0[17] = "application_test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<BaseGraphicsApplication> app;
};

// A temporary common data root with the product folder below it.
struct DataRoot
{
    explicit DataRoot(QString const& sub = QString())
    {
        // Without sub the temporary folder itself is the root; with "root.d" it is the folder of
        // that name inside it.
        root = temp.path() + (sub.isEmpty() ? QString() : u'/' + sub);
        product = root + QStringLiteral("/Morvane/Vorlen 2");
        EXPECT_TRUE(QDir().mkpath(product));
    }
    void Install(char const* qmStem, QString const& asName) const
    {
        // QFile::copy does not overwrite, so installing the same name twice fails. A failed ASSERT
        // leaves only this method; the calling test goes on.
        ASSERT_TRUE(QFile::copy(QmFile(qmStem), product + u'/' + asName)) << qmStem;
    }
    // Deletes the folder with everything in it when the DataRoot ends.
    QTemporaryDir temp;
    QString root;
    QString product;
};

} // namespace

TEST(ApplicationFrame, ProductConstantsAndPreferenceNames)
{
    AppFixture app;
    EXPECT_EQ(BaseGraphicsApplication::Instance(), &*app);
    EXPECT_EQ(app->GetProductName(), "Vorlen 2");
    EXPECT_EQ(app->GetProductFolderName(), "Vorlen 2");
    EXPECT_EQ(app->GetApplicationNameForPreferences(), "vorlen2");
    EXPECT_EQ(app->GetLocalizedFilterName(0), "Vorlen");
    // Only index 0 names a filter; indices above it and negative ones get the fallback text.
    EXPECT_EQ(app->GetLocalizedFilterName(1), "Unknown");
    EXPECT_EQ(app->GetLocalizedFilterName(-3), "Unknown");
    EXPECT_EQ(app->GetFactoryDefaultSettingName(), "Factory Default");
    EXPECT_EQ(app->GetFactoryDefaultCategory(), "");
    EXPECT_EQ(app->GetPDFManualFileName(), "Vorlen 2 Manual.pdf");
    EXPECT_EQ(app->PreviousProduct(), "Vorlen");
    EXPECT_EQ(app->GetKestrinMessageID(), 35);
    EXPECT_EQ(app->GetPhotoshopFilterBundleIdentifier(), "com.morvane.vorlen2.photoshop");
    EXPECT_TRUE(app->ProductUrl().endsWith("/vorlen"));
    EXPECT_TRUE(app->GetVideoTutorialLink().endsWith("/vorlen/vorlen-tutorials.aspx"));
    EXPECT_FALSE(app->GetCopyrightText().isEmpty());
    EXPECT_FALSE(app->spaceKeyDown);
    EXPECT_FALSE(SpaceBarState::IsHeld());
    // IsHeld has to follow the flag of the living application, so it is checked before and after
    // the change.
    app->spaceKeyDown = true;
    EXPECT_TRUE(SpaceBarState::IsHeld());
    app->spaceKeyDown = false;

    EXPECT_EQ(QCoreApplication::organizationName(), "Morvane");
    EXPECT_EQ(QCoreApplication::applicationName(), "vorlen2");
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    EXPECT_TRUE(QSettings().fileName().endsWith("/Morvane/vorlen2.conf")) << QSettings().fileName().toStdString();
    EXPECT_TRUE(QCoreApplication::libraryPaths().isEmpty());
}

TEST(ApplicationFrame, FoldersAndSearchPaths)
{
    // The expected user folder comes from the environment of the test run, which has to set this
    // variable.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    {
        // The null value unsets the variable, so the path falls back to the share folder beside
        // the program's own. The block ends this application before the next one is made, as Qt
        // allows only one at a time.
        ScopedEnv noCommon("VORLEN2_COMMON_DATA", QByteArray());
        AppFixture app;
        EXPECT_EQ(app->GetCommonApplicationDataPath(),
                  QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share"));
        EXPECT_EQ(app->GetUserApplicationDataPath(), dataHome);
        EXPECT_TRUE(QDir(dataHome).exists());
        EXPECT_EQ(QDir::searchPaths("UserData"), QStringList{dataHome + "/Morvane/Vorlen 2"});
    }
    DataRoot data;
    ScopedEnv common("VORLEN2_COMMON_DATA", data.root.toLocal8Bit());
    AppFixture app;
    EXPECT_EQ(app->GetCommonApplicationDataPath(), QDir::cleanPath(data.root));
    EXPECT_EQ(QDir::searchPaths("AppData"), QStringList{data.product});
    QFile probe(data.product + "/probe.txt");
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("x");
    probe.close();
    // Shows that the prefix really resolves to the product folder, not just that the path is
    // listed.
    EXPECT_TRUE(QFile::exists("AppData:probe.txt"));
}

TEST(ApplicationFrame, UnknownUserFolderLeavesUserDataEmpty)
{
    // A data home below a plain file can never be made, even as root.
    QTemporaryDir temp;
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnv dataHome("XDG_DATA_HOME", (temp.path() + "/file/data").toLocal8Bit());
    AppFixture app;
    EXPECT_EQ(app->GetUserApplicationDataPath(), "");
    EXPECT_TRUE(QDir::searchPaths("UserData").isEmpty());
    // With an empty user path, joining the product folder to it would give a path at the root of
    // the file system; nothing may be created there.
    EXPECT_FALSE(QDir("/Morvane").exists());
}

TEST(ApplicationFrame, StyleSheetFromDataRoot)
{
    {
        DataRoot data;
        ScopedEnv common("VORLEN2_COMMON_DATA", data.root.toLocal8Bit());
        QFile style(data.product + "/Styles.txt");
        ASSERT_TRUE(style.open(QIODevice::WriteOnly));
        // Line ends of CR LF must arrive as LF, and the bytes must be read as UTF-8. The literal
        // is split before the "e" because that letter is a hex digit and would otherwise belong to
        // the escape.
        style.write("QPushButton { color: red; }\r\n/* Gr\xc3\xbc\xc3\x9f""e */\r\n");
        style.close();
        AppFixture app;
        EXPECT_EQ(app->styleSheet(), QString::fromUtf8("QPushButton { color: red; }\n/* Grüße */\n"));
    }
    // The product folder exists here but holds no style file, which must give an empty sheet.
    DataRoot empty;
    ScopedEnv common("VORLEN2_COMMON_DATA", empty.root.toLocal8Bit());
    AppFixture app;
    EXPECT_EQ(app->styleSheet(), "");
}

TEST(ApplicationFrame, ProductAndQtTranslations)
{
    DataRoot data;
    // The locale is de_DE but the file is named for the language alone, so the search has to fall
    // back from the full name to "de".
    data.Install("product_de", "Vorlen 2_de.qm");
    data.Install("qt_de", "qt_de.qm");
    ScopedEnv common("VORLEN2_COMMON_DATA", data.root.toLocal8Bit());
    AppFixture app(QStringLiteral("de_DE"));
    EXPECT_EQ(app->GetFactoryDefaultSettingName(), "Werkseinstellung");
    EXPECT_EQ(app->GetLocalizedFilterName(1), "Unbekannt");
    EXPECT_EQ(app->GetLocalizedFilterName(0), "Vorlen");
    EXPECT_EQ(app->ProductUrl(), "https://www.morvane.de/vorlen");
    // This text belongs to Qt's own context and so tests the second translator, loaded from
    // qt_de.qm.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
}

TEST(ApplicationFrame, TranslationFileSearchOrder)
{
    struct Case
    {
        char const* name;
        // Pairs of a translation in the test folder and the name it is installed under.
        QList<QPair<char const*, QString>> files;
        char const* expected;
    };
    // For ja_JP the cases fix this order: the full name with suffix, then without, then the
    // language, then the bare name. Where two files are present, they carry different texts, so
    // the resulting name tells which one was loaded.
    const Case cases[] = {
        {"full name without suffix beats the language with suffix",
         {{"product_ja", "Vorlen 2_ja_JP"}, {"product_base", "Vorlen 2_ja.qm"}}, "Japanese Default"},
        {"full name with suffix first",
         {{"product_base", "Vorlen 2_ja_JP"}, {"product_ja", "Vorlen 2_ja_JP.qm"}}, "Japanese Default"},
        {"language without suffix beats the bare name",
         {{"product_ja", "Vorlen 2_ja"}, {"product_base", "Vorlen 2.qm"}}, "Japanese Default"},
        {"bare name last", {{"product_base", "Vorlen 2.qm"}}, "Base Default"},
        {"bare name without suffix", {{"product_base", "Vorlen 2"}}, "Base Default"},
        {"nothing found keeps English", {}, "Factory Default"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so that no file of an earlier case can be found.
        DataRoot data;
        for (auto const& f : c.files)
            data.Install(f.first, f.second);
        ScopedEnv common("VORLEN2_COMMON_DATA", data.root.toLocal8Bit());
        AppFixture app(QStringLiteral("ja_JP"));
        EXPECT_EQ(app->GetFactoryDefaultSettingName(), c.expected);
    }
}

TEST(ApplicationFrame, StrayFileBesideDottedParentIsNotLoaded)
{
    // Cutting the whole path at its delimiters would reach "<tmp>/root.qm"
    // from "<tmp>/root.d/Morvane/Vorlen 2/Vorlen 2_de_DE".
    DataRoot data(QStringLiteral("root.d"));
    // The stray files lie beside and above the product folder, which itself stays empty. With
    // nothing to load there, the English name must remain.
    ASSERT_TRUE(QFile::copy(QmFile("stray"), data.temp.path() + "/root.qm"));
    ASSERT_TRUE(QFile::copy(QmFile("stray"), data.temp.path() + "/root"));
    ASSERT_TRUE(QFile::copy(QmFile("stray"), data.temp.path() + "/root.d/Morvane/qt.qm"));
    ScopedEnv common("VORLEN2_COMMON_DATA", data.root.toLocal8Bit());
    AppFixture app(QStringLiteral("de_DE"));
    EXPECT_EQ(app->GetFactoryDefaultSettingName(), "Factory Default");
}

TEST(ApplicationFrame, ProductResourcesFollowInitAndCleanup)
{
    AppFixture app;
    app->InitProductSpecificResources();
    EXPECT_TRUE(QFile::exists(":/credits.txt"));
    app->CleanupProductSpecificResources();
    EXPECT_FALSE(QFile::exists(":/credits.txt"));
    // A second round after the cleanup shows that the resources can be registered again and their
    // content read.
    app->InitProductSpecificResources();
    QFile credits(":/credits.txt");
    ASSERT_TRUE(credits.open(QIODevice::ReadOnly));
    EXPECT_TRUE(credits.readAll().startsWith("Vorlen 2"));
    app->CleanupProductSpecificResources();
}
