// The first use of the 8-bit weight table, from several threads at once.
// A program of its own, so that nothing else has built the table before.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/utils/MVImageUtilsComposite.h"
#include "support/PixelFixtures.h"

using namespace MVImageUtils;
using namespace PixelFixtures;

// The threads wait at a common gate, so that their first calls fall as close together as possible.
// A thread that saw a half-built table would count wrong entries.
TEST(CompositeThreads, FirstUseFromEightThreadsSeesACompleteTable)
{
    constexpr int kThreads = 8;
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    // Each thread writes its own element, and the elements are read after the joins, so the
    // counters need no lock.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            {
                // The predicate lets a thread that arrives after notify_all pass at once instead
                // of waiting for a signal already sent.
                std::unique_lock lock(mutex);
                go.wait(lock, [&] { return started; });
            }
            // Alternate the pixel form and the table itself as the first caller.
            if (t % 2 == 0) {
                Pixel<unsigned char> fg(kRGBA), bg(kRGBA), out(kRGBA);
                // Starting at 1 keeps o above zero, so the division in the check below is defined
                // for b = 0 too.
                for (int a = 1; a < 255; ++a)
                    for (int b = 0; b < 256; ++b) {
                        fg[0] = 200, fg[3] = static_cast<unsigned char>(a);
                        bg[0] = 100, bg[3] = static_cast<unsigned char>(b);
                        out.CompositeFramebuffer(fg, bg);
                        const int u = (255 - a) * b / 255, o = a + u;
                        if (out[3] != o || out[0] != (a * 200 + u * 100) / o)
                            ++mismatches[t];
                    }
            } else {
                CompositeWeightTable const& w = CompositeWeights();
                for (int i = 0; i < 256; ++i)
                    for (int j = 0; j < 256; ++j) {
                        const int weight = (255 - i) * j / 255;
                        if (w.table[i][j][0] != weight || w.table[i][j][1] != i + weight)
                            ++mismatches[t];
                    }
            }
        });
    {
        // Setting the flag under the mutex prevents a lost wake-up: a thread can't test the old
        // value and then fall asleep after the notification.
        std::lock_guard lock(mutex);
        started = true;
    }
    go.notify_all();
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
