#pragma once
// The Qt application object of one run of the plug-in for 32-bit hosts. Qt
// runs inside the host's own event loop there, so the application detaches
// from it while the host works for a long stretch.
#include "photoshop/PhotoshopFilterApplication.h"

class PhotoshopFilterApplication32 : public PhotoshopFilterApplication
{
    Q_OBJECT

public:
    PhotoshopFilterApplication32(int& argc, char** argv);

    // true: every native event goes to the host, none to Qt; false: the
    // native event filter of before is back.
    void DetachQtFromHostEventLoop(bool detach) override;
};
