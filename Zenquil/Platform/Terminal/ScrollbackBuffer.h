#pragma once

#include "Platform/Terminal/TerminalLine.h"

#include <deque>
#include <optional>

namespace zenquil {

// The lines that scrolled off the top of the main screen, oldest first, bounded by a line
// count (a scrollback limit's effective lines). A full buffer drops its oldest line for
// each new one; shrinking drops the oldest lines at once.
class ScrollbackBuffer {
public:
    explicit ScrollbackBuffer(qsizetype capacity);

    qsizetype capacity() const { return capacity_; }
    void setCapacity(qsizetype lines);

    qsizetype size() const { return qsizetype(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    // 0 is the oldest line; size() - 1 the newest.
    const TerminalLine& line(qsizetype index) const { return lines_[size_t(index)]; }

    void push(TerminalLine line);
    // Takes the newest line back (the screen grew taller); nothing when empty.
    std::optional<TerminalLine> popNewest();
    void clear() { lines_.clear(); }

private:
    void dropOverflow();

    qsizetype capacity_;
    std::deque<TerminalLine> lines_;
};

} // namespace zenquil
