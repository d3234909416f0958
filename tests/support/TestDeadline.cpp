/*
 * Stretches test deadlines by one factor, read from the environment on first use and kept for the
 * rest of the process.
 */
#include "support/TestDeadline.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zenquil::testing {

double testTimeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("ZENQUIL_TEST_TIME_SCALE").toDouble(&ok);
        // Below 1 would shorten deadlines the suite was written for; a typo counts as unset.
        return ok && std::isfinite(value) ? std::clamp(value, 1.0, 100.0) : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaledDeadline(std::chrono::milliseconds deadline)
{
    return std::chrono::milliseconds(std::llround(double(deadline.count()) * testTimeScale()));
}

int scaledDeadlineMs(int milliseconds)
{
    const double scaled = double(milliseconds) * testTimeScale();
    // Capped while still a double, because converting a value beyond int's range is undefined:
    // 2000000000 at scale 2 becomes 2147483647.
    return int(std::min(scaled, double(std::numeric_limits<int>::max())));
}

} // namespace zenquil::testing
