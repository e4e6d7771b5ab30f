// Host discovery: the paths files of Photoshop-like hosts, the version tests,
// the host list with the remembered custom host, the preference domains and
// the string tables the texts come from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "InstallerFixtures.h"
#include "installer/hosts/BundleUserDefaults.h"
#include "installer/hosts/HostModels.h"
#include "installer/system/StringTable.h"

using namespace InstallerTest;

namespace {
// Fills up to exactly the given size with a letter and not with zeros, since a zero byte would end
// a text in these files.
QByteArray Padded(QByteArray bytes, int size)
{
    bytes.append(QByteArray(size - bytes.size(), 'x'));
    return bytes;
}
} // namespace

// The length of the file decides where reading starts: below 140 bytes at byte 0, otherwise at
// byte 140. Two texts follow, each ended by a zero: the application folder and the plug-in folder.
// When the second is missing, "/Plug-Ins" is added to the first, so "/opt/PS" gives
// "/opt/PS/Plug-Ins". An empty or undecodable first text means that the host is not installed.
TEST(PhotoshopPathsFile, ReadsFoldersByLengthAndSecondText)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool installed;
        QString app;
        QString plugIns;
    };
    const QByteArray both = TestRoot::PathsBytes(QStringLiteral("/opt/PS"), QStringLiteral("/opt/PS/Plugins"));
    const QByteArray firstOnly = TestRoot::PathsBytes(QStringLiteral("/opt/PS"), QString());
    QByteArray at139 = both;
    // Zeros bring the file to 139 bytes, the longest that is still read from the start.
    at139.append(QByteArray(139 - at139.size(), '\0'));
    // 140 bytes or more: the texts start at byte 140.
    QByteArray at141 = QByteArray(140, 'z') + QByteArray("/Apps/Photoshop\0", 16);
    const std::vector<Case> cases = {
        {"short file, both texts", both, true, "/opt/PS", "/opt/PS/Plugins"},
        {"short file, no second text", firstOnly, true, "/opt/PS", "/opt/PS/Plug-Ins"},
        {"first text without its zero", QByteArray("/opt/PS"), true, "/opt/PS", "/opt/PS/Plug-Ins"},
        {"139 bytes read from byte 0", at139, true, "/opt/PS", "/opt/PS/Plugins"},
        {"140 bytes: binary file record", Padded(both, 140), false, "", ""},
        {"texts after byte 140", at141, true, "/Apps/Photoshop", "/Apps/Photoshop/Plug-Ins"},
        {"two texts after byte 140",
         QByteArray(140, 'z') + TestRoot::PathsBytes(QStringLiteral("/A"), QStringLiteral("/B")), true, "/A", "/B"},
        {"zero at the start byte", QByteArray("\0/opt/PS\0", 9), false, "", ""},
        {"empty file", QByteArray(), false, "", ""},
        {"not UTF-8", QByteArray("/opt/\xff\xfe\0", 8), false, "", ""},
    };
    for (Case const& c : cases) {
        // The bytes go in directly, so these rows test the reading alone, without a preferences
        // folder or a file name.
        const PhotoshopHostModel host(QStringLiteral("Adobe Photoshop CS5"), std::optional<QByteArray>(c.bytes));
        EXPECT_EQ(host.HostIsInstalled(), c.installed) << c.what;
        // The folders are compared only for installed hosts; for the others the empty texts in the
        // table are mere placeholders.
        if (c.installed) {
            EXPECT_EQ(host.AppPath(), c.app) << c.what;
            EXPECT_EQ(host.PlugInPath(), c.plugIns) << c.what;
            EXPECT_EQ(host.PlugInPath64().value_or(QString()), c.plugIns) << c.what;
        }
    }
    // No file at all gives the same answer as an empty one.
    EXPECT_FALSE(PhotoshopHostModel(QStringLiteral("Adobe Photoshop CS5"), std::nullopt).HostIsInstalled());
}

