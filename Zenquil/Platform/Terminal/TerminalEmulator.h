#pragma once

#include "Platform/Terminal/KeyboardFlagStack.h"
#include "Platform/Terminal/ScrollbackBuffer.h"
#include "Platform/Terminal/TerminalInputSplitter.h"
#include "Platform/Terminal/TerminalLine.h"
#include "Platform/Terminal/TerminalPalette.h"

#include <QByteArrayView>
#include <QString>

#include <vterm_keycodes.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermState;

namespace zenquil {

// The screen state of one terminal: libvterm 0.1.4's parser and state machine behind our
// input layer, drawing into our own screen grid (libvterm's screen layer is not used), with
// our own scrollback, the keyboard-enhancement flag stack and the properties a renderer
// needs. The grid keeps its rows in a ring, so a full-width scroll moves an index and the
// row that leaves the top goes to the scrollback as it is. It
// owns no process: program output goes in through write(), and every byte the terminal
// sends back (keys, pastes, answers to queries) comes out through onOutput. Not thread-safe;
// every hook runs synchronously inside the call that caused it.
class TerminalEmulator {
public:
    enum class MouseMode { None, Click, Drag, Move };
    enum class CursorShape { Block, Underline, BarLeft };

    // Screen rows changed since the last takeDamage(): every row after a scroll, a switch of
    // screens, a resize or a change of the whole screen's reverse video.
    struct Damage {
        bool allRows = false;
        std::vector<int> rows; // in increasing order, when not allRows
        bool isEmpty() const { return !allRows && rows.empty(); }
    };

    struct Cursor {
        int row = 0;
        int column = 0;
        bool visible = true;
        bool blinking = true;
        CursorShape shape = CursorShape::Block;
    };

    TerminalEmulator(int rows, int columns, qsizetype scrollbackLines);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Bytes for the program.
    std::function<void(QByteArrayView)> onOutput;
    std::function<void()> onBell;
    // The text after "777;" of an OSC 777 sequence, as raw bytes.
    std::function<void(QByteArrayView)> onOsc777;
    std::function<void()> onTitleChanged;

    // Program output, in chunks as they were read.
    void write(QByteArrayView bytes);
    // Passes on a tail held back for the next chunk; for the end of the output.
    void flushHeldInput();
    qsizetype heldInputBytes() const { return splitter_.heldBytes(); }
    // What libvterm holds for this terminal now, in bytes; its buffers are its own to grow.
    qsizetype libvtermBytes() const { return libvtermBytes_; }
    // Whether the screen, cursor, scrollback or properties changed since the last call.
    bool takeChanged();
    Damage takeDamage();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Ignored (false) below 2 columns or 1 row, and when nothing changes.
    bool resize(int rows, int columns);

    // Rows 0 ... rows() - 1 are the screen; -1 is the newest scrollback line, down to
    // -scrollbackSize() for the oldest. Outside that range: an empty line.
    TerminalLine line(int row) const;
    TerminalCell cell(int row, int column) const;
    Cursor cursor() const;

    const ScrollbackBuffer& scrollback() const { return scrollback_; }
    int scrollbackSize() const { return int(scrollback_.size()); }
    void setScrollbackCapacity(qsizetype lines);

    // The colours a renderer draws with; OSC 10, 11 and 4 queries are answered from them.
    const TerminalPalette& palette() const { return palette_; }
    void setPalette(const TerminalPalette& palette) { palette_ = palette; }
    // Lines that left the top of the main screen for the scrollback, ever; lets a view keep
    // a selection on the text it covers.
    quint64 linesScrolledOff() const { return linesScrolledOff_; }

    bool isAltScreen() const { return altScreen_; }
    MouseMode mouseMode() const { return mouseMode_; }
    bool isReverseVideo() const { return reverseVideo_; }
    const QString& title() const { return title_; }
    // Non-empty once a program switched on the progressive keyboard protocol.
    unsigned keyboardFlags() const { return keyboardFlags_.flags(); }

