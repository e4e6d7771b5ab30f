// Install destinations: the payload folders, the locale variant, where every
// payload goes and the text of Lightroom's external-editor preset.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "InstallerFixtures.h"
#include "installer/install/PlugInFilesModel.h"

using namespace InstallerTest;

// Compares the paths and text that PlugInFilesModel hands out with literal strings, without
// installing anything. Each test makes a temporary TestRoot, puts small files or folders into its
// payload, and builds the model from the root's environment and file operations. The model then
// answers three kinds of question: where payload folders lie, where their contents go, and what
// the Lightroom preset says. The payload and the preferred languages are set up before the model
// is constructed, so keep that order when adding cases.
TEST(InstallDestinations, PayloadFoldersListingsAndDestinations)
{
    TestRoot root;
    const InstallerEnvironment& env = root.Env();
    const QString payload = env.payloadFolder;
    root.Payload(QStringLiteral("Settings/Vorlen/b.f1s"), "b");
    // Written in the order b, a, so that the sorted listing expected below differs from the order
    // of creation.
    root.Payload(QStringLiteral("Translations/b.qm"), "b");
    root.Payload(QStringLiteral("Translations/a.qm"), "a");
    root.Payload(QStringLiteral("Translations/.DS_Store"), "x");
    // PlugIn64 exists but is empty, while PlugIn32 is not created here; the two listings checked
    // below cover both situations.
    root.Folder(payload + QStringLiteral("/PlugIn64"));
    PlugInFilesModel model(env, root.files);

    // The getters return the plain path whether or not this test created the folder: PlugIn32 is
    // expected here although only its 64-bit sibling was made.
    EXPECT_EQ(model.GetPlugInDirInBundle(), payload + QStringLiteral("/PlugIn32"));
    EXPECT_EQ(model.Get64BitPlugInDirInBundle(), payload + QStringLiteral("/PlugIn64"));
    EXPECT_EQ(model.GetPendrelDirInBundle(), payload + QStringLiteral("/Pendrel32"));
    EXPECT_EQ(model.Get64BitPendrelDirInBundle(), payload + QStringLiteral("/Pendrel64"));
    EXPECT_EQ(model.GetCorviskDirInBundle(), payload + QStringLiteral("/Corvisk"));
    EXPECT_EQ(model.GetStandAloneAppsDirInBundle(), payload + QStringLiteral("/Standalone"));
    EXPECT_EQ(model.GetTranslationDirInBundle(), payload + QStringLiteral("/Translations"));
    EXPECT_EQ(model.GetHelpDirInBundle(), payload + QStringLiteral("/Help"));
    EXPECT_EQ(model.GetSettingsDirInBundle(), payload + QStringLiteral("/Settings"));
    EXPECT_EQ(model.GetManualDirInBundle(), payload + QStringLiteral("/Manual"));

    // Sorted, hidden entries left out; empty and missing folders give nothing.
    EXPECT_EQ(model.GetFullPathsOfTranslationsInBundle(),
              QStringList({payload + QStringLiteral("/Translations/a.qm"), payload + QStringLiteral("/Translations/b.qm")}));
    EXPECT_TRUE(model.GetFullPathsOf64BitPlugInsInBundle().isEmpty());
    EXPECT_TRUE(model.GetFullPathsOfPlugInsInBundle().isEmpty());
    // The listing names the filter folder, not the b.f1s file inside it.
    EXPECT_EQ(model.GetFullPathsOfSettingsFilterDirsInBundle(), QStringList{payload + QStringLiteral("/Settings/Vorlen")});

    // Settings, manual and translations share this one folder, so their file names must not
    // collide.
    const QString share = env.systemRoot + QStringLiteral("/usr/local/share/Morvane/Vorlen 2");
    EXPECT_EQ(model.SettingsInstallPath(), share);
    EXPECT_EQ(model.PdfManualInstallPath(), share);
    EXPECT_EQ(model.TranslationsInstallPath(), share);
    EXPECT_EQ(model.StandAloneAppsInstallPath(), env.systemRoot + QStringLiteral("/usr/local/bin"));
    EXPECT_EQ(model.CorviskInstallPath(), env.systemRoot + QStringLiteral("/usr/local/bin/Morvane"));
    // The trailing slash of the input must not be doubled: "/opt/PS/Plug-Ins/" gives
    // "/opt/PS/Plug-Ins/Morvane/Vorlen 2". The host path is used as given, without systemRoot in
    // front.
    EXPECT_EQ(model.InstallationPathFromHostPlugInPath(QStringLiteral("/opt/PS/Plug-Ins/")),
              QStringLiteral("/opt/PS/Plug-Ins/Morvane/Vorlen 2"));
    EXPECT_EQ(model.LightroomPresetPath(),
              env.userApplicationSupportFolder + QStringLiteral("/Adobe/Lightroom/External Editor Presets/Vorlen 2.lrtemplate"));
    // Join keeps the leading slash of the first part and merges the slashes that meet between
    // "/a/" and "/b/".
    EXPECT_EQ(PlugInFilesModel::Join({QStringLiteral("/a/"), QStringLiteral("/b/"), QStringLiteral("c")}),
              QStringLiteral("/a/b/c"));
}

