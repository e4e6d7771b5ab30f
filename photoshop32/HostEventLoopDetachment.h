#pragma once
// Qt inside the host's own event loop (the plug-in for 32-bit hosts). While
// the host works for a long stretch (the final render, its colour picker) Qt
// must take no native event: the application's native event filter is then
// one that answers every event as not handled by Qt, so that the dispatcher
// passes it on to the host, and afterwards the filter that was there before
// comes back.
//
// The application has one native event filter function here, as Qt 4 had;
// it runs before every filter object installed on Qt's event dispatcher
// directly, so while it swallows events none of those sees one either.
// Everything runs on the GUI thread.
#include "ui/app/BaseGraphicsApplication.h"

class HostEventLoopDetachment
{
public:
    // Answering true stops Qt's own processing of the event; *result goes
    // back to the native dispatcher.
    using EventFilter = bool (*)(void* message, long* result);

    // Carbon's eventNotHandledErr: the dispatcher passes the event on.
    static constexpr long eventNotHandledErr = -9874;

    // The detached filter: stores eventNotHandledErr and answers true.
    static bool filter(void* message, long* result);

    // Installs eventFilter (null: none) as the application's native event
    // filter and returns the one it replaces.
    static EventFilter setEventFilter(EventFilter eventFilter);
    static EventFilter eventFilter();

    // true: installs filter and keeps the filter it replaces; false: puts the
    // kept one back. Calls come in pairs and never nest.
    static void DetachQtFromHostEventLoop(bool detach);
    static bool IsDetached();
};

// Detaches through the running application object for the life of the
// object, so that Qt is attached again on every way out of a scope,
// exceptions included. Without an application object it does nothing.
class DetachedFromHostEventLoop
{
public:
    DetachedFromHostEventLoop();
    ~DetachedFromHostEventLoop();
    DetachedFromHostEventLoop(DetachedFromHostEventLoop const&) = delete;
    DetachedFromHostEventLoop& operator=(DetachedFromHostEventLoop const&) = delete;

private:
    BaseGraphicsApplication* const application;
};
