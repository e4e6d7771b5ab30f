/*
 * One mutex guards the user count and the running flag. Initialize starts the toolkit on demand,
 * the RemoveUser that leaves no users ends it, and a later Initialize can start it again.
 */
#include "standalone/XmpToolkit.h"

#include <mutex>

#include <exempi/xmp.h>

namespace {
std::mutex lock;
int users = 0;
bool running = false;
}

namespace XmpToolkit {

void AddUser()
{
    std::lock_guard<std::mutex> guard(lock);
    ++users;
}

void RemoveUser()
{
    std::lock_guard<std::mutex> guard(lock);
    if (users > 0)
        --users;
    if (users == 0 && running) {
        xmp_terminate();
        running = false;
    }
}

bool Initialize()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!running)
        running = xmp_init();
    return running;
}

bool IsRunning()
{
    std::lock_guard<std::mutex> guard(lock);
    return running;
}

} // namespace XmpToolkit
