/*
 * Hands the detach request to HostEventLoopDetachment, whose state is static and not tied to this
 * application object.
 */
#include "photoshop32/PhotoshopFilterApplication32.h"

#include "photoshop32/HostEventLoopDetachment.h"

PhotoshopFilterApplication32::PhotoshopFilterApplication32(int& argc, char** argv)
    : PhotoshopFilterApplication(argc, argv, true)
{
}

void PhotoshopFilterApplication32::DetachQtFromHostEventLoop(bool detach)
{
    HostEventLoopDetachment::DetachQtFromHostEventLoop(detach);
}
