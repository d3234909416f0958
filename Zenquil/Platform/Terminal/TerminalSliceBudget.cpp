/*
 * Turns the measured cost of past slices into the amount of work the next one may do, clamped
 * between kLeastWork and mostWork_.
 */
#include "Platform/Terminal/TerminalSliceBudget.h"

#include <algorithm>
#include <cmath>

namespace zenquil {

TerminalSliceBudget::TerminalSliceBudget(quint64 mostWork)
    : mostWork_(std::max(mostWork, kLeastWork))
{
}

quint64 TerminalSliceBudget::next() const
{
    if (nanosecondsPerWork_ <= 0)
        return mostWork_;
    // At 100 ns per unit, 250000 ns fit 2500 units.
    const double fits = double(std::chrono::nanoseconds(kSliceTime).count()) / nanosecondsPerWork_;
    if (fits >= double(mostWork_))
        return mostWork_;
    return std::max(kLeastWork, quint64(std::floor(fits)));
}

void TerminalSliceBudget::record(quint64 work, std::chrono::nanoseconds took)
{
    // Too little work to tell a unit's cost from the slice's own.
    if (work < kLeastWork / 4 || took.count() <= 0)
        return;
    const double sample = double(took.count()) / double(work);
    // From 4, a sample of 2 gives 3.5, while 8 is taken at once.
    nanosecondsPerWork_ = sample > nanosecondsPerWork_ ? sample : (3 * nanosecondsPerWork_ + sample) / 4;
}

} // namespace zenquil
