#pragma once
// Runs work over every item of a sequence on Qt's global thread pool and
// waits for all of them, with the hand-over marked for ThreadSanitizer
// (filter/base/ThreadHandOff.h). The work captures nothing, so the pool's map
// kernel, which Qt makes and deletes inside its own synchronisation, holds
// nothing of the caller: each item carries what its work reads, made before
// the call. Not from inside a task of that pool: when no other thread of the
// pool is free, the wait would never end.
#include <type_traits>

#include <QtConcurrent/QtConcurrentMap>

#include "filter/base/ThreadHandOff.h"

template <typename Sequence, typename Work>
void MapOnPool(Sequence& items, Work)
{
    static_assert(std::is_empty_v<Work> && std::is_default_constructible_v<Work>,
                  "the work captures nothing: each item carries what it reads");
    ThreadHandOff::Publish();
    QtConcurrent::blockingMap(items, [](typename Sequence::value_type& item) {
        ThreadHandOff::Receive();
        Work{}(item);
        ThreadHandOff::Publish();
    });
    ThreadHandOff::Receive();
}