TEST(PhotoshopPathsFile, IsFoundInThePreferencesFolderByHostName)
{
    TestRoot root;
    // Only one host gets a file, so the second lookup would succeed wrongly if the name were not
    // part of the path.
    root.PathsFile(QStringLiteral("Adobe Photoshop CS6"),
                   TestRoot::PathsBytes(QStringLiteral("/opt/CS6"), QStringLiteral("/opt/CS6/Plug-ins")));
    EXPECT_TRUE(PhotoshopHostModel(QStringLiteral("Adobe Photoshop CS6"), root.Env()).HostIsInstalled());
    EXPECT_FALSE(PhotoshopHostModel(QStringLiteral("Adobe Photoshop CS5"), root.Env()).HostIsInstalled());
}

// The comparison is strict: CS5 is not greater than 5, while CS5.1 is greater than 4. CS10 must be
// read as ten and not as one to pass 9. CC without a number lies above 6, and CC 2017 is not above
// 7, so its year is not taken as the version. The 64-bit hosts start at CS5 and at Elements 12.
TEST(PhotoshopVersions, VersionAnd64BitTables)
{
    struct Case {
        const char* name;
        int version;
        bool greater;
        bool is64;
    };
    const std::vector<Case> cases = {
        {"Adobe Photoshop CS5.1", 4, true, true},  {"Adobe Photoshop CS5", 5, false, true},
        {"Adobe Photoshop CS4", 4, false, false},  {"Adobe Photoshop CS3", 2, true, false},
        {"Adobe Photoshop CS10", 9, true, true},   {"Adobe Photoshop CC", 6, true, true},
        {"Adobe Photoshop CC 2017", 7, false, true},
        {"Adobe Photoshop Elements 12 Editor 12", 0, false, true},
        {"Adobe Photoshop Elements 11", 0, false, false}, {"Adobe Photoshop Elements 15", 0, false, true},
        {"Adobe Photoshop Elements 9 Editor 9", 0, false, false},
        {"Adobe Photoshop CS", 0, false, false}, // no number: an error answers false
    };
    for (Case const& c : cases) {
        // No paths file is given, so both answers must come from the name alone.
        const PhotoshopHostModel host(QString::fromLatin1(c.name), std::nullopt);
        EXPECT_EQ(host.HostIsGreaterThanVersionCS(c.version), c.greater) << c.name;
        EXPECT_EQ(host.HostIs64Bit(), c.is64) << c.name;
    }
    // Every name of the list answers as its group does.
    for (QString const& name : HostsModel::HostNames()) {
        // These hosts have a model class of their own, so the rule below does not apply to them.
        if (name.contains(QStringLiteral("Lightroom")))
            continue;
        // The fourth word of an Elements name is its number: in "Adobe Photoshop Elements 11"
        // section 3 gives 11, which still belongs to the old group.
        const bool old = name.endsWith(QStringLiteral("CS4")) || name.endsWith(QStringLiteral("CS3"))
                         || (name.contains(QStringLiteral("Elements")) && name.section(u' ', 3, 3).toInt() <= 11);
        EXPECT_EQ(PhotoshopHostModel(name, std::nullopt).HostIs64Bit(), !old) << name.toStdString();
    }
}

