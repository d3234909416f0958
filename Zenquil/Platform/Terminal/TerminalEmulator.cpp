#include "Platform/Terminal/TerminalEmulator.h"

#include "Platform/Terminal/TerminalCharacterWidth.h"

#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace zenquil {

namespace {

// "rgb:rrrr/gggg/bbbb", as xterm answers.
QByteArray xtermColorSpec(TerminalColor c)
{
    return QByteArray("rgb:") + QByteArray::number(c.red * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(c.green * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(c.blue * 257, 16).rightJustified(4, '0');
}

// The pen with a character in it, stored as whole words: a cell built field by field in a
// local is stored one byte at a time, and this runs for every character.
inline void storeGlyph(TerminalCell& to, const TerminalCell& pen, char32_t codepoint, quint8 width)
{
    std::memcpy(&to, &pen, sizeof to);
    auto* bytes = reinterpret_cast<unsigned char*>(&to);
    std::memcpy(bytes + offsetof(TerminalCell, codepoint), &codepoint, sizeof codepoint);
    bytes[offsetof(TerminalCell, width)] = width;
}

// What touching a row costs beside its cells: finding it, its edges, its damage.
constexpr quint64 kRowWork = 4;

using Marks = std::vector<std::pair<int, std::u32string>>;

// The first mark at or right of the column; marks are kept in column order.
template<typename Iterator>
Iterator firstMarkFrom(Iterator begin, Iterator end, int column)
{
    return std::lower_bound(begin, end, column, [](const auto& entry, int c) { return entry.first < c; });
}

bool isDefaultCell(const TerminalCell& c)
{
    return c == TerminalCell{};
}

bool isEndOfLine(const std::vector<TerminalCell>& cells)
{
    return std::all_of(cells.begin(), cells.end(),
                       [](const TerminalCell& c) { return c.codepoint == 0 && c.width != 0; });
}

// The DEC special graphics set over 0x5f ... 0x7e.
constexpr char32_t kDecGraphics[32] = {
    U'\u00a0', U'\u25c6', U'\u2592', U'\u2409', U'\u240c', U'\u240d', U'\u240a', U'\u00b0',
    U'\u00b1', U'\u2424', U'\u240b', U'\u2518', U'\u2510', U'\u250c', U'\u2514', U'\u253c',
    U'\u23ba', U'\u23bb', U'\u2500', U'\u23bc', U'\u23bd', U'\u251c', U'\u2524', U'\u2534',
    U'\u252c', U'\u2502', U'\u2264', U'\u2265', U'\u03c0', U'\u2260', U'\u00a3', U'\u00b7',
};

// The number before the first ';' of an OSC string; -1 when it is not one.
int oscNumber(std::string_view payload, std::string_view& rest)
{
    const size_t separator = payload.find(';');
    const std::string_view digits = payload.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : payload.substr(separator + 1);
    if (digits.empty() || digits.size() > 4)
        return -1;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}


} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, qsizetype scrollbackLines)
    : scrollback_(scrollbackLines)
    , rows_(std::max(rows, 1))
    , columns_(std::max(columns, 2))
{
    for (Buffer* buffer : {&primary_, &alternate_}) {
        buffer->ring.resize(size_t(rows_));
        for (Row& row : buffer->ring)
            row.cells.assign(size_t(columns_), TerminalCell{});
    }
    damagedRows_.assign(size_t(rows_), {});
    scrollBottom_ = rows_ - 1;
    rightMargin_ = columns_ - 1;
    resetTabStops();
}

TerminalEmulator::~TerminalEmulator() = default;

void TerminalEmulator::emitOutput(QByteArrayView bytes)
{
    if (onOutput && !bytes.isEmpty())
        onOutput(bytes);
}

QByteArray TerminalEmulator::csiIntroducer() const
{
    return inputModes_.eightBitControls ? QByteArray("\x9b") : QByteArray("\x1b[");
}

void TerminalEmulator::write(QByteArrayView bytes)
{
    parser_.write(bytes);
}

qsizetype TerminalEmulator::write(QByteArrayView bytes, quint64 workBudget)
{
    workLimit_ = work_ + std::max<quint64>(workBudget, 1);
    const qsizetype read = parser_.writeUntilPaused(bytes);
    workLimit_ = std::numeric_limits<quint64>::max();
    return read;
}

void TerminalEmulator::flushHeldInput()
{
    parser_.reset();
}

qsizetype TerminalEmulator::heldBytes() const
{
    qsizetype bytes = parser_.heldBytes();
    for (const Buffer* buffer : {&primary_, &alternate_}) {
        for (const Row& row : buffer->ring) {
            for (const Combining& entry : row.combining)
                bytes += qsizetype(sizeof entry + entry.second.size() * sizeof(char32_t));
        }
    }
    return bytes;
}

bool TerminalEmulator::takeChanged()
{
    return std::exchange(changed_, false);
}

bool TerminalEmulator::resize(int rows, int columns)
{
    if (columns < 2 || rows < 1 || (rows == rows_ && columns == columns_))
        return false;
    applyResize(rows, columns);
    return true;
}

void TerminalEmulator::resetTabStops()
{
    tabStops_.assign(size_t(columns_), false);
    for (int column = 8; column < columns_; column += 8)
        tabStops_[size_t(column)] = true;
}

// ---- Printing ----

int TerminalEmulator::rightEdge(int row) const
{
    return active_->row(row).doubleWidth ? std::max(columns_ / 2, 1) : columns_;
}

int TerminalEmulator::marginEdge(int row) const
{
    const int edge = rightEdge(row);
    return cursorColumn_ <= rightMargin_ ? std::min(edge, rightMargin_ + 1) : edge;
}

char32_t TerminalEmulator::translate(char32_t codepoint)
{
    int set = shiftedIn_;
    if (singleShift_ >= 0)
        set = std::exchange(singleShift_, -1);
    if (codepoint >= 0x80)
        return codepoint;
    switch (charsets_[set]) {
    case Charset::Ascii: return codepoint;
    case Charset::DecGraphics: return codepoint >= 0x5f && codepoint <= 0x7e ? kDecGraphics[codepoint - 0x5f] : codepoint;
    case Charset::British: return codepoint == U'#' ? U'\u00a3' : codepoint;
    }
    return codepoint;
}

void TerminalEmulator::clearWideAround(Row& row, int from, int to)
{
    // A character written over half of a wide one takes the whole of it: the other half is
    // left blank.
    TerminalCell* cells = row.cells.data();
    const int size = int(row.cells.size());
    if (from > 0 && from < size && cells[from].width == 0) {
        cells[from - 1].codepoint = 0;
        cells[from - 1].width = 1;
        if (!row.combining.empty())
            dropCombining(row, from - 1, from);
    }
    if (to < size && cells[to].width == 0) {
        cells[to].codepoint = 0;
        cells[to].width = 1;
    }
}

std::size_t TerminalEmulator::printASCII(std::string_view run)
{
    ++work_;
    const char* text = run.data();
    int count = int(run.size());
    // A single shift or another set changes what the bytes show.
    while (count > 0 && (singleShift_ >= 0 || charsets_[shiftedIn_] != Charset::Ascii)) {
        printCharacter(char32_t(static_cast<unsigned char>(*text)));
        ++text;
        --count;
        if (count > 0 && pauseRequested())
            return run.size() - size_t(count);
    }
    if (count > 0)
        count -= printRun(text, count, true);
    return run.size() - size_t(count);
}

int TerminalEmulator::printRun(const char* text, int count, bool mayPause)
{
    int printed = 0;
    while (printed < count) {
        if (pendingWrap_) {
            pendingWrap_ = false;
            if (autoWrap_)
                wrapLine();
        }
        const int row = cursorRow_;
        const int right = marginEdge(row);
        const int column = std::min(cursorColumn_, right - 1);
        const int edgeRoom = right - column;
        // Outside the left and right margins insert mode only overwrites, as in xterm: text
        // left of the left margin overwrites up to it, and inserts from there on.
        const bool inserting = insertMode_ && insideLeftRight(column);
        const int room = insertMode_ && column < leftMargin_ ? std::min(edgeRoom, leftMargin_ - column) : edgeRoom;
        const int left = count - printed;
        const int n = std::min(left, room);
        // One shift for the row's characters: inserting them one by one would move the rest
        // of the row once for each.
        if (inserting)
            scrollRect(row, row + 1, column, right, 0, -n);
        Row& r = active_->row(row);
        clearWideAround(r, column, column + n);
        if (!r.combining.empty())
            dropCombining(r, column, column + n);
        TerminalCell* cells = r.cells.data() + column;
        const char* from = text + printed;
        for (int k = 0; k < n; ++k)
            storeGlyph(cells[k], pen_, char32_t(static_cast<unsigned char>(from[k])), 1);
        // Without wrapping, everything past the edge lands in its last column: the last of it
        // stays there.
        const bool clipped = !autoWrap_ && left > n && n == edgeRoom;
        if (clipped)
            storeGlyph(cells[n - 1], pen_, char32_t(static_cast<unsigned char>(text[count - 1])), 1);
        if (protectedPen_ || !r.protectedCells.empty()) {
            r.protectedCells.resize(size_t(columns_), false);
            std::fill(r.protectedCells.begin() + column, r.protectedCells.begin() + column + n, protectedPen_);
        }
        r.plainFrom = std::max(r.plainFrom, column + n);
        work_ += quint64(n);
        // A wide character cut on either side changes the cell beside the text too.
        damageCells(row, column - 1, column + n + 1);
        printed += clipped ? left : n;
        combineRow_ = row;
        combineColumn_ = column + n - 1;
        if (column + n >= right) {
            cursorColumn_ = right - 1;
            pendingWrap_ = autoWrap_;
        } else {
            cursorColumn_ = column + n;
        }
        if (mayPause && printed < count && pauseRequested())
            break;
    }
    lastCharacter_ = char32_t(static_cast<unsigned char>(text[printed - 1]));
    changed_ = true;
    return printed;
}

void TerminalEmulator::print(char32_t codePoint)
{
    printCharacter(codePoint);
}

std::size_t TerminalEmulator::printText(std::u32string_view run)
{
    const char32_t* text = run.data();
    const int count = int(run.size());
    int printed = 0;
    while (printed < count) {
        const bool plain = !pendingWrap_ && !insertMode_ && !protectedPen_ && singleShift_ < 0 &&
                           charsets_[shiftedIn_] == Charset::Ascii;
        const int n = plain ? printRow(text + printed, count - printed) : 0;
        if (n > 0) {
            printed += n;
        } else if (text[printed] < 0x80) {
            // ASCII goes to printASCII() as it does alone: a row at a time, in insert mode too.
            int length = 1;
            while (printed + length < count && text[printed + length] < 0x80)
                ++length;
            printed += int(TerminalParserHandler::printText(run.substr(size_t(printed), size_t(length))));
        } else {
            // A mark, a wrap, a character that does not fit, a mode: one at a time.
            printCharacter(text[printed]);
            ++printed;
        }
        if (printed < count && pauseRequested())
            break;
    }
    return std::size_t(printed);
}

int TerminalEmulator::printRow(const char32_t* text, int count)
{
    const int row = cursorRow_;
    const int right = marginEdge(row);
    const int column = std::min(cursorColumn_, right - 1);
    const int first = TerminalCharacterWidth::of(text[0]);
    if (first == 0 || column + first > right)
        return 0;
    Row& r = active_->row(row);
    if (!r.protectedCells.empty())
        return 0;
    TerminalCell* cells = r.cells.data();
    // As clearWideAround() leaves a row for each of them: between two of the characters nothing
    // is left of a wide one, so only the run's edges can cut one.
    if (column > 0 && cells[column].width == 0) {
        cells[column - 1].codepoint = 0;
        cells[column - 1].width = 1;
        if (!r.combining.empty())
            dropCombining(r, column - 1, column);
    }
    int at = column;
    int last = column;
    int n = 0;
    int decoded = 0; // characters that were not ASCII
    while (n < count) {
        const char32_t c = text[n];
        const int w = TerminalCharacterWidth::of(c);
        if (w == 0 || at + w > right)
            break;
        storeGlyph(cells[at], pen_, c, quint8(w));
        if (w == 2)
            storeGlyph(cells[at + 1], pen_, 0, 0);
        decoded += c >= 0x80;
        last = at;
        at += w;
        ++n;
    }
    if (at < int(r.cells.size()) && cells[at].width == 0) {
        cells[at].codepoint = 0;
        cells[at].width = 1;
    }
    if (!r.combining.empty())
        dropCombining(r, column, at);
    r.plainFrom = std::max(r.plainFrom, at);
    // The cells, the row, and each character that was decoded: ASCII costs what it does in
    // printRun(), anything else what it does in printCharacter().
    work_ += quint64(at - column + decoded + 1);
    damageCells(row, column - 1, at + 1);
    changed_ = true;
    lastCharacter_ = text[n - 1];
    combineRow_ = row;
    combineColumn_ = last;
    if (at >= right) {
        cursorColumn_ = right - 1;
        pendingWrap_ = autoWrap_;
    } else {
        cursorColumn_ = at;
    }
    return n;
}

int TerminalEmulator::placeNext(int& width, int& right)
{
    if (pendingWrap_) {
        pendingWrap_ = false;
        if (autoWrap_)
            wrapLine();
    }
    right = marginEdge(cursorRow_);
    int column = std::min(cursorColumn_, right - 1);
    if (width == 2 && right < 2)
        width = 1;
    if (width == 2 && column + 2 > right) {
        // A wide character that does not fit goes to the next line whole.
        if (autoWrap_) {
            wrapLine();
            right = marginEdge(cursorRow_);
            if (right < 2)
                width = 1;
            column = std::min(cursorColumn_, right - width);
        } else {
            column = right - 2;
        }
    }
    return column;
}

void TerminalEmulator::printCharacter(char32_t codepoint)
{
    ++work_;
    codepoint = translate(codepoint);
    int width = TerminalCharacterWidth::of(codepoint);
    if (width == 0) {
        combine(codepoint);
        return;
    }
    lastCharacter_ = codepoint;
    int right = 0;
    const int column = placeNext(width, right);
    const int row = cursorRow_;
    // Outside the left and right margins insert mode only overwrites, as in xterm.
    if (insertMode_ && insideLeftRight(column))
        scrollRect(row, row + 1, column, right, 0, -width);
    Row& r = active_->row(row);
    clearWideAround(r, column, column + width);
    if (!r.combining.empty())
        dropCombining(r, column, column + width);
    TerminalCell* cells = r.cells.data();
    storeGlyph(cells[column], pen_, codepoint, quint8(width));
    if (width == 2)
        storeGlyph(cells[column + 1], pen_, 0, 0);
    if (protectedPen_ || !r.protectedCells.empty()) {
        r.protectedCells.resize(size_t(columns_), false);
        for (int c = column; c < column + width; ++c)
            r.protectedCells[size_t(c)] = protectedPen_;
    }
    r.plainFrom = std::max(r.plainFrom, column + width);
    work_ += quint64(width);
    damageCells(row, column - 1, column + width + 1);
    changed_ = true;
    combineRow_ = row;
    combineColumn_ = column;
    if (column + width >= right) {
        cursorColumn_ = right - 1;
        pendingWrap_ = autoWrap_;
    } else {
        cursorColumn_ = column + width;
    }
}

void TerminalEmulator::combine(char32_t mark)
{
    int row = combineRow_;
    int column = combineColumn_;
    if (row < 0 || row >= rows_ || column >= columns_) {
        // The cursor moved since the last character: the cell before it, as xterm does.
        row = cursorRow_;
        column = pendingWrap_ ? cursorColumn_ : cursorColumn_ - 1;
        if (column > 0 && active_->row(row).cells[size_t(column)].width == 0)
            --column;
    }
    Row& r = active_->row(row);
    if (column < 0 || r.cells[size_t(column)].codepoint == 0) {
        // Nothing to join: the mark stands alone in the cursor's cell, and the next
        // character takes that cell.
        row = cursorRow_;
        column = std::min(cursorColumn_, columns_ - 1);
        Row& here = active_->row(row);
        clearWideAround(here, column, column + 1);
        if (!here.combining.empty())
            dropCombining(here, column, column + 1);
        storeGlyph(here.cells[size_t(column)], pen_, mark, 1);
        here.plainFrom = std::max(here.plainFrom, column + 1);
        combineRow_ = row;
        combineColumn_ = column;
        damageRow(row);
        changed_ = true;
        return;
    }
    auto at = std::lower_bound(r.combining.begin(), r.combining.end(), column,
                               [](const Combining& entry, int col) { return entry.first < col; });
    if (at != r.combining.end() && at->first == column) {
        // A cell keeps its first marks; the rest are dropped, so no output grows it.
        if (int(at->second.size()) >= kMaxMarksPerCell)
            return;
        at->second.push_back(mark);
    } else {
        r.combining.emplace(at, column, std::u32string(1, mark));
    }
    combineRow_ = row;
    combineColumn_ = column;
    damageRow(row);
    changed_ = true;
}

void TerminalEmulator::repeatLast(int count)
{
    if (lastCharacter_ == 0)
        return;
    // Past a screenful the repeats only scroll the same line by; the bound keeps any REP
    // as cheap as a screenful of text.
    printRepeated(lastCharacter_, std::min(count, rows_ * columns_));
}

void TerminalEmulator::printRepeated(char32_t c, int count)
{
    // Once no single shift is left, every repeat is the same character of the same width.
    if (count > 0 && singleShift_ >= 0) {
        printCharacter(c);
        --count;
    }
    const char32_t codepoint = translate(c);
    const int width = TerminalCharacterWidth::of(codepoint);
    if (width == 0) {
        // A mark: a cell keeps only a few, so a few repeats do all there is to do.
        for (int i = 0; i < std::min(count, kMaxMarksPerCell + 2); ++i)
            printCharacter(c);
        return;
    }
    lastCharacter_ = codepoint;
    int atEdge = 0;
    while (count > 0) {
        ++work_;
        if (const int printed = printScrolledRows(codepoint, width, count)) {
            count -= printed;
            continue;
        }
        // Where the next one goes, as printCharacter() places it.
        int w = width;
        int right = 0;
        const int column = placeNext(w, right);
        // The ones that fit in the row from there, each where the one before left the cursor;
        // left of the left margin insert mode overwrites up to it.
        int fit = (right - column) / w;
        if (insertMode_ && column < leftMargin_)
            fit = std::min(fit, (leftMargin_ - column + w - 1) / w);
        const int n = std::min(count, fit);
        putRepeated(cursorRow_, column, right, codepoint, w, n);
        count -= n;
        // Without wrapping the rest land on the row's last cells, the same ones each time once
        // they have been there twice.
        if (!autoWrap_ && column + n * w >= right && ++atEdge == 3)
            break;
    }
}

void TerminalEmulator::putRepeated(int row, int column, int right, char32_t codepoint, int w, int n)
{
    // One shift for all of them: inserting them one by one would move the rest of the row
    // once for each.
    if (insertMode_ && insideLeftRight(column))
        scrollRect(row, row + 1, column, right, 0, -n * w);
    Row& r = active_->row(row);
    const int end = column + n * w;
    // Between two of them nothing is left of a wide character or a mark: only the span's
    // edges can cut one.
    clearWideAround(r, column, end);
    if (!r.combining.empty())
        dropCombining(r, column, end);
    TerminalCell* cells = r.cells.data();
    if (w == 1) {
        for (int at = column; at < end; ++at)
            storeGlyph(cells[at], pen_, codepoint, 1);
    } else {
        for (int at = column; at < end; at += 2) {
            storeGlyph(cells[at], pen_, codepoint, 2);
            storeGlyph(cells[at + 1], pen_, 0, 0);
        }
    }
    if (protectedPen_ || !r.protectedCells.empty()) {
        r.protectedCells.resize(size_t(columns_), false);
        std::fill(r.protectedCells.begin() + column, r.protectedCells.begin() + end, protectedPen_);
    }
    r.plainFrom = std::max(r.plainFrom, end);
    work_ += quint64(n * w) + kRowWork;
    damageRow(row);
    changed_ = true;
    combineRow_ = row;
    combineColumn_ = end - w;
    if (end >= right) {
        cursorColumn_ = right - 1;
        pendingWrap_ = autoWrap_;
    } else {
        cursorColumn_ = end;
    }
}

int TerminalEmulator::printScrolledRows(char32_t codepoint, int width, int count)
{
    // Only inside left and right margins does each line feed move the region's cells; the
    // whole screen's width scrolls by rows.
    if (!autoWrap_ || !leftRightMode_ || (leftMargin_ == 0 && rightMargin_ == columns_ - 1) ||
        cursorRow_ != scrollBottom_ || !insideLeftRight(cursorColumn_))
        return 0;
    const int right = rightMargin_ + 1;
    const bool wrapDue = pendingWrap_ || (width == 2 && cursorColumn_ + 2 > right);
    const int perRow = (right - leftMargin_) / width;
    const int rowsNeeded = (count + perRow - 1) / perRow;
    if (!wrapDue || rowsNeeded < 2)
        return 0;
    // A wide character across the left margin is cut by each line's scroll apart, and a
    // double-width line (left on the other screen as the margins were set) ends short of the
    // margin: one by one, then.
    for (int row = scrollTop_; row <= scrollBottom_; ++row) {
        const Row& r = active_->row(row);
        if (r.doubleWidth || r.cells[size_t(leftMargin_)].width == 0)
            return 0;
    }
    work_ += quint64(scrollBottom_ - scrollTop_ + 1);
    // The region scrolled once by all the rows' lines, and the rows that stay filled where
    // they end: what a line feed and a row of them at a time would leave.
    const int height = scrollBottom_ - scrollTop_ + 1;
    pendingWrap_ = false;
    scrollRegion(rowsNeeded);
    const int kept = std::min(rowsNeeded, height);
    int left = count - (rowsNeeded - kept) * perRow;
    for (int row = scrollBottom_ - kept + 1; row <= scrollBottom_; ++row) {
        setCursor(row, leftMargin_);
        const int n = std::min(left, perRow);
        putRepeated(row, leftMargin_, right, codepoint, width, n);
        left -= n;
    }
    return count;
}

// ---- The cursor ----

void TerminalEmulator::setCursor(int row, int column)
{
    row = std::clamp(row, 0, rows_ - 1);
    column = std::clamp(column, 0, columns_ - 1);
    pendingWrap_ = false;
    combineRow_ = -1;
    if (row == cursorRow_ && column == cursorColumn_)
        return;
    // The cursor is drawn over its cell: the cells it leaves and enters, two for a wide
    // character.
    damageCells(cursorRow_, cursorColumn_, cursorColumn_ + 2);
    damageCells(row, column, column + 2);
    cursorRow_ = row;
    cursorColumn_ = column;
    changed_ = true;
}

void TerminalEmulator::moveCursorTo(int row, int column)
{
    if (originMode_) {
        row = std::clamp(row + scrollTop_, scrollTop_, scrollBottom_);
        column = std::min(column + leftMargin_, rightMargin_);
    }
    setCursor(row, column);
}

void TerminalEmulator::cursorBack(int count)
{
    // The left margin stops the cursor unless it is left of it already.
    const int stop = cursorColumn_ >= leftMargin_ ? leftMargin_ : 0;
    setCursor(cursorRow_, std::max(std::min(cursorColumn_, rightEdge(cursorRow_) - 1) - count, stop));
}

void TerminalEmulator::carriageReturn()
{
    // Left of the left margin (outside origin mode) CR goes to the screen's edge.
    setCursor(cursorRow_, originMode_ || cursorColumn_ >= leftMargin_ ? leftMargin_ : 0);
}

void TerminalEmulator::lineFeed()
{
    // A cursor beside the margins stops at the bottom one; nothing scrolls.
    if (cursorRow_ == scrollBottom_) {
        const int column = cursorColumn_;
        if (insideLeftRight(column))
            scrollRegion(1);
        setCursor(cursorRow_, column);
    } else {
        setCursor(cursorRow_ + 1, cursorColumn_);
    }
}

void TerminalEmulator::wrapLine()
{
    active_->row(cursorRow_).wrapped = true;
    // The line feed sees the column the wrap leaves, as xterm's does.
    lineFeed();
    cursorColumn_ = leftMargin_;
}

void TerminalEmulator::reverseIndex()
{
    if (cursorRow_ == scrollTop_) {
        const int column = cursorColumn_;
        if (insideLeftRight(column))
            scrollRegion(-1);
        setCursor(cursorRow_, column);
    } else {
        setCursor(cursorRow_ - 1, cursorColumn_);
    }
}

void TerminalEmulator::tabForward(int count)
{
    // The right margin stops a tab even from past it, where the tab moves the cursor back.
    const int right = std::min(rightEdge(cursorRow_), rightMargin_ + 1);
    int column = std::min(cursorColumn_, right - 1);
    for (int i = 0; i < count && column < right - 1; ++i) {
        ++column;
        while (column < right - 1 && !tabStops_[size_t(column)])
            ++column;
    }
    // At the margin a tab does nothing: a wrap that is due stays due, as in xterm.
    if (column == cursorColumn_)
        return;
    setCursor(cursorRow_, column);
}

void TerminalEmulator::tabBackward(int count)
{
    // A wrap that is due keeps the cursor in the last column, as in xterm.
    if (pendingWrap_)
        return;
    int column = cursorColumn_;
    for (int i = 0; i < count && column > 0; ++i) {
        --column;
        while (column > 0 && !tabStops_[size_t(column)])
            --column;
    }
    setCursor(cursorRow_, column);
}

// ---- Controls ----

void TerminalEmulator::execute(std::uint8_t control)
{
    ++work_;
    // REP repeats the graphic character just before it; a control in between leaves none.
    lastCharacter_ = 0;
    switch (control) {
    case 0x07:
        if (onBell)
            onBell();
        break;
    case 0x08: cursorBack(1); break;
    case 0x09: tabForward(1); break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        lineFeed();
        if (inputModes_.newLine)
            carriageReturn();
        break;
    case 0x0d: carriageReturn(); break;
    case 0x0e: shiftedIn_ = 1; break;
    case 0x0f: shiftedIn_ = 0; break;
    case 0x84: lineFeed(); break;                  // IND
    case 0x85: lineFeed(); carriageReturn(); break; // NEL
    case 0x88: tabStops_[size_t(std::min(cursorColumn_, columns_ - 1))] = true; break; // HTS
    case 0x8d: reverseIndex(); break;             // RI
    case 0x8e: singleShift_ = 2; break;           // SS2
    case 0x8f: singleShift_ = 3; break;           // SS3
    default: break;
    }
}

void TerminalEmulator::escDispatch(std::string_view intermediates, std::uint8_t final)
{
    ++work_;
    lastCharacter_ = 0;
    if (intermediates.empty()) {
        switch (final) {
        case '7': saveCursor(); break;
        case '8': restoreCursor(); break;
        case 'D': execute(0x84); break;
        case 'E': execute(0x85); break;
        case 'H': execute(0x88); break;
        case 'M': execute(0x8d); break;
        case 'N': execute(0x8e); break;
        case 'O': execute(0x8f); break;
        case 'c': fullReset(); break;
        case '=': inputModes_.keypadApplication = true; break;
        case '>': inputModes_.keypadApplication = false; break;
        case 'n': shiftedIn_ = 2; break;
        case 'o': shiftedIn_ = 3; break;
        default: break;
        }
        return;
    }
    if (intermediates.size() != 1)
        return;
    switch (intermediates[0]) {
    case '(':
    case ')':
    case '*':
    case '+': {
        const int set = intermediates[0] == '(' ? 0 : intermediates[0] == ')' ? 1 : intermediates[0] == '*' ? 2 : 3;
        if (final == 'B')
            charsets_[set] = Charset::Ascii;
        else if (final == '0')
            charsets_[set] = Charset::DecGraphics;
        else if (final == 'A')
            charsets_[set] = Charset::British;
        break;
    }
    case '#':
        if (final == '8')
            alignmentTest();
        else if (final >= '3' && final <= '6')
            setLineSize(final);
        break;
    case ' ':
        if (final == 'F')
            inputModes_.eightBitControls = false;
        else if (final == 'G')
            inputModes_.eightBitControls = true;
        break;
    default: break;
    }
}

void TerminalEmulator::csiDispatch(const TerminalControlParameters& p, std::uint8_t privateMarker,
                                   std::string_view intermediates, std::uint8_t final)
{
    ++work_;
    const auto count = [&p](int i) { return std::max(p.at(i, 1), 1); };
    // Only REP itself reads the character to repeat; it leaves none after it.
    if (final != 'b' || privateMarker != 0 || !intermediates.empty())
        lastCharacter_ = 0;
    if (final == 'u' && privateMarker != 0 && intermediates.empty()) {
        // The keyboard flags; sub-parameters belong to another protocol.
        for (int i = 0; i < p.count; ++i) {
            if (p.subFollows[i])
                return;
        }
        if (std::optional<QByteArray> answer = keyboardFlags_.apply(char(privateMarker), p))
            emitOutput(*answer);
        changed_ = true;
        return;
    }
    if (!intermediates.empty()) {
        if (intermediates == "$" && final == 'p' && (privateMarker == 0 || privateMarker == '?'))
            answerMode(p.at(0, 0), privateMarker == '?');
        else if (intermediates == "!" && final == 'p' && privateMarker == 0)
            softReset();
        else if (intermediates == " " && final == 'q' && privateMarker == 0) {
            const int style = p.at(0, 0);
            if (style <= 6) {
                cursorBlinking_ = style == 0 || style % 2 == 1;
                cursorShape_ = style <= 2 ? CursorShape::Block : style <= 4 ? CursorShape::Underline : CursorShape::BarLeft;
                changed_ = true;
            }
        } else if (intermediates == "\"" && final == 'q' && privateMarker == 0) {
            protectedPen_ = p.at(0, 0) == 1;
        }
        return;
    }
    if (privateMarker == '?') {
        switch (final) {
        case 'h':
        case 'l':
            foldScreenErases_ = true;
            for (int i = 0; i < p.count; ++i) {
                if (p.value[i] != TerminalControlParameters::kDefault && (i == 0 || !p.subFollows[i - 1]))
                    setMode(p.value[i], true, final == 'h');
            }
            foldScreenErases_ = false;
            screenErasedWith_[0].reset();
            screenErasedWith_[1].reset();
            break;
        case 'J': eraseDisplay(p.at(0, 0), true); break;
        case 'K': eraseLine(p.at(0, 0), true); break;
        case 'n':
            if (p.at(0, 0) == 6) {
                const int row = originMode_ ? cursorRow_ - scrollTop_ : cursorRow_;
                const int column = originMode_ ? cursorColumn_ - leftMargin_ : cursorColumn_;
                emitOutput(csiIntroducer() + '?' + QByteArray::number(row + 1) + ';' +
                           QByteArray::number(column + 1) + 'R');
            }
            break;
        default: break;
        }
        return;
    }
    if (privateMarker == '>') {
        if (final == 'c' && p.at(0, 0) == 0)
            emitOutput(csiIntroducer() + ">0;100;0c");
        return;
    }
    if (privateMarker != 0)
        return;
    switch (final) {
    case '@':
        // ICH and DCH move the cells up to the right margin, and nothing beside the margins.
        // They, ECH and the erases end a wrap that is due, as in xterm.
        pendingWrap_ = false;
        if (insideLeftRight(cursorColumn_))
            scrollRect(cursorRow_, cursorRow_ + 1, cursorColumn_, marginEdge(cursorRow_), 0, -count(0));
        break;
    case 'A': {
        const int top = cursorRow_ >= scrollTop_ ? scrollTop_ : 0;
        setCursor(std::max(cursorRow_ - count(0), top), cursorColumn_);
        break;
    }
    case 'e':
        // VPR and HPR pass the margins; only the screen's edges stop them.
        setCursor(std::min(cursorRow_ + count(0), rows_ - 1), cursorColumn_);
        break;
    case 'a': setCursor(cursorRow_, std::min(cursorColumn_ + count(0), rightEdge(cursorRow_) - 1)); break;
    case 'B': {
        const int bottom = cursorRow_ <= scrollBottom_ ? scrollBottom_ : rows_ - 1;
        setCursor(std::min(cursorRow_ + count(0), bottom), cursorColumn_);
        break;
    }
    case 'C': setCursor(cursorRow_, std::min(cursorColumn_ + count(0), marginEdge(cursorRow_) - 1)); break;
    case 'D': cursorBack(count(0)); break;
    case 'E': {
        const int bottom = cursorRow_ <= scrollBottom_ ? scrollBottom_ : rows_ - 1;
        setCursor(std::min(cursorRow_ + count(0), bottom), cursorColumn_);
        carriageReturn();
        break;
    }
    case 'F': {
        const int top = cursorRow_ >= scrollTop_ ? scrollTop_ : 0;
        setCursor(std::max(cursorRow_ - count(0), top), cursorColumn_);
        carriageReturn();
        break;
    }
    case 'G':
    case '`': {
        const int column = originMode_ ? std::min(count(0) - 1 + leftMargin_, rightMargin_) : count(0) - 1;
        setCursor(cursorRow_, std::min(column, rightEdge(cursorRow_) - 1));
        break;
    }
    case 'H':
    case 'f': moveCursorTo(count(0) - 1, std::min(count(1) - 1, columns_ - 1)); break;
    case 'I': tabForward(count(0)); break;
    case 'J': eraseDisplay(p.at(0, 0), false); break;
    case 'K': eraseLine(p.at(0, 0), false); break;
    case 'L': insertLines(count(0)); break;
    case 'M': deleteLines(count(0)); break;
    case 'P':
        pendingWrap_ = false;
        if (insideLeftRight(cursorColumn_))
            scrollRect(cursorRow_, cursorRow_ + 1, cursorColumn_, marginEdge(cursorRow_), 0, count(0));
        break;
    case 'S': scrollRegion(count(0)); break;
    case 'T':
        if (p.count <= 1)
            scrollRegion(-count(0));
        break;
    case 'X':
        pendingWrap_ = false;
        eraseRect(cursorRow_, cursorRow_ + 1, cursorColumn_, std::min(cursorColumn_ + count(0), columns_), false);
        unwrap(cursorRow_, cursorColumn_ + count(0));
        break;
    case 'Z': tabBackward(count(0)); break;
    case 'b':
        repeatLast(count(0));
        // What REP printed is no character a following REP repeats, as in xterm.
        lastCharacter_ = 0;
        break;
    case 'c':
        if (p.at(0, 0) == 0)
            emitOutput(csiIntroducer() + "?1;2c");
        break;
    case 'd': moveCursorTo(count(0) - 1, originMode_ ? cursorColumn_ - leftMargin_ : cursorColumn_); break;
    case 'g':
        if (p.at(0, 0) == 0)
            tabStops_[size_t(std::min(cursorColumn_, columns_ - 1))] = false;
        else if (p.at(0, 0) == 3)
            std::fill(tabStops_.begin(), tabStops_.end(), false);
        break;
    case 'h':
    case 'l':
        for (int i = 0; i < p.count; ++i) {
            if (i == 0 || !p.subFollows[i - 1])
                setMode(p.at(i, 0), false, final == 'h');
        }
        break;
    case 'm': setGraphicRendition(p); break;
    case 'n':
        if (p.at(0, 0) == 5) {
            emitOutput(csiIntroducer() + "0n");
        } else if (p.at(0, 0) == 6) {
            const int row = originMode_ ? cursorRow_ - scrollTop_ : cursorRow_;
            const int column = originMode_ ? cursorColumn_ - leftMargin_ : cursorColumn_;
            emitOutput(csiIntroducer() + QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'R');
        }
        break;
    case 'r': {
        const int top = count(0) - 1;
        const int bottom = std::min(p.at(1, 0) > 0 ? p.at(1, 0) : rows_, rows_) - 1;
        if (top < bottom) {
            scrollTop_ = top;
            scrollBottom_ = bottom;
            moveCursorTo(0, 0);
        }
        break;
    }
    case 's':
        // With DECLRMM set this is DECSLRM; else SCOSC.
        if (leftRightMode_)
            setLeftRightMargins(p);
        else
            saveCursor();
        break;
    case 'u': restoreCursor(); break;
    default: break;
    }
}

void TerminalEmulator::setLeftRightMargins(const TerminalControlParameters& p)
{
    const int left = std::max(p.at(0, 1), 1) - 1;
    const int right = std::min(p.at(1, 0) > 0 ? p.at(1, 0) : columns_, columns_) - 1;
    if (left >= right)
        return;
    leftMargin_ = left;
    rightMargin_ = right;
    moveCursorTo(0, 0);
    changed_ = true;
}

void TerminalEmulator::resetLeftRightMargins()
{
    leftMargin_ = 0;
    rightMargin_ = columns_ - 1;
}

void TerminalEmulator::setMode(int mode, bool privateMode, bool on)
{
    changed_ = true;
    if (!privateMode) {
        if (mode == 4)
            insertMode_ = on;
        else if (mode == 20)
            inputModes_.newLine = on;
        return;
    }
    using Protocol = TerminalInputModes::MouseProtocol;
    using Encoding = TerminalInputModes::MouseEncoding;
    const auto mouse = [&](Protocol protocol) {
        if (on)
            inputModes_.mouseProtocol = protocol;
        else if (inputModes_.mouseProtocol == protocol)
            inputModes_.mouseProtocol = Protocol::None;
        switch (inputModes_.mouseProtocol) {
        case Protocol::None: mouseMode_ = MouseMode::None; break;
        case Protocol::X10:
        case Protocol::Click: mouseMode_ = MouseMode::Click; break;
        case Protocol::Drag: mouseMode_ = MouseMode::Drag; break;
        case Protocol::Move: mouseMode_ = MouseMode::Move; break;
        }
    };
    const auto encoding = [&](Encoding e) { inputModes_.mouseEncoding = on ? e : Encoding::Default; };
    switch (mode) {
    case 1: inputModes_.cursorKeysApplication = on; break;
    case 3:
        // DECCOLM: the width stays the window's; the screen is cleared as xterm clears it.
        scrollTop_ = 0;
        scrollBottom_ = rows_ - 1;
        resetLeftRightMargins();
        eraseDisplay(2, false);
        setCursor(0, 0);
        break;
    case 5:
        if (reverseVideo_ != on) {
            reverseVideo_ = globalReverse_ = on;
            damageAll();
        }
        break;
    case 6:
        originMode_ = on;
        moveCursorTo(0, 0);
        break;
    case 7: autoWrap_ = on; break;
    case 9: mouse(Protocol::X10); break;
    case 69:
        leftRightMode_ = on;
        if (on) {
            work_ += quint64(rows_);
            // Margins and double-width lines do not mix: the lines go back to single width.
            for (int row = 0; row < rows_; ++row) {
                Row& r = active_->row(row);
                if (r.doubleWidth) {
                    r.doubleWidth = false;
                    damageRow(row);
                }
            }
        } else {
            resetLeftRightMargins();
        }
        break;
    case 12: cursorBlinking_ = on; break;
    case 25: cursorVisible_ = on; break;
    case 47: switchScreen(on); break;
    case 1047:
        if (!on && altScreen_) {
            eraseRect(0, rows_, 0, columns_, false);
            singleWidth(0, rows_);
        }
        switchScreen(on);
        break;
    case 1049:
        if (on) {
            if (!altScreen_)
                saveCursor();
            switchScreen(true);
            eraseRect(0, rows_, 0, columns_, false);
            singleWidth(0, rows_);
        } else if (altScreen_) {
            switchScreen(false);
            restoreCursor();
        }
        break;
    case 1000: mouse(Protocol::Click); break;
    case 1002: mouse(Protocol::Drag); break;
    case 1003: mouse(Protocol::Move); break;
    case 1005: encoding(Encoding::Utf8); break;
    case 1006: encoding(Encoding::Sgr); break;
    case 1015: encoding(Encoding::Urxvt); break;
    case 2004: inputModes_.bracketedPaste = on; break;
    default: break;
    }
}

void TerminalEmulator::answerMode(int mode, bool privateMode)
{
    // 1 set, 2 reset, 0 not recognised.
    int state = 0;
    const auto of = [](bool on) { return on ? 1 : 2; };
    using Protocol = TerminalInputModes::MouseProtocol;
    using Encoding = TerminalInputModes::MouseEncoding;
    if (!privateMode) {
        if (mode == 4)
            state = of(insertMode_);
        else if (mode == 20)
            state = of(inputModes_.newLine);
    } else {
        switch (mode) {
        case 1: state = of(inputModes_.cursorKeysApplication); break;
        case 5: state = of(reverseVideo_); break;
        case 6: state = of(originMode_); break;
        case 7: state = of(autoWrap_); break;
        case 69: state = of(leftRightMode_); break;
        case 9: state = of(inputModes_.mouseProtocol == Protocol::X10); break;
        case 12: state = of(cursorBlinking_); break;
        case 25: state = of(cursorVisible_); break;
        case 47:
        case 1047:
        case 1049: state = of(altScreen_); break;
        case 1000: state = of(inputModes_.mouseProtocol == Protocol::Click); break;
        case 1002: state = of(inputModes_.mouseProtocol == Protocol::Drag); break;
        case 1003: state = of(inputModes_.mouseProtocol == Protocol::Move); break;
        case 1005: state = of(inputModes_.mouseEncoding == Encoding::Utf8); break;
        case 1006: state = of(inputModes_.mouseEncoding == Encoding::Sgr); break;
        case 1015: state = of(inputModes_.mouseEncoding == Encoding::Urxvt); break;
        case 2004: state = of(inputModes_.bracketedPaste); break;
        default: break;
        }
    }
    emitOutput(csiIntroducer() + (privateMode ? "?" : "") + QByteArray::number(mode) + ';' +
               QByteArray::number(state) + "$y");
}

void TerminalEmulator::setGraphicRendition(const TerminalControlParameters& p)
{
    using U = TerminalCell::Underline;
    if (p.count == 0) {
        pen_ = TerminalCell{};
        return;
    }
    for (int i = 0; i < p.count;) {
        const int head = p.at(i, 0);
        int next = i + 1;
        while (next < p.count && p.subFollows[next - 1])
            ++next;
        const int subs = next - i - 1; // sub-parameters after the head
        switch (head) {
        case 0: pen_ = TerminalCell{}; break;
        case 1: pen_.bold = true; break;
        case 2: pen_.dim = true; break;
        case 3: pen_.italic = true; break;
        case 4:
            if (subs == 0) {
                pen_.underline = U::Single;
            } else {
                const int style = p.at(i + 1, 0);
                pen_.underline = style == 0 ? U::None : style <= 5 ? U(style) : U::Single;
            }
            break;
        case 5:
        case 6: pen_.blink = true; break;
        case 7: pen_.reverse = true; break;
        case 8: pen_.concealed = true; break;
        case 9: pen_.strike = true; break;
        case 21: pen_.underline = U::Double; break;
        case 22: pen_.bold = pen_.dim = false; break;
        case 23: pen_.italic = false; break;
        case 24: pen_.underline = U::None; break;
        case 25: pen_.blink = false; break;
        case 27: pen_.reverse = false; break;
        case 28: pen_.concealed = false; break;
        case 29: pen_.strike = false; break;
        case 39: pen_.foreground = {}; break;
        case 49: pen_.background = {}; break;
        case 38:
        case 48:
        case 58: {
            std::optional<TerminalColor> color;
            if (subs > 0) {
                // The colon form: 38:5:index, 38:2:r:g:b or 38:2:colourspace:r:g:b.
                const int kind = p.at(i + 1, 0);
                if (kind == 5 && subs >= 2) {
                    color = TerminalPalette::indexed(std::clamp(p.at(i + 2, 0), 0, 255));
                } else if (kind == 2 && subs >= 4) {
                    const int at = subs >= 5 ? i + 3 : i + 2;
                    color = TerminalColor::rgb(quint8(std::clamp(p.at(at, 0), 0, 255)),
                                               quint8(std::clamp(p.at(at + 1, 0), 0, 255)),
                                               quint8(std::clamp(p.at(at + 2, 0), 0, 255)));
                }
            } else if (next < p.count) {
                // The semicolon form: 38;5;index or 38;2;r;g;b, taking the fields after it.
                const int kind = p.at(next, 0);
                if (kind == 5 && next + 1 < p.count) {
                    color = TerminalPalette::indexed(std::clamp(p.at(next + 1, 0), 0, 255));
                    next += 2;
                } else if (kind == 2 && next + 3 < p.count) {
                    color = TerminalColor::rgb(quint8(std::clamp(p.at(next + 1, 0), 0, 255)),
                                               quint8(std::clamp(p.at(next + 2, 0), 0, 255)),
                                               quint8(std::clamp(p.at(next + 3, 0), 0, 255)));
                    next += 4;
                } else {
                    next = p.count;
                }
            }
            if (color && head == 38)
                pen_.foreground = *color;
            else if (color && head == 48)
                pen_.background = *color;
            break;
        }
        default:
            if (head >= 30 && head <= 37)
                pen_.foreground = TerminalColor::base(quint8(head - 30));
            else if (head >= 40 && head <= 47)
                pen_.background = TerminalColor::base(quint8(head - 40));
            else if (head >= 90 && head <= 97)
                pen_.foreground = TerminalColor::base(quint8(head - 90 + 8));
            else if (head >= 100 && head <= 107)
                pen_.background = TerminalColor::base(quint8(head - 100 + 8));
            break;
        }
        i = next;
    }
}

QByteArray TerminalEmulator::renditionString() const
{
    QByteArray out = "0";
    const auto add = [&out](const QByteArray& part) { out += ';' + part; };
    if (pen_.bold)
        add("1");
    if (pen_.dim)
        add("2");
    if (pen_.italic)
        add("3");
    if (pen_.underline == TerminalCell::Underline::Single)
        add("4");
    else if (pen_.underline != TerminalCell::Underline::None)
        add("4:" + QByteArray::number(int(pen_.underline)));
    if (pen_.blink)
        add("5");
    if (pen_.reverse)
        add("7");
    if (pen_.concealed)
        add("8");
    if (pen_.strike)
        add("9");
    const auto color = [&add](const TerminalColor& c, int base, int bright, int extended) {
        if (c.isBase())
            add(QByteArray::number(c.baseIndex() < 8 ? base + c.baseIndex() : bright + c.baseIndex() - 8));
        else if (c.kind == TerminalColor::Kind::Rgb)
            add(QByteArray::number(extended) + ":2::" + QByteArray::number(c.red) + ':' + QByteArray::number(c.green) +
                ':' + QByteArray::number(c.blue));
    };
    color(pen_.foreground, 30, 90, 38);
    color(pen_.background, 40, 100, 48);
    return out;
}

void TerminalEmulator::answerStatusString(std::string_view request)
{
    const QByteArray dcs = inputModes_.eightBitControls ? QByteArray("\x90") : QByteArray("\x1bP");
    const QByteArray st = inputModes_.eightBitControls ? QByteArray("\x9c") : QByteArray("\x1b\\");
    QByteArray value;
    if (request == "m")
        value = renditionString() + 'm';
    else if (request == "r")
        value = QByteArray::number(scrollTop_ + 1) + ';' + QByteArray::number(scrollBottom_ + 1) + 'r';
    else if (request == "s")
        value = QByteArray::number(leftMargin_ + 1) + ';' + QByteArray::number(rightMargin_ + 1) + 's';
    else if (request == " q")
        value = QByteArray::number(cursorShape_ == CursorShape::Block       ? (cursorBlinking_ ? 1 : 2)
                                   : cursorShape_ == CursorShape::Underline ? (cursorBlinking_ ? 3 : 4)
                                                                            : (cursorBlinking_ ? 5 : 6)) +
                " q";
    else if (request == "\"q")
        value = QByteArray(protectedPen_ ? "1" : "0") + "\"q";
    if (value.isEmpty())
        emitOutput(dcs + "0$r" + st);
    else
        emitOutput(dcs + "1$r" + value + st);
}

void TerminalEmulator::oscDispatch(std::string_view payload, bool belTerminated)
{
    ++work_;
    lastCharacter_ = 0;
    std::string_view rest;
    const int number = oscNumber(payload, rest);
    switch (number) {
    case 0:
    case 2: {
        const QString title = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
        if (title != title_) {
            title_ = title;
            changed_ = true;
            if (onTitleChanged)
                onTitleChanged();
        }
        break;
    }
    case 4:
    case 10:
    case 11: answerColors(payload, belTerminated); break;
    case 777:
        if (payload.find(';') != std::string_view::npos && onOsc777)
            onOsc777(QByteArrayView(rest.data(), qsizetype(rest.size())));
        break;
    default: break;
    }
}

void TerminalEmulator::answerColors(std::string_view payload, bool belTerminated)
{
    const QList<QByteArray> parts = QByteArray(payload.data(), qsizetype(payload.size())).split(';');
    const int number = parts.first().toInt();
    QList<QByteArray> answers;
    if (number == 4) {
        // Pairs of an index and "?"; a colour being set is ignored, the palette is fixed.
        for (qsizetype i = 1; i + 1 < parts.size(); i += 2) {
            bool ok = false;
            const int index = parts[i].toInt(&ok);
            if (!ok || index < 0 || index > 255 || parts[i + 1] != "?")
                continue;
            const TerminalColor color = index < 16 ? palette_.base[size_t(index)] : TerminalPalette::indexed(index);
            answers.append("4;" + QByteArray::number(index) + ';' + xtermColorSpec(color));
        }
    } else {
        // OSC 10 and 11; a further "?" asks for the next dynamic colour, as in xterm.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const int which = number + int(i) - 1;
            if (parts[i] != "?" || which > 11)
                continue;
            const TerminalColor color = which == 10 ? palette_.foreground : palette_.background;
            answers.append(QByteArray::number(which) + ';' + xtermColorSpec(color));
        }
    }
    for (const QByteArray& answer : answers)
        emitOutput("\x1b]" + answer + (belTerminated ? QByteArray("\x07") : QByteArray("\x1b\\")));
}

