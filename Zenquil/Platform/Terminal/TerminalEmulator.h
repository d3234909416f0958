#pragma once

#include "Platform/Terminal/KeyboardFlagStack.h"
#include "Platform/Terminal/ScrollbackBuffer.h"
#include "Platform/Terminal/TerminalInputModes.h"
#include "Platform/Terminal/TerminalKey.h"
#include "Platform/Terminal/TerminalKeyEncoder.h"
#include "Platform/Terminal/TerminalLine.h"
#include "Platform/Terminal/TerminalModifiers.h"
#include "Platform/Terminal/TerminalPalette.h"
#include "Platform/Terminal/TerminalParser.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zenquil {

// The screen state of one terminal, as xterm keeps it: our parser feeds the control functions
// into a screen grid with its own scrollback, the keyboard-enhancement flag stack and the
// properties a renderer needs. The grid keeps its rows in a ring, so a full-width scroll
// moves an index and the row that leaves the top goes to the scrollback as it is. It
// owns no process: program output goes in through write(), and every byte the terminal
// sends back (keys, pastes, answers to queries) comes out through onOutput. Not thread-safe;
// every hook runs synchronously inside the call that caused it.
class TerminalEmulator : private TerminalParserHandler {
public:
    enum class MouseMode { None, Click, Drag, Move };
    enum class CursorShape { Block, Underline, BarLeft };

    // Screen rows changed since the last takeDamage(): every row after a scroll, a switch of
    // screens, a resize or a change of the whole screen's reverse video. For each row, the
    // columns [from, to) that changed: text printed changes only its own cells, so a key's
    // echo redraws a cell or two rather than the row.
    struct Damage {
        struct Span {
            int from = 0;
            int to = 0;
        };
        bool allRows = false;
        std::vector<int> rows; // in increasing order, when not allRows
        std::vector<Span> columns; // one for each of rows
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
    // Like write(), but stops between two control functions (or two rows of text) once the work
    // done in this call reaches workBudget; the bytes read, at least one when there are any. The
    // rest goes in with a later write, with the same result as if it had come whole.
    qsizetype write(QByteArrayView bytes, quint64 workBudget);
    // The end of the output: a sequence left open is dropped, so what follows starts afresh.
    void flushHeldInput();
    // Bytes the parser holds for a sequence not yet ended.
    qsizetype heldInputBytes() const { return parser_.heldBytes(); }
    // What the core holds beside its cells and the scrollback: the parser's bytes and the
    // marks kept on cells. Bounded by the screen's size and the parser's fixed sizes.
    qsizetype heldBytes() const;
    // The most marks a cell keeps after its character; later ones are dropped.
    static constexpr int kMaxMarksPerCell = 5;
    // Units of work done so far: cells written, moved or erased, marks moved, rows touched and
    // sequences handled, each about as costly as a character of plain text. Lets a budget end a
    // slice of output by its cost, and a check compare the cost of any output with that of text.
    quint64 workDone() const { return work_; }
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

    const TerminalInputModes& inputModes() const { return inputModes_; }

    // Keys as the program should see them.
    void sendKey(TerminalKey key, TerminalModifiers modifiers = {});
    void sendCharacter(char32_t character, TerminalModifiers modifiers = {});
    // Text as one paste: bracketed when the program asked for it, line breaks sent as CR,
    // and an end-of-paste marker inside the text removed so the text cannot end the
    // bracket early.
    void paste(QStringView text);
    // A wheel step as a mouse report (button 4 up, 5 down) at a screen cell, only while the
    // alternate screen shows and the program asked for mouse reports; false otherwise.
    bool sendWheel(int row, int column, bool up, TerminalModifiers modifiers = {});

private:
    using Combining = std::pair<int, std::u32string>;
    // One screen row. Cells hold the program's own reverse flag (the whole screen's reverse
    // video is applied when they are read); width is 0 for the right half of a wide
    // character, 2 for the cell before one, else 1.
    struct Row {
        std::vector<TerminalCell> cells;
        std::vector<Combining> combining; // by column, in column order; rare
        std::vector<bool> protectedCells; // empty unless a program protected a cell (DECSCA)
        // Every cell from this column on is a default cell (TerminalCell{}); every write keeps
        // it an upper bound, so erasing and the scrollback need not look past it.
        int plainFrom = 0;
        bool doubleWidth = false; // ESC # 3, 4 or 6: only the left half is used
        bool wrapped = false;     // the text wrapped from its last column to the next row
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
    // The character sets G0 ... G3 may hold.
    enum class Charset : quint8 { Ascii, DecGraphics, British };
    // What DECSC saves and DECRC restores.
    struct SavedCursor {
        int row = 0;
        int column = 0;
        bool pendingWrap = false;
        bool origin = false;
        TerminalCell pen;
        bool protectedPen = false;
        Charset charsets[4] = {};
        int shiftedIn = 0;
    };

