// Drives the terminal core as a pane does: program output in pieces, resizes down to a single
// row or column and up to large screens, scrollback reads, keys and pastes, and after every
// piece what the pane reads (the change flag, the damage, the damaged rows, the cursor).
// Checks what the screen may look like at every step, that the core holds no more than the
// screen's size and the parser's fixed sizes explain, that a budgeted write stops within its
// work budget, and that no control function costs more than a few screenfuls of work.
//
// Input: three header bytes (rows, columns, scrollback capacity), then records, each an
// operation byte and its payload:
//   0x00 ... 0x7f  output: the next op + 1 bytes (1 ... 128)
//   0x80 ... 0x9f  resize to the size op & 0x1f picks (kSizes, or one step from the current)
//   0xa0 ... 0xaf  end of the output: the held tail is passed on
//   0xb0 ... 0xbf  scrollback capacity from kCapacities
//   0xc0 ... 0xcf  user input: a key, a character, a paste or a wheel step; one argument byte
//   0xd0 ... 0xdf  the view scrolled back: the screen's height of lines, the argument byte back
//   0xe0 ... 0xff  output: the next ((op & 0x1f) + 1) * 64 bytes, for long runs
// A record cut short by the end of the input takes what is left.
#include "Platform/Terminal/TerminalEmulator.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

using namespace zenquil;

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Size {
    int rows;
    int columns;
};

// Below 2 columns a resize is refused; the rest reach the smallest and some large screens.
constexpr Size kSizes[] = {
    {1, 1},  {1, 2},   {2, 1},    {1, 3},   {3, 2},    {2, 2},   {2, 3},   {3, 3},  {1, 80},  {40, 2},  {4, 10},
    {5, 20}, {10, 8},  {24, 80},  {25, 81}, {6, 30},   {12, 40}, {7, 9},   {30, 120}, {50, 200}, {120, 400},
    {3, 600}, {250, 4}, {13, 27},
};
constexpr int kSizeCount = int(sizeof kSizes / sizeof kSizes[0]);
constexpr qsizetype kCapacities[] = {0, 1, 2, 3, 5, 8, 20, 100, 1000, 10000, 0, 1, 4, 16, 64, 256};

constexpr TerminalKey kKeys[] = {
    TerminalKey::Enter,    TerminalKey::Tab,      TerminalKey::Backspace,   TerminalKey::Escape,
    TerminalKey::Up,       TerminalKey::Down,     TerminalKey::Left,        TerminalKey::Right,
    TerminalKey::Insert,   TerminalKey::Delete,   TerminalKey::Home,        TerminalKey::End,
    TerminalKey::PageUp,   TerminalKey::PageDown, TerminalKey::F1,          TerminalKey::F12,
    TerminalKey::Keypad0,  TerminalKey::KeypadEnter, TerminalKey::KeypadMinus, TerminalKey::KeypadEqual,
};

class Reader {
public:
    const uint8_t* at;
    const uint8_t* end;

    bool atEnd() const { return at >= end; }
    uint8_t byte() { return at < end ? *at++ : 0; }
    QByteArrayView take(size_t n)
    {
        n = std::min(n, size_t(end - at));
        const QByteArrayView bytes(reinterpret_cast<const char*>(at), qsizetype(n));
        at += n;
        return bytes;
    }
};

void checkColor(const TerminalColor& c)
{
    check(c.kind == TerminalColor::Kind::Default || c.kind == TerminalColor::Kind::Rgb ||
          c.kind == TerminalColor::Kind::Base);
    check(!c.isBase() || c.baseIndex() < 16);
}

void checkCell(const TerminalCell& c, const TerminalPalette& palette)
{
    check(c.width <= 2);
    check(c.underline <= TerminalCell::Underline::Dashed);
    checkColor(c.foreground);
    checkColor(c.background);
    (void)palette.drawnForeground(c.foreground, c.bold);
    (void)palette.drawnBackground(c.background);
}