void TerminalEmulator::dcsDispatch(const TerminalControlParameters&, std::uint8_t privateMarker,
                                   std::string_view intermediates, std::uint8_t final, std::string_view payload)
{
    ++work_;
    lastCharacter_ = 0;
    if (privateMarker == 0 && intermediates == "$" && final == 'q')
        answerStatusString(payload);
}

// ---- Modes and resets ----

void TerminalEmulator::switchScreen(bool alternate)
{
    if (alternate == altScreen_)
        return;
    active_ = alternate ? &alternate_ : &primary_;
    altScreen_ = alternate;
    combineRow_ = -1;
    // Flags belong to the screen a program set them on.
    keyboardFlags_.reset();
    damageAll();
    changed_ = true;
}

void TerminalEmulator::saveCursor()
{
    SavedCursor& saved = altScreen_ ? savedAlternate_ : savedPrimary_;
    saved.row = cursorRow_;
    saved.column = cursorColumn_;
    saved.pendingWrap = pendingWrap_;
    saved.origin = originMode_;
    saved.pen = pen_;
    saved.protectedPen = protectedPen_;
    std::copy(std::begin(charsets_), std::end(charsets_), std::begin(saved.charsets));
    saved.shiftedIn = shiftedIn_;
}

void TerminalEmulator::restoreCursor()
{
    const SavedCursor& saved = altScreen_ ? savedAlternate_ : savedPrimary_;
    originMode_ = saved.origin;
    pen_ = saved.pen;
    protectedPen_ = saved.protectedPen;
    std::copy(std::begin(saved.charsets), std::end(saved.charsets), std::begin(charsets_));
    shiftedIn_ = saved.shiftedIn;
    singleShift_ = -1;
    // In origin mode the saved cell is kept inside the margins.
    if (originMode_)
        setCursor(std::min(saved.row, scrollBottom_), std::min(saved.column, rightMargin_));
    else
        setCursor(saved.row, saved.column);
    pendingWrap_ = saved.pendingWrap && cursorColumn_ == saved.column && autoWrap_;
}

