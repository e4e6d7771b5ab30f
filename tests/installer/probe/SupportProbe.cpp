// Stands in for the standalone program in the installer's end-to-end test:
// it starts the application frame the real program starts and reports what
// it finds of its support files, one "key=value" line each.
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#include "ui/app/BaseGraphicsApplication.h"

int main(int argc, char** argv)
{
    BaseGraphicsApplication app(argc, argv);
    const QString appData = app.GetCommonApplicationDataPath() + QStringLiteral("/Morvane/") + app.GetProductFolderName();
    std::printf("appdata=%s\n", appData.toUtf8().constData());
    std::printf("factory=%d\n", int(QFileInfo::exists(QStringLiteral("AppData:Vorlen/Factory Default.f1s"))));
    std::printf("manual=%d\n", int(QFileInfo::exists(QStringLiteral("AppData:") + app.GetPDFManualFileName())));
    std::printf("translated=%s\n", app.GetFactoryDefaultSettingName().toUtf8().constData());
    return 0;
}