TEST(InstallDestinations, JapaneseVariantOnlyWhenFirstAndPresent)
{
    struct Case {
        QStringList languages;
        bool japaneseFolders;
        bool japanese;
    };
    // "JA" shows that case is ignored, "ja" without the folders falls back to the plain ones, and
    // "en, ja" shows that a second place does not count.
    const std::vector<Case> cases = {
        {{QStringLiteral("ja"), QStringLiteral("en")}, true, true},
        {{QStringLiteral("JA")}, true, true},
        {{QStringLiteral("ja")}, false, false},
        {{QStringLiteral("en"), QStringLiteral("ja")}, true, false},
        {{QStringLiteral("de")}, true, false},
    };
    for (Case const& c : cases) {
        // A fresh root for each case keeps the .japanese folders of one case from being seen by
        // the next.
        TestRoot root;
        root.Env().preferredLanguages = c.languages;
        root.Payload(QStringLiteral("Settings/Vorlen/F.f1s"), "f");
        root.Payload(QStringLiteral("Manual/Vorlen 2 Manual.pdf"), "m");
        if (c.japaneseFolders) {
            root.Payload(QStringLiteral("Settings.japanese/Vorlen/F.f1s"), "j");
            root.Payload(QStringLiteral("Manual.japanese/Vorlen 2 Manual.pdf"), "j");
        }
        PlugInFilesModel model(root.Env(), root.files);
        const QString suffix = c.japanese ? QStringLiteral(".japanese") : QString();
        EXPECT_EQ(model.GetSettingsDirInBundle(), root.Env().payloadFolder + QStringLiteral("/Settings") + suffix)
            << c.languages.join(u',').toStdString();
        EXPECT_EQ(model.GetManualDirInBundle(), root.Env().payloadFolder + QStringLiteral("/Manual") + suffix);
        // The locale check looks at the language alone. In the third case it is true although the
        // missing folders leave the suffix empty.
        EXPECT_EQ(model.IsCurrentLocale(QStringLiteral("ja")), c.languages.first().toLower() == u"ja");
    }
}

TEST(InstallDestinations, LightroomPresetTextLineByLine)
{
    TestRoot root;
    PlugInFilesModel model(root.Env(), root.files);
    const QString text = model.LightroomTemplateTextWithAppName(QStringLiteral("vorlen2"));
    ASSERT_TRUE(text.endsWith(u'\n'));
    const QStringList lines = text.split(u'\n');
    // The split yields a twelfth, empty entry after the last line feed. This has to be an ASSERT
    // because the code below indexes up to lines[11].
    ASSERT_EQ(lines.size(), 12); // eleven lines, each ended by a line feed
    EXPECT_TRUE(lines[11].isEmpty());
    // The id is upper-case hexadecimal in groups of 8-4-4-4-12 digits; the capture group holds it
    // for the comparison with a second preset.
    const QRegularExpression first(QStringLiteral("^s = \\{   id = \"([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\",$"));
    const QRegularExpressionMatch match = first.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    const QString app = root.Env().systemRoot + QStringLiteral("/usr/local/bin/vorlen2");
    const QStringList expected = {
        QString(8, u' ') + QStringLiteral("internalName = \"Vorlen 2\","),
        QString(8, u' ') + QStringLiteral("title = \"Vorlen 2\","),
        QString(8, u' ') + QStringLiteral("type = \"ExternalEditor\","),
        QString(8, u' ') + QStringLiteral("value = {"),
        QString(18, u' ') + QStringLiteral("externalEditingFormat = \"TIFF_None_16_AdobeRGB\","),
        QString(18, u' ') + QStringLiteral("externalEditingFormat_dpi = 240,"),
        QString(18, u' ') + QStringLiteral("externalEditorFullPath  = \"") + app + QStringLiteral("\","),
        QString(16, u' ') + QStringLiteral("},"),
        QString(8, u' ') + QStringLiteral("version = 0,"),
        QString(4, u' ') + QStringLiteral("}"),
    };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 2;

    // A second preset for the same program must carry a new id; section(u'\n', 0, 0) cuts out its
    // first line.
    const QString again = model.LightroomTemplateTextWithAppName(QStringLiteral("vorlen2"));
    EXPECT_NE(first.match(again.section(u'\n', 0, 0)).captured(1), match.captured(1));

    // A name with quotes or backslashes stays inside its string.
    const QString odd = model.LightroomTemplateTextWithAppName(QStringLiteral("a\"b\\c\nd"));
    // The quote and the backslash each gain a backslash, and the line feed in the name becomes the
    // two characters \n.
    EXPECT_TRUE(odd.contains(QStringLiteral("/usr/local/bin/a\\\"b\\\\c\\nd\",\n"))) << odd.toStdString();
    // An unescaped line feed in the name would raise this count to 12.
    EXPECT_EQ(odd.count(u'\n'), 11);
}