TEST(HostsModel, ListsFoundHostsInOrderWithTheRememberedCustomHostLast)
{
    TestRoot root;
    {
        HostsModel empty(root.Env());
        // The full list has an entry for each known host, found or not; only FoundHosts() narrows
        // it down.
        EXPECT_EQ(empty.Hosts().size(), 42u);
        EXPECT_TRUE(empty.FoundHosts().empty());
        EXPECT_EQ(empty.mainLabelText, StringTable::Text(QStringLiteral("select_host")));
    }
    ASSERT_EQ(HostsModel::HostNames().front(), QStringLiteral("Adobe Photoshop CC 2017"));
    ASSERT_EQ(HostsModel::HostNames()[36], QStringLiteral("Adobe Photoshop Elements 5"));
    ASSERT_EQ(HostsModel::HostNames().back(), QStringLiteral("Adobe Photoshop Lightroom 6"));

    // Elements 12 is written before CS4 but expected after it, so the order must follow the list
    // of names and not the files.
    root.PathsFile(QStringLiteral("Adobe Photoshop Elements 12"), TestRoot::PathsBytes(QStringLiteral("/e12"), QString()));
    root.PathsFile(QStringLiteral("Adobe Photoshop CS4"), TestRoot::PathsBytes(QStringLiteral("/cs4"), QStringLiteral("/cs4/p")));
    // This file exists, yet at 140 bytes it has no text after the start position, so the host must
    // not be listed.
    root.PathsFile(QStringLiteral("Adobe Photoshop CS6"), Padded(QByteArray("/cs6"), 140)); // not installed
    root.Folder(root.Env().localApplicationsFolder + QStringLiteral("/Adobe Lightroom 3.app"));
    {
        // The inner block ends the life of the defaults before the model opens the same domain, so
        // the model sees the stored value.
        BundleUserDefaults defaults(root.Env().preferencesFolder, QStringLiteral("com.morvane.installer"));
        defaults.SetObject(QStringLiteral("/custom/64"), QStringLiteral("customPath64"));
    }
    HostsModel model(root.Env());
    const std::vector<HostPtr> found = model.FoundHosts();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0]->HostName(), QStringLiteral("Adobe Photoshop CS4"));
    EXPECT_EQ(found[1]->HostName(), QStringLiteral("Adobe Photoshop Elements 12"));
    EXPECT_EQ(found[1]->PlugInPath(), QStringLiteral("/e12/Plug-Ins"));
    EXPECT_EQ(found[2]->HostName(), QStringLiteral("Adobe Lightroom 3"));
    EXPECT_EQ(found[2]->HostKind(), HostModel::Kind::Lightroom);
    ASSERT_EQ(found[3]->HostKind(), HostModel::Kind::Custom);
    EXPECT_EQ(found[3]->PlugInPath(), QString()); // only the 64-bit folder was remembered
    // Empty but not null: a custom host has a plug-in path even when only its 64-bit folder was
    // remembered.
    EXPECT_FALSE(found[3]->PlugInPath().isNull());
    EXPECT_EQ(found[3]->PlugInPath64().value_or(QString()), QStringLiteral("/custom/64"));
    EXPECT_EQ(found[3]->HostName(), StringTable::Text(QStringLiteral("custom_path")));

    auto added = std::make_shared<UnknownHostModel>(QStringLiteral("/x"));
    model.AddHostAtRuntime(added);
    // Compares the pointers, so the list must hold the very object that was added, and hold it
    // behind the remembered custom host.
    EXPECT_EQ(model.FoundHosts().back(), added);
}

TEST(BundleUserDefaults, KeepsTextsAndDropsEverythingElse)
{
    TestRoot root;
    const QString folder = root.Env().preferencesFolder;
    {
        BundleUserDefaults defaults(folder, QStringLiteral("com.morvane.installer"));
        defaults.SetObject(QStringLiteral("/a/b"), QStringLiteral("customPath"));
        defaults.SetObject(QStringLiteral("gone"), QStringLiteral("customPath64"));
        // Setting no value removes the key, including one that was set just before and not yet
        // read back.
        defaults.SetObject(std::nullopt, QStringLiteral("customPath64"));
    }
    // A second object on the same domain reads what the first one left behind, which shows that
    // the values reached the disk.
    BundleUserDefaults again(folder, QStringLiteral("com.morvane.installer"));
    EXPECT_EQ(again.ObjectForKey(QStringLiteral("customPath")), std::optional<QString>(QStringLiteral("/a/b")));
    EXPECT_FALSE(again.ObjectForKey(QStringLiteral("customPath64")));

    // A hand-edited file: a list and an overlong value are not texts of ours.
    root.Write(folder + QStringLiteral("/com.example.test.conf"),
               "[General]\ncustomPath=a, b\ncustomPath64=" + QByteArray(5000, 'x') + "\nother=ok\n");
    BundleUserDefaults edited(folder, QStringLiteral("com.example.test"));
    EXPECT_FALSE(edited.ObjectForKey(QStringLiteral("customPath")));
    EXPECT_FALSE(edited.ObjectForKey(QStringLiteral("customPath64")));
    EXPECT_EQ(edited.ObjectForKey(QStringLiteral("other")).value_or(QString()), QStringLiteral("ok"));

    // A domain name cannot leave the folder.
    BundleUserDefaults outside(folder, QStringLiteral("../escape"));
    outside.SetObject(QStringLiteral("x"), QStringLiteral("k"));
    EXPECT_FALSE(outside.Synchronize());
    EXPECT_FALSE(QFile::exists(root.Env().homeFolder + QStringLiteral("/escape.conf")));
}

