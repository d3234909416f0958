#pragma once

#include "Platform/Terminal/TerminalInputSplitter.h"
#include "Platform/Terminal/TerminalLine.h"

#include <QByteArrayView>

#include <deque>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace zenquil::testing {

// libvterm's own screen layer with the scrollback as the terminal core kept it before it
// drew into a grid of its own: the reference the core's screen is compared with.
class VTermScreenOracle {
public:
    VTermScreenOracle(int rows, int columns, qsizetype scrollbackLines);
    ~VTermScreenOracle();
    VTermScreenOracle(const VTermScreenOracle&) = delete;
    VTermScreenOracle& operator=(const VTermScreenOracle&) = delete;

    // Through the core's input splitter, with none of its short ways, so both read the same
    // pieces: libvterm prints some text differently when a write boundary falls inside it.
    void write(QByteArrayView bytes);
    void flush();
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // As TerminalEmulator::line: screen rows from 0, scrollback lines from -1 (the newest).
    TerminalLine line(int row) const;
    int scrollbackSize() const { return int(scrollback_.size()); }
    int cursorRow() const;
    int cursorColumn() const;

private:
    class Callbacks;
    friend class Callbacks;

    class Reader;
    TerminalInputSplitter splitter_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    std::deque<TerminalLine> scrollback_;
    qsizetype capacity_;
    int rows_;
    int columns_;
};

} // namespace zenquil::testing
