#pragma once

#include "Platform/Terminal/TerminalLine.h"

#include <deque>
#include <optional>
#include <span>

namespace zenquil {

// The lines that scrolled off the top of the main screen, oldest first, bounded by a line
// count (a scrollback limit's effective lines). A full buffer drops its oldest line for
// each new one; shrinking drops the oldest lines at once.
//
// A line is stored compactly, in one block: its used cells only (trailing blanks dropped)
// as UTF-8 text plus runs of equal attributes, so memory follows what was printed rather
// than the width of the pane.
class ScrollbackBuffer {
public:
    using Combining = std::pair<int, std::u32string>;

    explicit ScrollbackBuffer(qsizetype capacity);

    qsizetype capacity() const { return capacity_; }
    void setCapacity(qsizetype lines);

    qsizetype size() const { return qsizetype(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    // 0 is the oldest line; size() - 1 the newest.
    TerminalLine line(qsizetype index) const;

    void push(const TerminalLine& line);
    // A row of cells as a screen holds it (combining marks by column, in column order);
    // invertReverse flips every cell's reverse flag on the way in; wrapped is the line's mark.
    void push(std::span<const TerminalCell> cells, std::span<const Combining> combining, bool invertReverse = false,
              bool wrapped = false);
    // Takes the newest line back (the screen grew taller); nothing when empty.
    std::optional<TerminalLine> popNewest();
    void clear();

    // Bytes held for the stored lines, their bookkeeping included.
    qsizetype byteCount() const;

private:
    struct Stored {
        Stored() = default;
        Stored(unsigned char* bytes, quint32 length);
        Stored(Stored&& other) noexcept;
        Stored& operator=(Stored&& other) noexcept;
        ~Stored();

        unsigned char* data = nullptr;
        quint32 size = 0;
        quint32 allocated = 0; // what the allocator gave, for byteCount()
    };

    void append(Stored line);
    void dropOverflow();

    qsizetype capacity_;
    std::deque<Stored> lines_;
    qsizetype heapBytes_ = 0;
};

} // namespace zenquil