    // Keys as the program should see them.
    void sendKey(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
    void sendCharacter(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
    // Text as one paste: bracketed when the program asked for it, line breaks sent as CR,
    // and an end-of-paste marker inside the text removed so the text cannot end the
    // bracket early.
    void paste(QStringView text);
    // A wheel step as a mouse report (button 4 up, 5 down) at a screen cell, only while the
    // alternate screen shows and the program asked for mouse reports; false otherwise.
    bool sendWheel(int row, int column, bool up, VTermModifier modifiers = VTERM_MOD_NONE);

private:
    class Callbacks;
    class SplitterHandler;
    friend class Callbacks;
    friend class SplitterHandler;

    using Combining = std::pair<int, std::u32string>;
    // One screen row. Cells hold the program's own reverse flag (the whole screen's reverse
    // video is applied when they are read), and width as libvterm reports it: 0 for the right
    // half of a wide character, 2 for a cell followed by one, else 1.
    struct Row {
        std::vector<TerminalCell> cells;
        std::vector<Combining> combining; // by column, in column order; rare
        std::vector<bool> protectedCells; // empty unless a program protected a cell (DECSCA)
        // Every cell from this column on is a default cell (TerminalCell{}); every write keeps
        // it an upper bound, so erasing and the scrollback need not look past it.
        int plainFrom = 0;
    };
    // The main or the alternate screen: rows in a ring starting at top.
    struct Buffer {
        std::vector<Row> ring;
        int top = 0;
        // r is a screen row (0 <= r < size), so one wrap is enough; no division per glyph.
        size_t index(int r) const
        {
            const int i = top + r;
            const int size = int(ring.size());
            return size_t(i >= size ? i - size : i);
        }
        Row& row(int r) { return ring[index(r)]; }
        const Row& row(int r) const { return ring[index(r)]; }
    };

    void emitOutput(QByteArrayView bytes);
    // Colour queries wait for their string's terminator, which the answer repeats.
    bool queueColorAnswers(QByteArrayView text);
    void sendColorAnswers(bool belTerminated);
    TerminalLine screenLine(int row) const;
    TerminalCell blankCell() const;
    void putGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int column);
    void printPlain(QByteArrayView run);
    void eraseCells(Buffer& buffer, int row, int from, int to, bool selective);
    void eraseRect(int startRow, int endRow, int startColumn, int endColumn, bool selective);
    void scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward);
    void rotateRows(Buffer& buffer, int startRow, int endRow, int upward);
    void moveCells(Row& to, int toColumn, const Row& from, int fromColumn, int count);
    void pushToScrollback(const Row& row);
    void applyRendition(const std::vector<long>& arguments);
    void eraseScrollback();
    void setRowFromLine(Row& row, const TerminalLine& line);
    void applyResize(int rows, int columns, int& cursorDelta);
    void resizeBuffer(Buffer& buffer, int rows, int columns);
    void damageRow(int row);
    void forgetGlyphRow() { glyphRowIndex_ = kNoGlyphRow; }
    void damageAll();
    static void fixWidths(Row& row, int from, int to);
    static void dropCombining(Row& row, int from, int to);

    qsizetype libvtermBytes_ = 0;
    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    Buffer primary_;
    Buffer alternate_;
    Buffer* active_ = &primary_;
    std::vector<Row> scratchRows_;
    // The row the last character went to, while it has no marks and no protected cells, so
    // the next one on it needs no lookup; forgotten whenever rows move or that row changes so.
    // When forgotten: a row libvterm never reports, though after a shrink it can leave its
    // cursor above the top (-1, -2, ...).
    static constexpr int kNoGlyphRow = std::numeric_limits<int>::min();
    Row* glyphRow_ = nullptr;
    int glyphRowIndex_ = kNoGlyphRow;
    // The width of the last character libvterm put, the one a REP repeats; 0 after the
    // alignment test, whose E's it does not repeat.
    int repeatWidth_ = 0;
    TerminalCell pen_;
    bool globalReverse_ = false;
    std::vector<bool> damagedRows_;
    bool damagedAll_ = false;
    bool anyRowDamaged_ = false;
    int lastDamagedRow_ = -1; // set in damagedRows_ already
    std::unique_ptr<SplitterHandler> splitterHandler_;
    TerminalInputSplitter splitter_;
    KeyboardFlagStack keyboardFlags_;
    ScrollbackBuffer scrollback_;
    int rows_;
    int columns_;
    bool changed_ = false;
    TerminalPalette palette_ = TerminalPalette::dark();
    std::vector<QByteArray> pendingColorAnswers_;
    quint64 linesScrolledOff_ = 0;

    bool altScreen_ = false;
    MouseMode mouseMode_ = MouseMode::None;
    bool reverseVideo_ = false;
    bool cursorVisible_ = true;
    bool cursorBlinking_ = true;
    CursorShape cursorShape_ = CursorShape::Block;
    QString title_;
};

} // namespace zenquil