TEST(StringTable, ParsesEntriesEscapesAndComments)
{
    const QHash<QString, QString> table = StringTable::Parse(QStringLiteral(
        "/* a comment */ \"a\" = \"one\";\n// line comment\n\"b\"=\"two \\\"quoted\\\"\\n\\\\\";\n"
        "\"broken\" = ;\n\"c\" = \"three\";\n\"unterminated\" = \"x"));
    EXPECT_EQ(table.value(QStringLiteral("a")), QStringLiteral("one"));
    EXPECT_EQ(table.value(QStringLiteral("b")), QStringLiteral("two \"quoted\"\n\\"));
    EXPECT_EQ(table.value(QStringLiteral("c")), QStringLiteral("three"));
    EXPECT_FALSE(table.contains(QStringLiteral("broken")));
    EXPECT_FALSE(table.contains(QStringLiteral("unterminated")));

    EXPECT_EQ(StringTable::Text(QStringLiteral("continue")), QStringLiteral("Continue"));
    // A missing key comes back as its own text, so a gap in the tables shows up on screen as the
    // key. The longer form returns the given fallback instead.
    EXPECT_EQ(StringTable::Text(QStringLiteral("no such key")), QStringLiteral("no such key"));
    EXPECT_EQ(StringTable::Text(QStringLiteral("nope"), QStringLiteral("Localizable"), QStringLiteral("can't find")),
              QStringLiteral("can't find"));
    EXPECT_EQ(StringTable::Text(QStringLiteral("company_name"), QStringLiteral("installer"), QString()),
              QStringLiteral("Morvane"));
    EXPECT_EQ(StringTable::Text(QStringLiteral("product_name"), QStringLiteral("installer"), QString()),
              QStringLiteral("Vorlen 2"));
}

TEST(StringTable, PrefersTheUsersLanguageAndFallsBackToEnglish)
{
    TestRoot root;
    root.Write(QStringLiteral("strings/en.lproj/T.strings"), "\"a\" = \"A\"; \"b\" = \"B\";");
    // The German table lacks "b", so the fallback to English has to work for single keys and not
    // only for whole tables.
    root.Write(QStringLiteral("strings/de.lproj/T.strings"), "\"a\" = \"Ä\";");
    StringTable::SetSearchRoot(root.Path(QStringLiteral("strings")));
    StringTable::SetLanguages({QStringLiteral("de"), QStringLiteral("en")});
    EXPECT_EQ(StringTable::Text(QStringLiteral("a"), QStringLiteral("T"), QString()), QStringLiteral("Ä"));
    EXPECT_EQ(StringTable::Text(QStringLiteral("b"), QStringLiteral("T"), QString()), QStringLiteral("B"));
    // Languages and search root are static and shared by all tests in the process, so they are set
    // back before the temporary folder goes away.
    StringTable::SetLanguages({QStringLiteral("en")});
    StringTable::SetSearchRoot(QStringLiteral(":/installer/strings"));
    // Table T exists only in the temporary folder, so the fallback text shows that no entry read
    // from there is still in use.
    EXPECT_EQ(StringTable::Text(QStringLiteral("a"), QStringLiteral("T"), QStringLiteral("-")), QStringLiteral("-"));
}
