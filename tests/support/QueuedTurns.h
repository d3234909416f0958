#pragma once

#include "support/TestDeadline.h"

#include <QObject>
#include <QTest>
#include <QTimer>

namespace zenquil::testing {

// Runs the event loop until everything queued before the call has run: a call queued behind
// it and a zero-length timer started after it both have to come through. With turns > 1,
// what that work queued in its turn runs too. For checks that something queued does not
// happen, instead of waiting out a time window.
[[nodiscard]] inline bool finishQueuedTurns(int turns = 1)
{
    for (int i = 0; i < turns; ++i) {
        bool posted = false;
        bool timed = false;
        QObject marker;
        QMetaObject::invokeMethod(&marker, [&posted] { posted = true; }, Qt::QueuedConnection);
        QTimer::singleShot(0, Qt::PreciseTimer, &marker, [&timed] { timed = true; });
        if (!zenquil::testing::waitForCondition([&] { return posted && timed; }))
            return false;
    }
    return true;
}

} // namespace zenquil::testing