    // TerminalParserHandler
    std::size_t printASCII(std::string_view run) override;
    bool pauseRequested() const override { return work_ >= workLimit_; }
    void print(char32_t codePoint) override;
    std::size_t printText(std::u32string_view run) override;
    void execute(std::uint8_t control) override;
    void escDispatch(std::string_view intermediates, std::uint8_t final) override;
    void csiDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final) override;
    void oscDispatch(std::string_view payload, bool belTerminated) override;
    void dcsDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final, std::string_view payload) override;

    void emitOutput(QByteArrayView bytes);
    // "ESC [" or its eight-bit form, as the program asked.
    QByteArray csiIntroducer() const;
    void answerColors(std::string_view payload, bool belTerminated);
    void answerStatusString(std::string_view request);
    void answerMode(int mode, bool privateMode);
    QByteArray renditionString() const;

    // The cursor and its moves.
    int rightEdge(int row) const;
    // Where printing wraps and CUF stops: the right margin unless the cursor is past it.
    int marginEdge(int row) const;
    bool insideLeftRight(int column) const { return column >= leftMargin_ && column <= rightMargin_; }
    void setLeftRightMargins(const TerminalControlParameters& parameters);
    void resetLeftRightMargins();
    void setCursor(int row, int column);
    void moveCursorTo(int row, int column); // CUP's rules: origin mode, clamped
    void cursorBack(int count);
    void lineFeed();
    void wrapLine();
    void reverseIndex();
    void carriageReturn();
    void tabForward(int count);
    void tabBackward(int count);

    void printCharacter(char32_t codepoint);
    // The characters from the start of text that fit in the cursor's row from the cursor on,
    // written at once: the count written, 0 when the first does not fit or is a mark. The
    // caller has taken any due wrap and ruled out what needs printCharacter(): insert mode,
    // another character set, a protected pen.
    int printRow(const char32_t* text, int count);
    // Where the next character goes, for printing and repeats alike: a due wrap is taken, and a
    // wide character that does not fit moves to the next line (without autowrap, to the row's
    // last two cells); `width` narrows where a row has no room for two cells. `right` is the
    // edge printing stops at.
    int placeNext(int& width, int& right);
    // Prints ASCII text a row at a time; once a row is done and a budgeted write's work is
    // spent (mayPause), it stops: the characters printed.
    int printRun(const char* text, int count, bool mayPause);
    // count times the character, as many prints of it would, a row at a time.
    void printRepeated(char32_t codepoint, int count);
    // n of the character of width w from the column on, which all fit before right.
    void putRepeated(int row, int column, int right, char32_t codepoint, int w, int n);
    // The repeats that scroll a region inside margins, all at once; 0 when they do not.
    int printScrolledRows(char32_t codepoint, int width, int count);
    void combine(char32_t mark);
    char32_t translate(char32_t codepoint);
    void clearWideAround(Row& row, int from, int to);
    void repeatLast(int count);
    void setGraphicRendition(const TerminalControlParameters& parameters);
    void setMode(int mode, bool privateMode, bool on);
    void switchScreen(bool alternate);
    void saveCursor();
    void restoreCursor();
    void fullReset();
    void softReset();
    void alignmentTest();
    void setLineSize(std::uint8_t final);
    void eraseDisplay(int how, bool selective);
    // Rows [from, to) back to single width and unwrapped: they were erased whole, or are new.
    void singleWidth(int from, int to);
    // An erase of a row up to column to: reaching the edge ends the row's wrap.
    void unwrap(int row, int to);
    void eraseLine(int how, bool selective);
    void insertLines(int count);
    void deleteLines(int count);
    void scrollRegion(int upward);

