/*
 * Holds the test process's temporary folder path and pumps the Qt event loop by hand for a bounded
 * time.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {
QString temporaryRoot;
}

namespace VorlenTest {
QString TemporaryRoot() { return temporaryRoot; }
void SetTemporaryRoot(QString const& path) { temporaryRoot = path; }

void LetTimersRun(int intervalMs, int rounds)
{
    // With the defaults a round lasts at least 12 ms: 10 + 10 / 20, which is 0 in integers, + 2.
    for (int round = 0; round < rounds; ++round) {
        // A little past the interval: coarse timers may fire up to 5 % late.
        const QDeadlineTimer due(intervalMs + intervalMs / 20 + 2, Qt::PreciseTimer);
        while (!due.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // processEvents does not deliver deferred deletions, so they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}
}