void TerminalEmulator::softReset()
{
    cursorVisible_ = true;
    insertMode_ = false;
    originMode_ = false;
    autoWrap_ = true;
    inputModes_.cursorKeysApplication = false;
    inputModes_.keypadApplication = false;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    leftRightMode_ = false;
    resetLeftRightMargins();
    std::fill(std::begin(charsets_), std::end(charsets_), Charset::Ascii);
    shiftedIn_ = 0;
    singleShift_ = -1;
    pen_ = TerminalCell{};
    protectedPen_ = false;
    (altScreen_ ? savedAlternate_ : savedPrimary_) = SavedCursor{};
    changed_ = true;
}

void TerminalEmulator::fullReset()
{
    switchScreen(false);
    softReset();
    savedPrimary_ = savedAlternate_ = SavedCursor{};
    inputModes_ = TerminalInputModes{};
    keyEncoder_ = TerminalKeyEncoder{};
    keyboardFlags_.reset();
    mouseMode_ = MouseMode::None;
    reverseVideo_ = globalReverse_ = false;
    cursorBlinking_ = true;
    cursorShape_ = CursorShape::Block;
    lastCharacter_ = 0;
    resetTabStops();
    for (Buffer* buffer : {&primary_, &alternate_}) {
        for (int row = 0; row < rows_; ++row) {
            eraseCells(*buffer, row, 0, columns_, false);
            buffer->row(row).doubleWidth = false;
            buffer->row(row).wrapped = false;
        }
    }
    setCursor(0, 0);
    damageAll();
}