// A screen row: as wide as the screen, a wide character's left half marked 2 exactly where its
// right half (0) follows, and the marks on columns of the row in column order.
void checkScreenLine(const TerminalEmulator& t, int row)
{
    const TerminalLine line = t.line(row);
    const int columns = t.columns();
    check(line.size() == columns);
    for (int column = 0; column < columns; ++column) {
        const TerminalCell& c = line.cells[size_t(column)];
        checkCell(c, t.palette());
        if (c.width != 0)
            check(c.width == (column + 1 < columns && line.cells[size_t(column) + 1].width == 0 ? 2 : 1));
    }
    int previous = -1;
    for (const auto& [column, marks] : line.combining) {
        check(column >= previous && column < columns);
        previous = column;
    }
    check(t.cell(row, columns - 1) == line.cell(columns - 1));
    (void)line.text();
}

void checkScrollbackLine(const TerminalEmulator& t, int row)
{
    const TerminalLine line = t.line(row);
    for (const TerminalCell& c : line.cells)
        checkCell(c, t.palette());
    for (const auto& [column, marks] : line.combining)
        check(column >= 0 && column < line.size());
    (void)line.text();
}

constexpr quint64 kScreenfuls = 4;

struct Pane {
    TerminalEmulator& t;
    qsizetype capacity;
    quint64 scrolledOff = 0;
    size_t outputBytes = 0;
    quint64 work = 0;

    // What the core may hold beside its cells: the parser's fixed sizes and, on both
    // screens, the marks every cell may keep.
    qsizetype heldBound() const
    {
        const qsizetype perCell = qsizetype(sizeof(std::pair<int, std::u32string>)) +
                                  TerminalEmulator::kMaxMarksPerCell * qsizetype(sizeof(char32_t));
        return TerminalParser::kMaxHeldBytes + 2 * qsizetype(t.rows()) * t.columns() * perCell;
    }

    // Output of some bytes, in budgeted writes as a pane's slices take it (or a write for each
    // piece of work, with a budget of one): each write stays within its budget and what one
    // control function, character or row of text may cost, kScreenfuls at most: a screenful of
    // cells, and a scroll of the region (its rows, two rows of cells and what touching a row
    // costs) for each of its rows.
    void output(QByteArrayView bytes, quint64 budget)
    {
        const quint64 rows = quint64(t.rows());
        const quint64 columns = quint64(t.columns());
        const quint64 screenful = rows * columns + rows * (rows + 2 * columns + 16) + 16;
        while (!bytes.isEmpty()) {
            const quint64 before = t.workDone();
            const qsizetype read = t.write(bytes, budget);
            check(read >= 1 && read <= bytes.size());
            check(t.workDone() - before <= budget + kScreenfuls * screenful + quint64(read));
            bytes = bytes.sliced(read);
        }
        afterOutput();
    }

    void checkState()
    {
        const int rows = t.rows();
        const int columns = t.columns();
        check(rows >= 1 && columns >= 2);
        const TerminalEmulator::Cursor cursor = t.cursor();
        check(cursor.row >= 0 && cursor.row < rows && cursor.column >= 0 && cursor.column < columns);
        check(t.scrollbackSize() >= 0 && t.scrollbackSize() <= capacity);
        check(t.heldInputBytes() >= 0 && t.heldInputBytes() <= TerminalParser::kMaxHeldBytes);
        check(t.heldBytes() >= t.heldInputBytes() && t.heldBytes() <= heldBound());
        work = t.workDone();
        check(t.linesScrolledOff() >= scrolledOff);
        scrolledOff = t.linesScrolledOff();
        check(t.line(rows).cells.empty());
        check(t.line(-t.scrollbackSize() - 1).cells.empty());
        (void)t.title().size();
        (void)t.keyboardFlags();
    }

