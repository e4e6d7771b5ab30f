/*
 * Wraps the shared final render so that an exception comes back as an MVResult.
 */
#include "photoshop32/DetachedFinalRender.h"

#include <optional>

#include "filter/FinalRender.h"
#include "photoshop32/HostEventLoopDetachment.h"

namespace MVProcess32 {

MVResult ProcessImage(IHostAdapter* adapter, GeneralFilter* filter)
{
    try {
        // Declared inside the try, so unwinding attaches Qt again before the handler builds its
        // result.
        std::optional<DetachedFromHostEventLoop> detached;
        if (adapter && !adapter->isStandAlone())
            detached.emplace();
        return MVProcess::ProcessImage(adapter, filter);
    } catch (...) {
        return MVResult::FromCurrentException();
    }
}

} // namespace MVProcess32