void TerminalEmulator::alignmentTest()
{
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    resetLeftRightMargins();
    originMode_ = false;
    TerminalCell e;
    e.codepoint = U'E';
    for (int row = 0; row < rows_; ++row) {
        Row& r = active_->row(row);
        std::fill(r.cells.begin(), r.cells.end(), e);
        r.combining.clear();
        r.protectedCells.clear();
        r.doubleWidth = false;
        r.wrapped = false;
        r.plainFrom = columns_;
    }
    work_ += quint64(rows_) * quint64(columns_);
    // Its E's are no character a REP repeats.
    lastCharacter_ = 0;
    setCursor(0, 0);
    damageAll();
    changed_ = true;
}

void TerminalEmulator::setLineSize(std::uint8_t final)
{
    const bool doubleWidth = final != '5';
    // Ignored while DECLRMM is set, as xterm ignores it.
    if (doubleWidth && leftRightMode_)
        return;
    Row& r = active_->row(cursorRow_);
    // A double-width line shows only its left half; the rest is cleared.
    if (doubleWidth && !r.doubleWidth)
        eraseCells(*active_, cursorRow_, columns_ / 2, columns_, false);
    r.doubleWidth = doubleWidth;
    setCursor(cursorRow_, std::min(cursorColumn_, rightEdge(cursorRow_) - 1));
    damageRow(cursorRow_);
    changed_ = true;
}

