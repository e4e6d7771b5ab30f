#pragma once
// The Qt application object of one filter run inside the host: the
// application frame and nothing of its own, but the slot through which
// assertion reports from worker threads reach the host's main thread.
#include <QString>

#include "ui/app/BaseGraphicsApplication.h"

class PhotoshopFilterApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    // argc must outlive the application (Qt keeps the reference) and be at
    // least 1, with argv[0] the program's name. for32BitHosts: the plug-in
    // for 32-bit hosts' application.
    PhotoshopFilterApplication(int& argc, char** argv, bool for32BitHosts = false);

public Q_SLOTS:
    void MVAssertFailed(QString fileName, uint lineNumber, QString function, void* result);
};
