/*
 * Passes construction straight to the base application and hands assertion reports, their strings
 * converted to Latin-1, to MV_AssertFailed.
 */
#include "photoshop/PhotoshopFilterApplication.h"

#include "image/system/Diagnostics.h"

PhotoshopFilterApplication::PhotoshopFilterApplication(int& argc, char** argv, bool for32BitHosts)
    : BaseGraphicsApplication(argc, argv, for32BitHosts)
{
}

void PhotoshopFilterApplication::MVAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // Named locals keep the bytes alive while the call below uses their pointers.
    const QByteArray file = fileName.toLatin1();
    const QByteArray name = function.toLatin1();
    MV_AssertFailed(file.constData(), lineNumber, name.constData(), static_cast<int*>(result));
}