// ---- Erasing and scrolling ----

void TerminalEmulator::eraseDisplay(int how, bool selective)
{
    // Rows it erases whole go back to single width, as on DEC's terminals and in xterm, and
    // a wrap that is due ends (not for the scrollback's erase).
    if (how >= 0 && how <= 2)
        pendingWrap_ = false;
    switch (how) {
    case 0:
        eraseRect(cursorRow_, cursorRow_ + 1, cursorColumn_, columns_, selective);
        eraseRect(cursorRow_ + 1, rows_, 0, columns_, selective);
        unwrap(cursorRow_, columns_);
        singleWidth(cursorColumn_ == 0 ? cursorRow_ : cursorRow_ + 1, rows_);
        break;
    case 1:
        eraseRect(0, cursorRow_, 0, columns_, selective);
        eraseRect(cursorRow_, cursorRow_ + 1, 0, cursorColumn_ + 1, selective);
        unwrap(cursorRow_, cursorColumn_ + 1);
        singleWidth(0, cursorColumn_ + 1 >= rightEdge(cursorRow_) ? cursorRow_ + 1 : cursorRow_);
        break;
    case 2:
        eraseRect(0, rows_, 0, columns_, selective);
        singleWidth(0, rows_);
        break;
    case 3:
        if (!selective)
            eraseScrollback();
        break;
    default: break;
    }
}

