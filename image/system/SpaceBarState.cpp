/*
 * Holds one process-wide function pointer in an atomic; release and acquire make the installer's
 * earlier writes visible to callers.
 */
#include "image/system/SpaceBarState.h"

#include <atomic>

namespace {
std::atomic<SpaceBarState::Query> installedQuery{nullptr};
}

void SpaceBarState::SetQuery(Query query)
{
    installedQuery.store(query, std::memory_order_release);
}

bool SpaceBarState::IsHeld()
{
    // Loaded once, so the null test and the call use the same pointer.
    const Query query = installedQuery.load(std::memory_order_acquire);
    return query != nullptr && query();
}
