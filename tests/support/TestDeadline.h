#pragma once

#include <QTest>

#include <chrono>
#include <utility>

namespace zenquil::testing {

// Deadlines a test sets on outside programs (git, shells, python, buses, peers, its own
// children) grow with one factor, ZENQUIL_TEST_TIME_SCALE, which CI and the stress check set
// for a loaded machine. A deadline only bounds a wait for a condition; no test measures speed.
double testTimeScale();
std::chrono::milliseconds scaledDeadline(std::chrono::milliseconds deadline);
int scaledDeadlineMs(int milliseconds);

// Runs the event loop until the condition holds; false when it still does not by the
// (scaled) deadline.
template <typename Condition>
bool waitForCondition(Condition&& condition, int milliseconds = 5000)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), scaledDeadlineMs(milliseconds));
}

} // namespace zenquil::testing