void TerminalEmulator::unwrap(int row, int to)
{
    // The row no longer reaches its edge: what follows starts a line of its own.
    if (to >= columns_ && row >= 0 && row < rows_)
        active_->row(row).wrapped = false;
}

void TerminalEmulator::singleWidth(int from, int to)
{
    for (int row = std::max(from, 0); row < std::min(to, rows_); ++row) {
        Row& r = active_->row(row);
        r.wrapped = false;
        if (r.doubleWidth) {
            r.doubleWidth = false;
            damageRow(row);
        }
    }
}

void TerminalEmulator::eraseLine(int how, bool selective)
{
    switch (how) {
    case 0: eraseRect(cursorRow_, cursorRow_ + 1, cursorColumn_, columns_, selective); break;
    case 1: eraseRect(cursorRow_, cursorRow_ + 1, 0, cursorColumn_ + 1, selective); break;
    case 2: eraseRect(cursorRow_, cursorRow_ + 1, 0, columns_, selective); break;
    default: return;
    }
    pendingWrap_ = false;
    if (how != 1)
        unwrap(cursorRow_, columns_);
}

void TerminalEmulator::insertLines(int count)
{
    if (cursorRow_ < scrollTop_ || cursorRow_ > scrollBottom_ || !insideLeftRight(cursorColumn_))
        return;
    scrollRect(cursorRow_, scrollBottom_ + 1, leftMargin_, rightMargin_ + 1, -count, 0);
    setCursor(cursorRow_, leftMargin_);
}

void TerminalEmulator::deleteLines(int count)
{
    if (cursorRow_ < scrollTop_ || cursorRow_ > scrollBottom_ || !insideLeftRight(cursorColumn_))
        return;
    scrollRect(cursorRow_, scrollBottom_ + 1, leftMargin_, rightMargin_ + 1, count, 0);
    setCursor(cursorRow_, leftMargin_);
}

void TerminalEmulator::scrollRegion(int upward)
{
    // Lines leave the main screen for the scrollback only from its top, and only whole.
    keepScrolledLines_ = true;
    scrollRect(scrollTop_, scrollBottom_ + 1, leftMargin_, rightMargin_ + 1, upward, 0);
    keepScrolledLines_ = false;
}

// ---- The grid ----

TerminalCell TerminalEmulator::blankCell() const
{
    // xterm's erase: the background colour only.
    TerminalCell blank;
    blank.background = pen_.background;
    return blank;
}

void TerminalEmulator::fixWidths(Row& row, int from, int to)
{
    const int size = int(row.cells.size());
    TerminalCell* cells = row.cells.data();
    for (int c = std::max(from - 1, 0); c < std::min(to + 1, size); ++c) {
        if (cells[c].width != 0)
            cells[c].width = c + 1 < size && cells[c + 1].width == 0 ? 2 : 1;
    }
}

void TerminalEmulator::dropCombining(Row& row, int from, int to)
{
    Marks& marks = row.combining;
    const auto begin = firstMarkFrom(marks.begin(), marks.end(), from);
    marks.erase(begin, firstMarkFrom(begin, marks.end(), to));
}

