#pragma once
// Helpers shared by the test programs.
#include <QString>

// Define this in a test program (returning false) when it creates its own
// application object.
bool VorlenTestWantsApplication();

namespace VorlenTest {
// The per-process temporary folder that holds the XDG folders and HOME.
QString TemporaryRoot();
void SetTemporaryRoot(QString const& path);

// Runs the event loop until the timers started so far with an interval of up
// to intervalMs have fired, and those they start in turn, rounds deep. Each
// round waits out the interval and then runs the loop once more, so that a
// loaded machine that oversleeps makes a round longer but never skips a timer
// (QTest::qWait can return after its last sleep without running the loop).
void LetTimersRun(int intervalMs = 10, int rounds = 3);
}