    // What a pane does once the output of a read has gone in.
    void afterOutput()
    {
        checkState();
        if (!t.takeChanged())
            return;
        const TerminalEmulator::Damage damage = t.takeDamage();
        check(t.takeDamage().isEmpty());
        if (damage.allRows) {
            for (int row = 0; row < t.rows(); ++row)
                checkScreenLine(t, row);
            return;
        }
        int previous = -1;
        for (int row : damage.rows) {
            check(row > previous && row < t.rows());
            previous = row;
            checkScreenLine(t, row);
        }
        // The pane paints the cursor over its row.
        checkScreenLine(t, t.cursor().row);
    }

    void resize(uint8_t op)
    {
        const int pick = op & 0x1f;
        Size size{t.rows(), t.columns()};
        if (pick < kSizeCount) {
            size = kSizes[pick];
        } else {
            // One step from where it is: the cases at the edges of a scrollback pop or push.
            const int step = pick - kSizeCount;
            size.rows += step & 1 ? 1 : -1;
            if (step & 2)
                size.columns += step & 4 ? 1 : -1;
        }
        const bool changed = t.resize(size.rows, size.columns);
        if (changed)
            check(t.rows() == size.rows && t.columns() == size.columns);
        afterOutput();
    }

    void userInput(uint8_t op, uint8_t argument)
    {
        const auto modifiers = TerminalModifiers::fromInt(argument & 7);
        switch (op & 3) {
        case 0: t.sendKey(kKeys[argument % (sizeof kKeys / sizeof kKeys[0])], modifiers); break;
        case 1: t.sendCharacter(char32_t(argument) | (op & 4 ? 0x4e00 : 0), modifiers); break;
        case 2: {
            static const char* const kPastes[] = {"ls -l\n", "a\r\nb\x1b[201~c", "\x1b[20\x1b[201~1~", "\xe4\xb8\xad\n\n"};
            t.paste(QString::fromUtf8(kPastes[argument & 3]));
            break;
        }
        default: (void)t.sendWheel(argument % 64, argument / 4, argument & 1, modifiers); break;
        }
        afterOutput();
    }

    // The view scrolled back by some lines: a screen's height of lines from there.
    void scrolledBack(uint8_t argument)
    {
        const int offset = std::min<int>(argument, t.scrollbackSize());
        for (int row = 0; row < t.rows(); ++row) {
            const int index = row - offset;
            if (index < 0)
                checkScrollbackLine(t, index);
            else
                checkScreenLine(t, index);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int rows = 1 + data[0] % 60;
    const int columns = 1 + data[1] % 160;
    const qsizetype capacity = kCapacities[data[2] & 15];
    TerminalEmulator t(rows, columns, capacity);
    Pane pane{t, capacity};
    t.onOutput = [&pane](QByteArrayView bytes) { pane.outputBytes += size_t(bytes.size()); };
    t.onBell = [] {};
    t.onOsc777 = [](QByteArrayView payload) { (void)payload.size(); };
    t.onTitleChanged = [&t] { (void)t.title().size(); };
    pane.checkState();

    Reader in{data + 3, data + size};
    while (!in.atEnd()) {
        const uint8_t op = in.byte();
        if (op < 0x80) {
            pane.output(in.take(size_t(op) + 1), op & 1 ? 1 : TerminalOutputScheduler::kSliceWork);
        } else if (op < 0xa0) {
            pane.resize(op);
        } else if (op < 0xb0) {
            t.flushHeldInput();
            check(t.heldInputBytes() == 0);
            pane.afterOutput();
        } else if (op < 0xc0) {
            pane.capacity = kCapacities[op & 15];
            t.setScrollbackCapacity(pane.capacity);
            pane.afterOutput();
        } else if (op < 0xd0) {
            pane.userInput(op, in.byte());
        } else if (op < 0xe0) {
            pane.scrolledBack(in.byte());
        } else {
            pane.output(in.take((size_t(op & 0x1f) + 1) * 64), op & 1 ? 1 : TerminalOutputScheduler::kSliceWork);
        }
    }
    t.flushHeldInput();
    pane.afterOutput();
    pane.scrolledBack(255);
    return 0;
}