void TerminalEmulator::eraseCells(Buffer& buffer, int row, int from, int to, bool selective)
{
    Row& r = buffer.row(row);
    from = std::max(from, 0);
    to = std::min(to, int(r.cells.size()));
    if (from >= to)
        return;
    work_ += kRowWork;
    // Erasing half of a wide character erases the whole of it, as xterm does.
    if (!selective)
        clearWideAround(r, from, to);
    const TerminalCell blank = blankCell();
    const bool defaultBlank = isDefaultCell(blank);
    const bool anyProtected = !r.protectedCells.empty();
    if (anyProtected) {
        for (int c = from; c < to; ++c) {
            if (selective && r.protectedCells[size_t(c)])
                continue;
            r.protectedCells[size_t(c)] = false;
            r.cells[size_t(c)] = blank;
        }
        work_ += quint64(to - from);
    } else {
        // Past plainFrom the cells are default blanks already.
        const int end = defaultBlank ? std::min(to, std::max(r.plainFrom, from)) : to;
        std::fill(r.cells.begin() + from, r.cells.begin() + end, blank);
        work_ += quint64(end - from);
    }
    if (!defaultBlank)
        r.plainFrom = std::max(r.plainFrom, to);
    else if ((!anyProtected || !selective) && to >= r.plainFrom)
        r.plainFrom = std::min(r.plainFrom, from);
    if (!r.combining.empty()) {
        Marks& marks = r.combining;
        const auto begin = firstMarkFrom(marks.begin(), marks.end(), from);
        const auto end = firstMarkFrom(begin, marks.end(), to);
        work_ += quint64(end - begin);
        // A selective erase keeps the marks of protected cells.
        auto erased = begin;
        if (selective && anyProtected)
            erased = std::remove_if(begin, end, [&r](const Combining& entry) { return !r.protectedCells[size_t(entry.first)]; });
        marks.erase(erased, end);
    }
    if (anyProtected) {
        fixWidths(r, from, to);
    } else {
        // Blank cells inside the range are of width 1; only its edges can change.
        fixWidths(r, from, from);
        fixWidths(r, to - 1, to - 1);
    }
}

void TerminalEmulator::eraseRect(int startRow, int endRow, int startColumn, int endColumn, bool selective)
{
    if (foldScreenErases_ && !selective && startRow <= 0 && endRow >= rows_ && startColumn <= 0 &&
        endColumn >= columns_) {
        // Erased whole with the same blank before in this sequence: nothing to change.
        std::optional<TerminalColor>& erased = screenErasedWith_[active_ == &alternate_ ? 1 : 0];
        if (erased == pen_.background) {
            changed_ = true;
            return;
        }
        erased = pen_.background;
    }
    for (int row = std::max(startRow, 0); row < std::min(endRow, rows_); ++row) {
        eraseCells(*active_, row, startColumn, endColumn, selective);
        damageRow(row);
    }
    changed_ = true;
}

void TerminalEmulator::rotateRows(Buffer& buffer, int startRow, int endRow, int upward)
{
    const int count = endRow - startRow;
    if (count <= 0)
        return;
    const int k = ((upward % count) + count) % count;
    if (k == 0)
        return;
    const int size = int(buffer.ring.size());
    ++work_;
    if (startRow == 0 && endRow == size) {
        buffer.top = (buffer.top + k) % size;
        return;
    }
    work_ += quint64(count);
    scratchRows_.clear();
    for (int i = 0; i < k; ++i)
        scratchRows_.push_back(std::move(buffer.row(startRow + i)));
    for (int i = startRow; i < endRow - k; ++i)
        buffer.row(i) = std::move(buffer.row(i + k));
    for (int i = 0; i < k; ++i)
        buffer.row(endRow - k + i) = std::move(scratchRows_[size_t(i)]);
    scratchRows_.clear();
}

void TerminalEmulator::moveCells(Row& to, int toColumn, const Row& from, int fromColumn, int count)
{
    if (count <= 0)
        return;
    work_ += quint64(count) + kRowWork;
    // Read before the move: to may be from.
    const int sourceUsed = std::clamp(from.plainFrom - fromColumn, 0, count);
    std::memmove(to.cells.data() + toColumn, from.cells.data() + fromColumn, size_t(count) * sizeof(TerminalCell));
    to.plainFrom = std::max(to.plainFrom, toColumn + sourceUsed);
    if (!from.protectedCells.empty() || !to.protectedCells.empty()) {
        // Either empty or a flag for every cell; within a row the spans may overlap.
        to.protectedCells.resize(to.cells.size(), false);
        const auto target = to.protectedCells.begin() + toColumn;
        if (from.protectedCells.empty()) {
            std::fill(target, target + count, false);
        } else {
            const auto source = from.protectedCells.begin() + fromColumn;
            if (&to != &from || toColumn <= fromColumn)
                std::copy(source, source + count, target);
            else
                std::copy_backward(source, source + count, target + count);
        }
    }
    if (!from.combining.empty() || !to.combining.empty())
        moveMarks(to, toColumn, from, fromColumn, count);
    fixWidths(to, toColumn, toColumn + count);
}

void TerminalEmulator::moveMarks(Row& to, int toColumn, const Row& from, int fromColumn, int count)
{
    // Only the marks of the columns involved are touched: the rest of the row's stay put.
    const int shift = toColumn - fromColumn;
    Marks& marks = to.combining;
    if (&to != &from) {
        const auto source = firstMarkFrom(from.combining.begin(), from.combining.end(), fromColumn);
        const auto sourceEnd = firstMarkFrom(source, from.combining.end(), fromColumn + count);
        const auto target = firstMarkFrom(marks.begin(), marks.end(), toColumn);
        const auto targetEnd = firstMarkFrom(target, marks.end(), toColumn + count);
        const qsizetype moved = sourceEnd - source;
        const qsizetype replaced = targetEnd - target;
        work_ += quint64(moved + replaced);
        const qsizetype at = target - marks.begin();
        if (moved < replaced)
            marks.erase(target + moved, targetEnd);
        else if (moved > replaced)
            marks.insert(targetEnd, size_t(moved - replaced), Combining{});
        for (qsizetype i = 0; i < moved; ++i) {
            Combining& entry = marks[size_t(at + i)];
            entry.first = source[i].first + shift;
            entry.second = source[i].second;
        }
        return;
    }
    // Within the row: the moved cells' marks go with them and replace those where they land;
    // the cells they left keep theirs, as they keep their cells, until they are erased.
    const int low = std::min(fromColumn, toColumn);
    const int high = std::max(fromColumn, toColumn) + count;
    const auto begin = firstMarkFrom(marks.begin(), marks.end(), low);
    const auto end = firstMarkFrom(begin, marks.end(), high);
    scratchMarks_.clear();
    for (auto entry = begin; entry != end; ++entry) {
        const int column = entry->first;
        if (column >= fromColumn && column < fromColumn + count)
            scratchMarks_.emplace_back(column + shift, entry->second);
        if (column < toColumn || column >= toColumn + count)
            scratchMarks_.emplace_back(column, entry->second);
    }
    std::sort(scratchMarks_.begin(), scratchMarks_.end(),
              [](const Combining& a, const Combining& b) { return a.first < b.first; });
    const qsizetype had = end - begin;
    const qsizetype has = qsizetype(scratchMarks_.size());
    work_ += quint64(had + has);
    const qsizetype at = begin - marks.begin();
    if (has < had)
        marks.erase(begin + has, end);
    else if (has > had)
        marks.insert(end, size_t(has - had), Combining{});
    std::move(scratchMarks_.begin(), scratchMarks_.end(), marks.begin() + at);
    scratchMarks_.clear();
}

void TerminalEmulator::eraseScrollback()
{
    // What "clear" asks for: the lines are gone, also for a later taller window.
    if (scrollback_.isEmpty())
        return;
    scrollback_.clear();
    damageAll();
    changed_ = true;
}

void TerminalEmulator::pushToScrollback(const Row& row)
{
    ++linesScrolledOff_;
    work_ += quint64(row.plainFrom) + quint64(row.combining.size()) + kRowWork;
    std::span<const TerminalCell> cells(row.cells);
    // Default cells are trailing blanks, unless the whole screen is reversed.
    if (!globalReverse_)
        cells = cells.first(std::min(cells.size(), size_t(row.plainFrom)));
    scrollback_.push(cells, std::span<const Combining>(row.combining), globalReverse_, row.wrapped);
    changed_ = true;
}

void TerminalEmulator::scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward,
                                  int rightward)
{
    changed_ = true;
    startRow = std::max(startRow, 0);
    endRow = std::min(endRow, rows_);
    startColumn = std::max(startColumn, 0);
    endColumn = std::min(endColumn, columns_);
    if (startRow >= endRow || startColumn >= endColumn)
        return;
    const int height = endRow - startRow;
    const int width = endColumn - startColumn;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        eraseRect(startRow, endRow, startColumn, endColumn, false);
        return;
    }
    if (rightward == 0 && startColumn == 0 && endColumn == columns_) {
        // Whole rows: they change places; the row leaving the top of the main screen goes to
        // the scrollback first.
        if (downward > 0 && startRow == 0 && active_ == &primary_ && keepScrolledLines_) {
            for (int row = 0; row < downward; ++row)
                pushToScrollback(active_->row(row));
        }
        rotateRows(*active_, startRow, endRow, downward);
        // The rows that come in are new: blank and single width.
        if (downward > 0) {
            eraseRect(endRow - downward, endRow, 0, columns_, false);
            singleWidth(endRow - downward, endRow);
        } else {
            eraseRect(startRow, startRow - downward, 0, columns_, false);
            singleWidth(startRow, startRow - downward);
        }
        damageAll();
        return;
    }

    int destStartColumn = startColumn;
    int srcStartColumn = startColumn;
    int count = width;
    if (rightward >= 0) {
        srcStartColumn = startColumn + rightward;
        count = width - rightward;
    } else {
        destStartColumn = startColumn - rightward;
        count = width + rightward;
    }
    if (rightward != 0 || startColumn > 0 || endColumn < columns_) {
        // A wide character cut by the edges of the moved cells, or by where they are cut off,
        // is blanked whole: no half of one moves alone.
        const int cut = rightward > 0 ? startColumn + rightward : endColumn + rightward;
        for (int row = startRow; row < endRow; ++row) {
            Row& r = active_->row(row);
            clearWideAround(r, startColumn, startColumn);
            clearWideAround(r, endColumn, endColumn);
            if (rightward != 0)
                clearWideAround(r, cut, cut);
        }
    }
    auto moveRow = [&](int row) {
        Row& to = active_->row(row);
        const Row& from = active_->row(row + downward);
        moveCells(to, destStartColumn, from, srcStartColumn, count);
        damageRow(row);
    };
    if (downward < 0) {
        for (int row = endRow - 1; row >= startRow - downward; --row)
            moveRow(row);
    } else {
        for (int row = startRow; row < endRow - downward; ++row)
            moveRow(row);
    }
    if (rightward > 0) {
        // The cells left behind are erased next; a right half left there from before the move
        // is no part of what now stands before it.
        for (int row = startRow; row < endRow; ++row) {
            TerminalCell* cells = active_->row(row).cells.data();
            for (int column = endColumn - rightward; column < endColumn; ++column)
                cells[column].width = 1;
        }
    }
    int eraseStartRow = startRow;
    int eraseEndRow = endRow;
    int eraseStartColumn = startColumn;
    int eraseEndColumn = endColumn;
    if (downward > 0)
        eraseStartRow = endRow - downward;
    else if (downward < 0)
        eraseEndRow = startRow - downward;
    if (rightward > 0)
        eraseStartColumn = endColumn - rightward;
    else if (rightward < 0)
        eraseEndColumn = startColumn - rightward;
    eraseRect(eraseStartRow, eraseEndRow, eraseStartColumn, eraseEndColumn, false);
}

