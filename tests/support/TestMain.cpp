// The main of every test program: each process gets its own temporary
// XDG folders, its own (empty) common data folder and the offscreen platform,
// then the hosts' application object unless the test program makes its own.
#include <cstdlib>
#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ui/app/BaseGraphicsApplication.h"

__attribute__((weak)) bool VorlenTestWantsApplication()
{
    return true;
}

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
    setenv("VORLEN2_COMMON_DATA", (root + "/common").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    VorlenTest::SetTemporaryRoot(home.path());

    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<BaseGraphicsApplication> app;
    if (VorlenTestWantsApplication())
        app = std::make_unique<BaseGraphicsApplication>(argc, argv);
    const int result = RUN_ALL_TESTS();
    app.reset();
    return result;
}
