#pragma once

#include "Platform/Terminal/TerminalLine.h"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zenquil {

// The lines that scrolled off the top of the main screen, oldest first, bounded by a line
// count (a scrollback limit's effective lines). A full buffer drops its oldest line for
// each new one; shrinking drops the oldest lines at once.
//
// A line is stored compactly: its used cells only (trailing blanks dropped) as UTF-8 text
// plus runs of equal attributes, so memory follows what was printed rather than the width of
// the pane. Lines are packed one after the other into blocks of up to kBlockBytes or
// kBlockLines, so a line costs no allocation of its own; the oldest block loses lines at the
// front and is freed, in one go, once its last line is gone.
class ScrollbackBuffer {
public:
    using Combining = std::pair<int, std::u32string>;

    explicit ScrollbackBuffer(qsizetype capacity);

    qsizetype capacity() const { return capacity_; }
    void setCapacity(qsizetype lines);

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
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

    // A block takes lines until they fill this many bytes or lines; the first starts small
    // and grows up to that, a later one starts with what the one before it took.
    static constexpr qsizetype kBlockBytes = 64 * 1024;
    static constexpr qsizetype kBlockLines = 256;
    static constexpr qsizetype kFirstRoom = 512;

private:
    struct Block {
        struct Free {
            void operator()(unsigned char* bytes) const;
        };
        qint64 first = 0; // the number of its first stored line
        // Its lines still held, of those stored: the oldest block loses lines at the front,
        // the newest at the back.
        quint32 begin = 0;
        quint32 end = 0;
        std::unique_ptr<unsigned char, Free> bytes; // the packed lines
        size_t size = 0;  // bytes used
        size_t room = 0;  // bytes there are
        qsizetype allocated = 0; // what the allocator gave, for byteCount()
        std::vector<quint32> ends; // where each stored line ends
    };

    // The open block, with room for a line of this many bytes; null when out of memory.
    Block* roomFor(size_t bytes);
    // The open block takes no more lines.
    void seal();
    void dropOverflow();
    const Block* blockOf(qint64 sequence) const;

    qsizetype capacity_;
    std::deque<Block> blocks_;
    bool open_ = false; // the newest block takes lines still
    size_t firstRoom_ = kFirstRoom; // what a new block starts with
    qsizetype size_ = 0;
    // Lines are numbered in the order they came: the oldest held and the next one.
    qint64 oldest_ = 0;
    qint64 next_ = 0;
};

} // namespace zenquil
