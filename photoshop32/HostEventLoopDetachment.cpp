#include "photoshop32/HostEventLoopDetachment.h"

#include <memory>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

namespace {

// The filter function, installed on the event dispatcher of the GUI thread
// (directly: the application's own installer refuses filters in a plug-in
// application).
class FunctionFilter : public QAbstractNativeEventFilter
{
public:
    explicit FunctionFilter(HostEventLoopDetachment::EventFilter function) : function(function) {}

    bool nativeEventFilter(QByteArray const&, void* message, qintptr* result) override
    {
        long answer = result ? long(*result) : 0;
        const bool handled = function(message, &answer);
        if (result)
            *result = qintptr(answer);
        return handled;
    }

    HostEventLoopDetachment::EventFilter const function;
};

struct Installed
{
    HostEventLoopDetachment::EventFilter function = nullptr;
    std::unique_ptr<FunctionFilter> object;
};

Installed& Current()
{
    static Installed installed;
    return installed;
}

// The filter that was installed before the last detach.
HostEventLoopDetachment::EventFilter& Kept()
{
    static HostEventLoopDetachment::EventFilter kept = nullptr;
    return kept;
}

} // namespace

bool HostEventLoopDetachment::filter(void*, long* result)
{
    if (result)
        *result = eventNotHandledErr;
    return true;
}

HostEventLoopDetachment::EventFilter HostEventLoopDetachment::setEventFilter(EventFilter eventFilter)
{
    // Made first, so that a failure changes nothing.
    std::unique_ptr<FunctionFilter> object = eventFilter ? std::make_unique<FunctionFilter>(eventFilter) : nullptr;
    Installed& installed = Current();
    const EventFilter previous = installed.function;
    // The old filter object leaves the dispatcher as it is destroyed.
    installed.object = std::move(object);
    installed.function = eventFilter;
    // The dispatcher asks the filter installed last first.
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    if (installed.object && dispatcher)
        dispatcher->installNativeEventFilter(installed.object.get());
    return previous;
}

HostEventLoopDetachment::EventFilter HostEventLoopDetachment::eventFilter()
{
    return Current().function;
}

void HostEventLoopDetachment::DetachQtFromHostEventLoop(bool detach)
{
    if (detach) {
        Kept() = setEventFilter(&filter);
    } else {
        setEventFilter(Kept());
        Kept() = nullptr;
    }
}

bool HostEventLoopDetachment::IsDetached()
{
    return Current().function == &filter;
}

DetachedFromHostEventLoop::DetachedFromHostEventLoop() : application(BaseGraphicsApplication::Instance())
{
    if (application)
        application->DetachQtFromHostEventLoop(true);
}

DetachedFromHostEventLoop::~DetachedFromHostEventLoop()
{
    if (application)
        application->DetachQtFromHostEventLoop(false);
}
