// The setup wizard "vorlen2-installer": the licence agreement, the choice of
// host, the copying of the deliverables and the result, in one window.
#include <QApplication>

#include "installer/system/FileOps.h"
#include "installer/system/InstallerServices.h"
#include "installer/system/PrivilegedLauncher.h"
#include "installer/system/StringTable.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardViews.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlen2-installer"));
    QApplication::setOrganizationName(QStringLiteral("Morvane"));

    InstallerContext context;
    context.env = InstallerEnvironment::FromSystem();
    StringTable::SetLanguages(context.env.preferredLanguages);
    RealFileOps files;
    PkexecLauncher launcher;
    SyslogLog log;
    DialogPrompts prompts;
    context.files = &files;
    context.launcher = &launcher;
    context.log = &log;
    context.prompts = &prompts;

    SetupWindow window(context);
    QObject::connect(&window.Controller(), &SetupController::applicationEndRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return app.exec();
}