void TerminalEmulator::setRowFromLine(Row& row, const TerminalLine& line)
{
    // Attributes and colours from the line, a wide character marking the cell after it,
    // which keeps what it was erased to.
    for (int column = 0; column < columns_;) {
        const TerminalCell c = line.cell(column);
        TerminalCell& t = row.cells[size_t(column)];
        t.codepoint = c.codepoint;
        t.width = 1;
        t.bold = c.bold;
        t.dim = c.dim;
        t.underline = c.underline;
        t.italic = c.italic;
        t.blink = c.blink;
        t.reverse = c.reverse != globalReverse_;
        t.strike = c.strike;
        t.concealed = c.concealed;
        t.foreground = c.foreground;
        t.background = c.background;
        if (c.codepoint != 0) {
            for (const auto& [at, marks] : line.combining) {
                if (at == column && !marks.empty()) {
                    row.combining.emplace_back(
                        column, marks.substr(0, std::min<size_t>(marks.size(), size_t(kMaxMarksPerCell))));
                }
            }
        }
        const int step = c.width == 2 ? 2 : 1;
        if (step == 2 && column + 1 < columns_) {
            row.cells[size_t(column) + 1].codepoint = 0;
            row.cells[size_t(column) + 1].width = 0;
        }
        column += step;
    }
    fixWidths(row, 0, columns_);
    row.plainFrom = columns_;
    row.wrapped = line.wrapped && line.size() <= columns_;
}

void TerminalEmulator::resizeBuffer(Buffer& buffer, int rows, int columns)
{
    std::rotate(buffer.ring.begin(), buffer.ring.begin() + buffer.top, buffer.ring.end());
    buffer.top = 0;
    const int oldRows = int(buffer.ring.size());
    buffer.ring.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        Row& row = buffer.ring[size_t(r)];
        if (r >= oldRows)
            row = Row{};
        // No reflow: a row cut short no longer runs on into the next one.
        if (int(row.cells.size()) > columns)
            row.wrapped = false;
        row.cells.resize(size_t(columns), TerminalCell{});
        row.plainFrom = std::min(row.plainFrom, columns);
        std::erase_if(row.combining, [columns](const Combining& entry) { return entry.first >= columns; });
        if (!row.protectedCells.empty())
            row.protectedCells.resize(size_t(columns), false);
        fixWidths(row, 0, columns);
    }
}

void TerminalEmulator::applyResize(int rows, int columns)
{
    const int oldRows = rows_;
    const int oldColumns = columns_;
    const bool onMain = active_ == &primary_;
    int cursorRow = cursorRow_;
    if (rows < oldRows) {
        // Fewer rows: the shown screen keeps the cursor's rows. Rows below the cursor go
        // first (on the main screen only empty ones), then rows above it (the main screen's
        // to the scrollback), as xterm and tmux do.
        int row = oldRows - 1;
        for (; row >= rows; --row) {
            if ((onMain && !isEndOfLine(active_->row(row).cells)) || cursorRow == row)
                break;
        }
        const int firstBlankRow = row + 1;
        if (firstBlankRow > rows) {
            const int upward = firstBlankRow - rows;
            if (onMain) {
                for (int r = 0; r < upward; ++r)
                    pushToScrollback(primary_.row(r));
            }
            rotateRows(*active_, 0, oldRows, upward);
            cursorRow -= upward;
        }
    }
    resizeBuffer(primary_, rows, columns);
    resizeBuffer(alternate_, rows, columns);
    rows_ = rows;
    columns_ = columns;
    damagedRows_.assign(size_t(rows), {});
    if (onMain && rows > oldRows) {
        // More rows: lines come back from the scrollback above what is shown.
        for (int i = 0; i < rows - oldRows; ++i) {
            std::optional<TerminalLine> line = scrollback_.popNewest();
            if (!line)
                break;
            rotateRows(primary_, 0, rows, -1);
            primary_.row(0) = Row{};
            primary_.row(0).cells.assign(size_t(columns), TerminalCell{});
            setRowFromLine(primary_.row(0), *line);
            ++cursorRow;
        }
    }
    // A bottom or right margin at the old edge follows the new one; margins that no longer fit go,
    // and the program sets them again when it redraws for the new size.
    scrollBottom_ = scrollBottom_ == oldRows - 1 ? rows - 1 : std::min(scrollBottom_, rows - 1);
    if (scrollTop_ >= scrollBottom_) {
        scrollTop_ = 0;
        scrollBottom_ = rows - 1;
    }
    rightMargin_ = rightMargin_ == oldColumns - 1 ? columns - 1 : std::min(rightMargin_, columns - 1);
    if (leftMargin_ >= rightMargin_) {
        leftMargin_ = 0;
        rightMargin_ = columns - 1;
    }
    const std::vector<bool> stops = std::move(tabStops_);
    resetTabStops();
    std::copy_n(stops.begin(), std::min(stops.size(), tabStops_.size()), tabStops_.begin());
    // A wrap that is due stays due in the new last column, as in xterm.
    const bool wrap = pendingWrap_;
    cursorRow_ = std::clamp(cursorRow, 0, rows - 1);
    cursorColumn_ = std::clamp(cursorColumn_, 0, columns - 1);
    pendingWrap_ = wrap;
    combineRow_ = -1;
    damageAll();
    changed_ = true;
}

TerminalLine TerminalEmulator::screenLine(int row) const
{
    const Row& r = active_->row(row);
    TerminalLine line;
    line.cells = r.cells;
    line.combining = r.combining;
    line.wrapped = r.wrapped;
    if (globalReverse_) {
        for (TerminalCell& c : line.cells)
            c.reverse = !c.reverse;
    }
    return line;
}

TerminalLine TerminalEmulator::line(int row) const
{
    if (row >= 0)
        return row < rows_ ? screenLine(row) : TerminalLine{};
    const qsizetype index = scrollback_.size() + row;
    if (index < 0)
        return TerminalLine{};
    TerminalLine line = scrollback_.line(index);
    // A line wider than the screen shows cut: it runs on into nothing shown.
    if (line.size() > columns_)
        line.wrapped = false;
    return line;
}

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return {};
    TerminalCell c = active_->row(row).cells[size_t(column)];
    c.reverse = c.reverse != globalReverse_;
    return c;
}

TerminalEmulator::Cursor TerminalEmulator::cursor() const
{
    return Cursor{std::clamp(cursorRow_, 0, rows_ - 1), std::clamp(cursorColumn_, 0, columns_ - 1), cursorVisible_,
                  cursorBlinking_, cursorShape_};
}

void TerminalEmulator::setScrollbackCapacity(qsizetype lines)
{
    const qsizetype before = scrollback_.size();
    scrollback_.setCapacity(lines);
    if (scrollback_.size() != before)
        changed_ = true;
}

TerminalEmulator::Damage TerminalEmulator::takeDamage()
{
    Damage damage;
    damage.allRows = std::exchange(damagedAll_, false);
    if (std::exchange(anyRowDamaged_, false)) {
        for (int row = 0; row < int(damagedRows_.size()); ++row) {
            Damage::Span& span = damagedRows_[size_t(row)];
            if (span.from < span.to && !damage.allRows) {
                damage.rows.push_back(row);
                damage.columns.push_back(span);
            }
            span = {};
        }
    }
    return damage;
}

void TerminalEmulator::damageRow(int row)
{
    damageCells(row, 0, columns_);
}

void TerminalEmulator::damageCells(int row, int from, int to)
{
    if (row < 0 || row >= int(damagedRows_.size()))
        return;
    from = std::max(from, 0);
    to = std::min(to, columns_);
    if (from >= to)
        return;
    Damage::Span& span = damagedRows_[size_t(row)];
    if (span.from < span.to) {
        span.from = std::min(span.from, from);
        span.to = std::max(span.to, to);
    } else {
        span = {from, to};
    }
    anyRowDamaged_ = true;
}

void TerminalEmulator::damageAll()
{
    damagedAll_ = true;
}


void TerminalEmulator::sendKey(TerminalKey key, TerminalModifiers modifiers)
{
    emitOutput(TerminalKeyEncoder::key(key, modifiers, inputModes_));
}

void TerminalEmulator::sendCharacter(char32_t character, TerminalModifiers modifiers)
{
    emitOutput(TerminalKeyEncoder::character(character, modifiers, inputModes_, keyboardFlags_.flags()));
}

void TerminalEmulator::paste(QStringView text)
{
    emitOutput(TerminalKeyEncoder::paste(text, inputModes_));
}

bool TerminalEmulator::sendWheel(int row, int column, bool up, TerminalModifiers modifiers)
{
    if (!altScreen_ || mouseMode_ == MouseMode::None)
        return false;
    emitOutput(keyEncoder_.wheel(std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1), up, modifiers,
                                 inputModes_));
    return true;
}

} // namespace zenquil
