#pragma once

#include <QtGlobal>

#include <chrono>

namespace zenquil {

// The work a pane's next slice of output may do, so that a slice takes about kSliceTime
// whatever its output costs per unit of work: plain text keeps the full kMostWork, while
// output whose control functions cost more per unit than the work counts give them (marks
// moved with their cells, rows shifted in insert mode) goes in smaller slices, and a key that
// comes meanwhile waits no longer for the slice to end. What a unit costs is measured on the
// slices themselves: quick to rise, slow to fall, as the frames' row cost is.
class TerminalSliceBudget {
public:
    static constexpr std::chrono::microseconds kSliceTime{250};
    // A few rows' worth: every slice gets somewhere.
    static constexpr quint64 kLeastWork = 2048;

    explicit TerminalSliceBudget(quint64 mostWork);

    // The work the next slice may do.
    quint64 next() const;
    // A slice did `work` in `took`.
    void record(quint64 work, std::chrono::nanoseconds took);

private:
    quint64 mostWork_;
    double nanosecondsPerWork_ = 0;
};

} // namespace zenquil
