/*
 * Chooses between an installed event table and a built-in map that starts empty and lasts as long
 * as the process. Nothing here locks, so calls that change either must not overlap with others.
 */
#include "photoshop/HostApplicationEvents.h"

#include <map>
#include <utility>

namespace {

// The table of a host process without application events of its own.
class ProcessEventTable : public IHostApplicationEvents
{
public:
    bool GetEventHandler(uint32_t eventClass, uint32_t eventID, Handler& handler, void*& referenceConstant) override
    {
        auto it = handlers.find({eventClass, eventID});
        if (it == handlers.end()) {
            handler = nullptr;
            referenceConstant = nullptr;
            return false;
        }
        handler = it->second.first;
        referenceConstant = it->second.second;
        return true;
    }

    void InstallEventHandler(uint32_t eventClass, uint32_t eventID, Handler handler, void* referenceConstant) override
    {
        // Replaces an earlier entry for the same pair; a null handler is stored too and later
        // counts as found.
        handlers[{eventClass, eventID}] = {handler, referenceConstant};
    }

private:
    std::map<std::pair<uint32_t, uint32_t>, std::pair<Handler, void*>> handlers;
};

ProcessEventTable defaultTable;
IHostApplicationEvents* installed = nullptr;

} // namespace

IHostApplicationEvents& HostApplicationEvents()
{
    // Decided anew on each call, so a save and its restore reach the same table only if none is
    // installed in between.
    return installed ? *installed : defaultTable;
}

void SetHostApplicationEvents(IHostApplicationEvents* events)
{
    installed = events;
}