    TerminalLine screenLine(int row) const;
    TerminalCell blankCell() const;
    void eraseCells(Buffer& buffer, int row, int from, int to, bool selective);
    void eraseRect(int startRow, int endRow, int startColumn, int endColumn, bool selective);
    void scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward);
    void rotateRows(Buffer& buffer, int startRow, int endRow, int upward);
    void moveCells(Row& to, int toColumn, const Row& from, int fromColumn, int count);
    void moveMarks(Row& to, int toColumn, const Row& from, int fromColumn, int count);
    void pushToScrollback(const Row& row);
    void eraseScrollback();
    void setRowFromLine(Row& row, const TerminalLine& line);
    void applyResize(int rows, int columns);
    void resizeBuffer(Buffer& buffer, int rows, int columns);
    void damageRow(int row);
    void damageCells(int row, int from, int to);
    void damageAll();
    void resetTabStops();
    static void fixWidths(Row& row, int from, int to);
    static void dropCombining(Row& row, int from, int to);

    TerminalParser parser_{*this};
    Buffer primary_;
    Buffer alternate_;
    Buffer* active_ = &primary_;
    std::vector<Row> scratchRows_;
    TerminalCell pen_;
    bool protectedPen_ = false;
    bool globalReverse_ = false;
    std::vector<Damage::Span> damagedRows_; // empty spans for rows not damaged
    bool damagedAll_ = false;
    bool anyRowDamaged_ = false;
    KeyboardFlagStack keyboardFlags_;
    ScrollbackBuffer scrollback_;
    int rows_;
    int columns_;
    bool changed_ = false;
    TerminalPalette palette_ = TerminalPalette::dark();
    quint64 linesScrolledOff_ = 0;
    quint64 work_ = 0;
    quint64 workLimit_ = std::numeric_limits<quint64>::max(); // where a budgeted write pauses
    std::vector<Combining> scratchMarks_;
    // While one SM or RM runs: the screens it erased whole, and with what background. Erasing
    // them again changes nothing, so a sequence of many such modes erases each screen once.
    bool foldScreenErases_ = false;
    std::optional<TerminalColor> screenErasedWith_[2];
    bool keepScrolledLines_ = false; // a scroll of the region, whose top lines are kept

    // The cursor; at the right edge after a character there, the wrap waits for the next one.
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool pendingWrap_ = false;
    // The cell the next mark joins, while the cursor stays where the last character left it.
    int combineRow_ = -1;
    int combineColumn_ = -1;
    // What REP repeats: the last graphic character, 0 when there is none.
    char32_t lastCharacter_ = 0;
    int scrollTop_ = 0;
    int scrollBottom_ = 0; // the last row of the region
    // DECLRMM; while it is reset the margins are the screen's edges.
    bool leftRightMode_ = false;
    int leftMargin_ = 0;
    int rightMargin_ = 0; // the last column inside the margins
    bool originMode_ = false;
    bool autoWrap_ = true;
    bool insertMode_ = false;
    Charset charsets_[4] = {};
    int shiftedIn_ = 0;     // the set GL holds: 0 or 1
    int singleShift_ = -1;  // 2 or 3 for the next character only
    std::vector<bool> tabStops_;
    SavedCursor savedPrimary_;
    SavedCursor savedAlternate_;
    TerminalInputModes inputModes_;
    TerminalKeyEncoder keyEncoder_;

    bool altScreen_ = false;
    MouseMode mouseMode_ = MouseMode::None;
    bool reverseVideo_ = false;
    bool cursorVisible_ = true;
    bool cursorBlinking_ = true;
    CursorShape cursorShape_ = CursorShape::Block;
    QString title_;
};

} // namespace zenquil
