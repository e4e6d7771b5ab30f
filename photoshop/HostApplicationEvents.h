#pragma once
// The host application's handlers of application-level events (quit, open
// documents). Creating the plug-in's Qt application can replace them on
// platforms whose toolkit installs its own, so the run's state saves them
// before and puts them back after. Linux has no such table: the default is
// one of the plug-in's own that the toolkit never touches; tests install
// their own to watch the calls.
#include <cstdint>

#include "photoshop/PluginHostInterface.h"

constexpr uint32_t kCoreEventClass = HostFourCC("aevt");
constexpr uint32_t kQuitApplicationEvent = HostFourCC("quit");
constexpr uint32_t kOpenDocumentsEvent = HostFourCC("odoc");

class IHostApplicationEvents
{
public:
    using Handler = void (*)();

    virtual ~IHostApplicationEvents() = default;
    // The application's handler of the event and its reference constant;
    // false, with both null, when it has none.
    virtual bool GetEventHandler(uint32_t eventClass, uint32_t eventID, Handler& handler,
                                 void*& referenceConstant) = 0;
    // Makes handler the application's handler of the event.
    virtual void InstallEventHandler(uint32_t eventClass, uint32_t eventID, Handler handler,
                                     void* referenceConstant) = 0;
};

// The interface in use: the one installed last, else the default table.
IHostApplicationEvents& HostApplicationEvents();
// Installs events (null: the default again); not owned.
void SetHostApplicationEvents(IHostApplicationEvents* events);
