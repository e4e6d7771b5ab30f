// The main of the installer's test programs: a temporary HOME and XDG
// folders per process, English texts, then a plain Qt application.
#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "InstallerFixtures.h"
#include "installer/system/StringTable.h"

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", root.constData(), 1);
    setenv("HOME", (root + "/home").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InstallerTest::SetProcessRoot(home.path());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    StringTable::SetLanguages({QStringLiteral("en")});
    return RUN_ALL_TESTS();
}
