#include "Platform/Terminal/TerminalEmulator.h"

#include <vterm.h>

#include <QList>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace zenquil {

namespace {

TerminalColor convertColor(const VTermState* state, VTermColor color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return {};
    // The base colours stay indices: the renderer's palette and the bold rule decide them.
    if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16)
        return TerminalColor::base(color.indexed.idx);
    if (VTERM_COLOR_IS_INDEXED(&color))
        vterm_state_convert_color_to_rgb(state, &color);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// "rgb:rrrr/gggg/bbbb", as xterm answers.
QByteArray xtermColorSpec(TerminalColor c)
{
    return QByteArray("rgb:") + QByteArray::number(c.red * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(c.green * 257, 16).rightJustified(4, '0') + '/' +
           QByteArray::number(c.blue * 257, 16).rightJustified(4, '0');
}

// The pen with a character in it, stored as whole words: a cell built field by field in a
// local is stored one byte at a time, and this runs for every character.
void storeGlyph(TerminalCell& to, const TerminalCell& pen, char32_t codepoint, quint8 width)
{
    std::memcpy(&to, &pen, sizeof to);
    auto* bytes = reinterpret_cast<unsigned char*>(&to);
    std::memcpy(bytes + offsetof(TerminalCell, codepoint), &codepoint, sizeof codepoint);
    bytes[offsetof(TerminalCell, width)] = width;
}

// libvterm allocates through these, so what it holds can be told: each block carries its
// size in front.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

void* countedAllocate(size_t size, void* held)
{
    // Zeroed, as libvterm's own allocator gives it.
    auto* block = static_cast<char*>(std::calloc(1, kBlockHeader + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    *static_cast<qsizetype*>(held) += qsizetype(size);
    return block + kBlockHeader;
}

void countedFree(void* pointer, void* held)
{
    if (!pointer)
        return;
    char* block = static_cast<char*>(pointer) - kBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    *static_cast<qsizetype*>(held) -= qsizetype(size);
    std::free(block);
}

VTermAllocatorFunctions countedAllocator{&countedAllocate, &countedFree};

bool isDefaultCell(const TerminalCell& c)
{
    return c == TerminalCell{};
}

bool isEndOfLine(const std::vector<TerminalCell>& cells)
{
    return std::all_of(cells.begin(), cells.end(),
                       [](const TerminalCell& c) { return c.codepoint == 0 && c.width != 0; });
}

} // namespace

class TerminalEmulator::SplitterHandler final : public TerminalInputSplitter::Handler {
public:
    explicit SplitterHandler(TerminalEmulator& owner)
        : owner_(owner)
    {
    }
    void passBytes(QByteArrayView bytes) override
    {
        // Answers whose string ended in a way the splitter did not report.
        if (!owner_.pendingColorAnswers_.empty())
            owner_.sendColorAnswers(false);
        vterm_input_write(owner_.vt_, bytes.data(), size_t(bytes.size()));
    }
    // libvterm 0.1.4 drops these leaders before its fallbacks run.
    void keyboardSequence(char leader, const std::vector<long>& arguments) override
    {
        owner_.keyboardFlags_.apply(leader, arguments);
    }
    void oscEnded(bool belTerminated) override
    {
        if (!owner_.pendingColorAnswers_.empty())
            owner_.sendColorAnswers(belTerminated);
    }
    void fullReset() override
    {
        owner_.keyboardFlags_.reset();
        owner_.changed_ = true;
    }
    void eraseScrollback() override { owner_.eraseScrollback(); }
    void graphicRendition(const std::vector<long>& arguments) override { owner_.applyRendition(arguments); }
    void plainText(QByteArrayView run) override
    {
        if (!owner_.pendingColorAnswers_.empty())
            owner_.sendColorAnswers(false);
        owner_.printPlain(run);
    }
    bool canRepeat() override { return owner_.repeatWidth_ >= 1; }
    void alignmentTest() override { owner_.repeatWidth_ = 0; }
    bool cursorOnScreen() override
    {
        VTermPos pos;
        vterm_state_get_cursorpos(owner_.state_, &pos);
        return pos.row >= 0 && pos.row < owner_.rows_;
    }

private:
    TerminalEmulator& owner_;
};

class TerminalEmulator::Callbacks {
public:
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    // Runs for every character: the usual one (a single codepoint one cell wide, not
    // protected, on the row of the last one while that has no marks or protected cells) is
    // stored here, with no call and few registers.
    static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        TerminalEmulator& t = self(user);
        t.repeatWidth_ = info->width;
        const uint32_t* chars = info->chars;
        const int row = pos.row;
        const int column = pos.col;
        const int columns = t.columns_;
        if (row != t.glyphRowIndex_ || unsigned(column) >= unsigned(columns) || (chars[0] != 0 && chars[1] != 0) ||
            info->width > 1 || info->protected_cell)
            return putGlyphElsewhere(info, pos, user);
        Row* r = t.glyphRow_;
        TerminalCell* cells = r->cells.data();
        storeGlyph(cells[column], t.pen_, char32_t(chars[0]),
                   column + 1 < columns && cells[column + 1].width == 0 ? 2 : 1);
        if (column > 0 && cells[column - 1].width == 2)
            cells[column - 1].width = 1;
        r->plainFrom = std::max(r->plainFrom, column + 1);
        // damageRow() inline: the kept row is on the screen.
        if (row != t.lastDamagedRow_) {
            t.damagedRows_[size_t(row)] = true;
            t.anyRowDamaged_ = true;
            t.lastDamagedRow_ = row;
        }
        t.changed_ = true;
        return 1;
    }
    // A character on another row (which becomes the kept one when it qualifies), or one the
    // short way does not handle.
    [[gnu::noinline]] static int putGlyphElsewhere(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        TerminalEmulator& t = self(user);
        const uint32_t* chars = info->chars;
        const int row = pos.row;
        if (row != t.glyphRowIndex_ && unsigned(row) < unsigned(t.rows_) &&
            unsigned(pos.col) < unsigned(t.columns_) && (chars[0] == 0 || chars[1] == 0) && info->width <= 1 &&
            !info->protected_cell) {
            Row& candidate = t.active_->row(row);
            if (candidate.combining.empty() && candidate.protectedCells.empty()) {
                t.glyphRow_ = &candidate;
                t.glyphRowIndex_ = row;
                return putGlyph(info, pos, user);
            }
        }
        t.putGlyph(chars, info->width, info->protected_cell, row, pos.col);
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos oldpos, int, void* user)
    {
        TerminalEmulator& t = self(user);
        t.changed_ = true;
        t.damageRow(oldpos.row);
        t.damageRow(pos.row);
        return 1;
    }
    static int scrollRect(VTermRect rect, int downward, int rightward, void* user)
    {
        self(user).scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
        return 1;
    }
    static int erase(VTermRect rect, int selective, void* user)
    {
        self(user).eraseRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
        return 1;
    }
    static int setPenAttr(VTermAttr attr, VTermValue* value, void* user)
    {
        TerminalEmulator& t = self(user);
        TerminalCell& pen = t.pen_;
        switch (attr) {
        case VTERM_ATTR_BOLD:
            pen.bold = value->boolean;
            // Normal intensity (SGR 22, or a reset) ends faint as well.
            if (!value->boolean)
                pen.dim = false;
            break;
        case VTERM_ATTR_UNDERLINE:
            pen.underline = TerminalCell::Underline(std::clamp(value->number, 0, 3));
            break;
        case VTERM_ATTR_ITALIC: pen.italic = value->boolean; break;
        case VTERM_ATTR_BLINK: pen.blink = value->boolean; break;
        case VTERM_ATTR_REVERSE: pen.reverse = value->boolean; break;
        case VTERM_ATTR_STRIKE: pen.strike = value->boolean; break;
        // The palette is fixed, so a colour is converted once, when the program picks it.
        case VTERM_ATTR_FOREGROUND: pen.foreground = convertColor(t.state_, value->color, true); break;
        case VTERM_ATTR_BACKGROUND: pen.background = convertColor(t.state_, value->color, false); break;
        default: break;
        }
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        TerminalEmulator& t = self(user);
        t.changed_ = true;
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: t.cursorVisible_ = value->boolean; break;
        case VTERM_PROP_CURSORBLINK: t.cursorBlinking_ = value->boolean; break;
        case VTERM_PROP_CURSORSHAPE:
            t.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                             : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::BarLeft
                                                                                : CursorShape::Block;
            break;
        case VTERM_PROP_REVERSE:
            t.reverseVideo_ = value->boolean;
            t.globalReverse_ = value->boolean;
            t.damageAll();
            break;
        case VTERM_PROP_ALTSCREEN:
            t.forgetGlyphRow();
            t.active_ = value->boolean ? &t.alternate_ : &t.primary_;
            t.damageAll();
            if (bool(value->boolean) != t.altScreen_) {
                t.altScreen_ = value->boolean;
                // Flags belong to the screen a program set them on.
                t.keyboardFlags_.reset();
            }
            break;
        case VTERM_PROP_MOUSE:
            t.mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::Click
                           : value->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
                           : value->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::Move
                                                                    : MouseMode::None;
            break;
        case VTERM_PROP_TITLE: {
            const QString title = QString::fromUtf8(value->string ? value->string : "");
            if (title != t.title_) {
                t.title_ = title;
                if (t.onTitleChanged)
                    t.onTitleChanged();
            }
            break;
        }
        default: break;
        }
        return 1;
    }
    static int bell(void* user)
    {
        TerminalEmulator& t = self(user);
        if (t.onBell)
            t.onBell();
        return 1;
    }
    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        self(user).applyResize(rows, columns, delta->row);
        return 1;
    }
    static int setLineInfo(int row, const VTermLineInfo* newInfo, const VTermLineInfo* oldInfo, void* user)
    {
        TerminalEmulator& t = self(user);
        if (row < 0 || row >= t.rows_)
            return 1;
        // A double-width line shows only its left half; the rest is cleared.
        const bool changed = newInfo->doublewidth != oldInfo->doublewidth ||
                             newInfo->doubleheight != oldInfo->doubleheight;
        if (changed && newInfo->doublewidth)
            t.eraseCells(*t.active_, row, t.columns_ / 2, t.columns_, false);
        t.damageRow(row);
        t.changed_ = true;
        return 1;
    }

    // The one fallbacks struct of this terminal: a second registration would replace it.
    static int csi(const char* leader, const long arguments[], int count, const char* intermediates, char command,
                   void* user)
    {
        if (command != 'u' || !leader || (leader[0] != '>' && leader[0] != '?') || leader[1] != '\0' ||
            (intermediates && intermediates[0]))
            return 0;
        TerminalEmulator& t = self(user);
        if (std::optional<QByteArray> answer =
                t.keyboardFlags_.apply(leader[0], std::span<const long>(arguments, size_t(std::max(count, 0)))))
            t.emitOutput(*answer);
        return 1;
    }
    static int osc(const char* command, size_t length, void* user)
    {
        // libvterm 0.1.4 passes SIZE_MAX for the piece of a string too long to hold whole
        // when a read ends between its ESC and the backslash of its terminator.
        if (length > size_t(std::numeric_limits<qsizetype>::max()))
            return 0;
        const QByteArrayView text(command, qsizetype(length));
        const qsizetype separator = text.indexOf(';');
        const QByteArrayView number = separator < 0 ? text : text.first(separator);
        TerminalEmulator& t = self(user);
        if (number == QByteArrayView("4") || number == QByteArrayView("10") || number == QByteArrayView("11"))
            return t.queueColorAnswers(text) ? 1 : 0;
        if (number != QByteArrayView("777"))
            return 0;
        if (separator >= 0 && t.onOsc777)
            t.onOsc777(text.sliced(separator + 1));
        return 1;
    }

    static void output(const char* bytes, size_t length, void* user)
    {
        self(user).emitOutput(QByteArrayView(bytes, qsizetype(length)));
    }

    static constexpr VTermStateCallbacks stateCallbacks{
        &putGlyph, &moveCursor, &scrollRect, nullptr, &erase, nullptr,
        &setPenAttr, &setTermProp, &bell, &resize, &setLineInfo,
    };
    static constexpr VTermParserCallbacks fallbacks{
        nullptr, nullptr, nullptr, &csi, &osc, nullptr, nullptr,
    };
};

TerminalEmulator::TerminalEmulator(int rows, int columns, qsizetype scrollbackLines)
    : splitterHandler_(std::make_unique<SplitterHandler>(*this))
    , scrollback_(scrollbackLines)
    , rows_(std::max(rows, 1))
    , columns_(std::max(columns, 2))
{
    for (Buffer* buffer : {&primary_, &alternate_}) {
        buffer->ring.resize(size_t(rows_));
        for (Row& row : buffer->ring)
            row.cells.assign(size_t(columns_), TerminalCell{});
    }
    damagedRows_.assign(size_t(rows_), false);
    vt_ = vterm_new_with_allocator(rows_, columns_, &countedAllocator, &libvtermBytes_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_callbacks(state_, &Callbacks::stateCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(state_, &Callbacks::fallbacks, this);
    vterm_state_reset(state_, 1);
    changed_ = false;
    takeDamage();
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(vt_);
}

void TerminalEmulator::emitOutput(QByteArrayView bytes)
{
    if (onOutput && !bytes.isEmpty())
        onOutput(bytes);
}

void TerminalEmulator::write(QByteArrayView bytes)
{
    splitter_.write(bytes, *splitterHandler_);
}

void TerminalEmulator::flushHeldInput()
{
    splitter_.flush(*splitterHandler_);
}

bool TerminalEmulator::takeChanged()
{
    return std::exchange(changed_, false);
}

bool TerminalEmulator::queueColorAnswers(QByteArrayView text)
{
    const QList<QByteArray> parts = text.toByteArray().split(';');
    const int number = parts.first().toInt();
    bool handled = false;
    if (number == 4) {
        // Pairs of an index and "?"; a colour being set is ignored, the palette is fixed.
        for (qsizetype i = 1; i + 1 < parts.size(); i += 2) {
            bool ok = false;
            const int index = parts[i].toInt(&ok);
            if (!ok || index < 0 || index > 255 || parts[i + 1] != "?")
                continue;
            TerminalColor color;
            if (index < 16) {
                color = palette_.base[size_t(index)];
            } else {
                VTermColor indexed;
                vterm_color_indexed(&indexed, uint8_t(index));
                vterm_state_convert_color_to_rgb(state_, &indexed);
                color = TerminalColor::rgb(indexed.rgb.red, indexed.rgb.green, indexed.rgb.blue);
            }
            pendingColorAnswers_.push_back("4;" + QByteArray::number(index) + ';' + xtermColorSpec(color));
            handled = true;
        }
        return handled;
    }
    // OSC 10 and 11; a further "?" asks for the next dynamic colour, as in xterm.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const int which = number + int(i) - 1;
        if (parts[i] != "?" || which > 11)
            continue;
        const TerminalColor color = which == 10 ? palette_.foreground : palette_.background;
        pendingColorAnswers_.push_back(QByteArray::number(which) + ';' + xtermColorSpec(color));
        handled = true;
    }
    return handled;
}

void TerminalEmulator::sendColorAnswers(bool belTerminated)
{
    const std::vector<QByteArray> answers = std::exchange(pendingColorAnswers_, {});
    for (const QByteArray& answer : answers)
        emitOutput("\x1b]" + answer + (belTerminated ? QByteArray("\x07") : QByteArray("\x1b\\")));
}

TerminalEmulator::Damage TerminalEmulator::takeDamage()
{
    Damage damage;
    damage.allRows = std::exchange(damagedAll_, false);
    lastDamagedRow_ = -1;
    if (std::exchange(anyRowDamaged_, false)) {
        for (int row = 0; row < int(damagedRows_.size()); ++row) {
            if (damagedRows_[size_t(row)] && !damage.allRows)
                damage.rows.push_back(row);
            damagedRows_[size_t(row)] = false;
        }
    }
    return damage;
}

void TerminalEmulator::damageRow(int row)
{
    // Called for every glyph: most land on the row damaged last.
    if (row == lastDamagedRow_)
        return;
    if (row >= 0 && row < int(damagedRows_.size())) {
        damagedRows_[size_t(row)] = true;
        anyRowDamaged_ = true;
        lastDamagedRow_ = row;
    }
}

void TerminalEmulator::damageAll()
{
    damagedAll_ = true;
}

bool TerminalEmulator::resize(int rows, int columns)
{
    if (columns < 2 || rows < 1 || (rows == rows_ && columns == columns_))
        return false;
    if (rows <= splitter_.topMarginBound()) {
        // A top margin the new size would leave at or below the bottom goes; the program
        // sets its margins again when it redraws for the new size. DECSTBM homes the cursor,
        // so it is put back. Should a read have cut a sequence in two just now, libvterm
        // drops that sequence: rare, and better than the crash.
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        char reset[32];
        const int length = std::snprintf(reset, sizeof reset, "\x1b[r\x1b[%d;%dH", std::max(pos.row, 0) + 1,
                                         std::max(pos.col, 0) + 1);
        vterm_input_write(vt_, reset, size_t(length));
        splitter_.marginsReset();
    }
    vterm_set_size(vt_, rows, columns);
    changed_ = true;
    return true;
}

// ---- The grid ----

TerminalCell TerminalEmulator::blankCell() const
{
    TerminalCell blank = pen_;
    blank.codepoint = 0;
    blank.width = 1;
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
    std::erase_if(row.combining, [from, to](const Combining& entry) { return entry.first >= from && entry.first < to; });
}

void TerminalEmulator::putGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int column)
{
    // May give the row marks or protected cells.
    forgetGlyphRow();
    const int columns = columns_;
    if (row < 0 || row >= rows_ || column < 0 || column >= columns)
        return;
    Row& r = active_->row(row);
    TerminalCell* cells = r.cells.data();
    const bool hasNext = column + 1 < columns;
    if (chars[0] != 0 && chars[1] != 0) {
        std::u32string marks;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i)
            marks.push_back(char32_t(chars[i]));
        auto at = std::lower_bound(r.combining.begin(), r.combining.end(), column,
                                   [](const Combining& entry, int col) { return entry.first < col; });
        if (at != r.combining.end() && at->first == column)
            at->second = std::move(marks);
        else
            r.combining.emplace(at, column, std::move(marks));
    } else if (!r.combining.empty()) {
        dropCombining(r, column, column + 1);
    }
    const bool wide = width > 1 && hasNext;
    if (wide) {
        cells[column + 1].codepoint = 0;
        cells[column + 1].width = 0;
        if (!r.combining.empty())
            dropCombining(r, column + 1, column + 2);
    }
    storeGlyph(cells[column], pen_, char32_t(chars[0]), hasNext && cells[column + 1].width == 0 ? 2 : 1);
    if (column > 0 && cells[column - 1].width == 2)
        cells[column - 1].width = 1;
    r.plainFrom = std::max(r.plainFrom, column + (wide ? 2 : 1));
    if (protectedCell || !r.protectedCells.empty()) {
        r.protectedCells.resize(size_t(columns), false);
        r.protectedCells[size_t(column)] = protectedCell;
    }
    damageRow(row);
    changed_ = true;
}

void TerminalEmulator::printPlain(QByteArrayView run)
{
    // All but the last character are stored here, and libvterm's cursor is moved past them;
    // the last one goes through libvterm, so it wraps, combines and repeats as usual. The
    // cursor must be clear of the last two columns: a character printed there may have left
    // the wrap pending, which libvterm does not show.
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    const int columns = columns_;
    const int count = int(std::min<qsizetype>(run.size() - 1, columns - 1 - pos.col));
    const bool direct = pos.row >= 0 && pos.row < rows_ && pos.col >= 0 && pos.col <= columns - 3 && count > 0 &&
                        !vterm_state_get_lineinfo(state_, pos.row)->doublewidth;
    Row* r = direct ? &active_->row(pos.row) : nullptr;
    if (!r || !r->combining.empty() || !r->protectedCells.empty()) {
        vterm_input_write(vt_, run.data(), size_t(run.size()));
        return;
    }
    TerminalCell* cells = r->cells.data() + pos.col;
    if (pos.col > 0 && cells[-1].width == 2)
        cells[-1].width = 1;
    // The last character, stored next, sets its left neighbour's width as well.
    for (int k = 0; k < count; ++k)
        storeGlyph(cells[k], pen_, char32_t(static_cast<unsigned char>(run[k])), 1);
    r->plainFrom = std::max(r->plainFrom, pos.col + count);
    damageRow(pos.row);
    changed_ = true;
    // Formatted by hand: snprintf on every run was a noticeable part of parsing a flood.
    char move[16] = {'\x1b', '['};
    char* end = std::to_chars(move + 2, move + sizeof move - 1, count).ptr;
    *end++ = 'C';
    vterm_input_write(vt_, move, size_t(end - move));
    vterm_input_write(vt_, run.data() + count, size_t(run.size() - count));
}

void TerminalEmulator::eraseCells(Buffer& buffer, int row, int from, int to, bool selective)
{
    Row& r = buffer.row(row);
    from = std::max(from, 0);
    to = std::min(to, int(r.cells.size()));
    if (from >= to)
        return;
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
    } else {
        // Past plainFrom the cells are default blanks already.
        const int end = defaultBlank ? std::min(to, std::max(r.plainFrom, from)) : to;
        std::fill(r.cells.begin() + from, r.cells.begin() + end, blank);
    }
    if (!defaultBlank)
        r.plainFrom = std::max(r.plainFrom, to);
    else if ((!anyProtected || !selective) && to >= r.plainFrom)
        r.plainFrom = std::min(r.plainFrom, from);
    if (!r.combining.empty()) {
        std::erase_if(r.combining, [&](const Combining& entry) {
            return entry.first >= from && entry.first < to &&
                   !(selective && anyProtected && r.protectedCells[size_t(entry.first)]);
        });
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
    for (int row = std::max(startRow, 0); row < std::min(endRow, rows_); ++row) {
        eraseCells(*active_, row, startColumn, endColumn, selective);
        damageRow(row);
    }
    changed_ = true;
}

void TerminalEmulator::rotateRows(Buffer& buffer, int startRow, int endRow, int upward)
{
    forgetGlyphRow();
    const int count = endRow - startRow;
    if (count <= 0)
        return;
    const int k = ((upward % count) + count) % count;
    if (k == 0)
        return;
    const int size = int(buffer.ring.size());
    if (startRow == 0 && endRow == size) {
        buffer.top = (buffer.top + k) % size;
        return;
    }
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
    forgetGlyphRow();
    if (count <= 0)
        return;
    // Read before the move: to may be from.
    const int sourceUsed = std::clamp(from.plainFrom - fromColumn, 0, count);
    std::memmove(to.cells.data() + toColumn, from.cells.data() + fromColumn, size_t(count) * sizeof(TerminalCell));
    to.plainFrom = std::max(to.plainFrom, toColumn + sourceUsed);
    if (!from.protectedCells.empty() || !to.protectedCells.empty()) {
        std::vector<bool> source = from.protectedCells;
        source.resize(from.cells.size(), false);
        to.protectedCells.resize(to.cells.size(), false);
        for (int i = 0; i < count; ++i)
            to.protectedCells[size_t(toColumn + i)] = source[size_t(fromColumn + i)];
    }
    if (!from.combining.empty() || !to.combining.empty()) {
        std::vector<Combining> moved;
        for (const Combining& entry : from.combining) {
            if (entry.first >= fromColumn && entry.first < fromColumn + count)
                moved.emplace_back(entry.first - fromColumn + toColumn, entry.second);
        }
        dropCombining(to, toColumn, toColumn + count);
        to.combining.insert(to.combining.end(), moved.begin(), moved.end());
        std::sort(to.combining.begin(), to.combining.end(),
                  [](const Combining& a, const Combining& b) { return a.first < b.first; });
    }
    fixWidths(to, toColumn, toColumn + count);
}

void TerminalEmulator::applyRendition(const std::vector<long>& arguments)
{
    // libvterm has applied what it knows; this adds faint and the underline styles it reads
    // as a single underline. Colour arguments are skipped whole, so a "2" among them is no
    // faint.
    std::optional<bool> dim;
    // The style libvterm cannot tell, when the last underline argument asked for one.
    TerminalCell::Underline ownUnderline = TerminalCell::Underline::None;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count;) {
        const long head = CSI_ARG(arguments[i]);
        size_t next = i + 1;
        while (next < count && CSI_ARG_HAS_MORE(arguments[next - 1]))
            ++next;
        const bool hasSub = next > i + 1;
        const long sub = hasSub ? CSI_ARG(arguments[i + 1]) : long(CSI_ARG_MISSING);
        if (head == long(CSI_ARG_MISSING) || head == 0) {
            dim = false;
            ownUnderline = TerminalCell::Underline::None;
        } else if (head == 2) {
            dim = true;
        } else if (head == 22) {
            dim = false;
        } else if (head == 4 && hasSub && sub == 4) {
            ownUnderline = TerminalCell::Underline::Dotted;
        } else if (head == 4 && hasSub && sub == 5) {
            ownUnderline = TerminalCell::Underline::Dashed;
        } else if (head == 4 || head == 21 || head == 24) {
            ownUnderline = TerminalCell::Underline::None;
        } else if ((head == 38 || head == 48 || head == 58) && !hasSub && next < count) {
            // The semicolon form: 5;index or 2;r;g;b.
            const long kind = CSI_ARG(arguments[next]);
            next += kind == 5 ? 2 : kind == 2 ? 4 : 1;
        }
        i = std::min(next, count);
    }
    if (dim)
        pen_.dim = *dim;
    if (ownUnderline != TerminalCell::Underline::None)
        pen_.underline = ownUnderline;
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
    std::span<const TerminalCell> cells(row.cells);
    // Default cells are trailing blanks, unless the whole screen is reversed.
    if (!globalReverse_)
        cells = cells.first(std::min(cells.size(), size_t(row.plainFrom)));
    scrollback_.push(cells, std::span<const Combining>(row.combining), globalReverse_);
    changed_ = true;
}

void TerminalEmulator::scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward,
                                  int rightward)
{
    changed_ = true;
    // libvterm 0.1.4 can leave its cursor off the screen after a resize (above the top when
    // lines went to the scrollback below it) and then asks for rectangles around it.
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
        if (downward > 0 && startRow == 0 && active_ == &primary_) {
            for (int row = 0; row < downward; ++row)
                pushToScrollback(active_->row(row));
        }
        rotateRows(*active_, startRow, endRow, downward);
        if (downward > 0)
            eraseRect(endRow - downward, endRow, 0, columns_, false);
        else
            eraseRect(startRow, startRow - downward, 0, columns_, false);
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
    forgetGlyphRow();
    // As libvterm restores a line: attributes and colours from the line, a wide character
    // marking the cell after it, which keeps what it was erased to.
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
        t.foreground = c.foreground;
        t.background = c.background;
        if (c.codepoint != 0) {
            for (const auto& [at, marks] : line.combining) {
                if (at == column && !marks.empty()) {
                    row.combining.emplace_back(
                        column, marks.substr(0, std::min<size_t>(marks.size(), VTERM_MAX_CHARS_PER_CELL - 1)));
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
}

void TerminalEmulator::resizeBuffer(Buffer& buffer, int rows, int columns)
{
    std::rotate(buffer.ring.begin(), buffer.ring.begin() + buffer.top, buffer.ring.end());
    buffer.top = 0;
    const int oldRows = int(buffer.ring.size());
    buffer.ring.resize(size_t(rows));
    const TerminalCell blank = blankCell();
    for (int r = 0; r < rows; ++r) {
        Row& row = buffer.ring[size_t(r)];
        const int oldColumns = r >= oldRows ? 0 : int(row.cells.size());
        if (r >= oldRows)
            row.cells.assign(size_t(columns), blank);
        else
            row.cells.resize(size_t(columns), blank);
        row.plainFrom = std::min(row.plainFrom, columns);
        if (!isDefaultCell(blank) && columns > oldColumns)
            row.plainFrom = columns;
        std::erase_if(row.combining, [columns](const Combining& entry) { return entry.first >= columns; });
        if (!row.protectedCells.empty())
            row.protectedCells.resize(size_t(columns), false);
        fixWidths(row, 0, columns);
    }
}

void TerminalEmulator::applyResize(int rows, int columns, int& cursorDelta)
{
    forgetGlyphRow();
    const int oldRows = rows_;
    const bool onMain = active_ == &primary_;
    if (onMain && rows < oldRows) {
        // Fewer rows: the lines above the cursor that no longer fit go to the scrollback,
        // unless the bottom rows that are cut off are empty.
        VTermPos cursor{};
        vterm_state_get_cursorpos(state_, &cursor);
        int row = oldRows - 1;
        for (; row >= rows; --row) {
            if (!isEndOfLine(primary_.row(row).cells) || cursor.row == row)
                break;
        }
        const int firstBlankRow = row + 1;
        if (firstBlankRow > rows) {
            const int upward = firstBlankRow - rows;
            for (int r = 0; r < upward; ++r)
                pushToScrollback(primary_.row(r));
            rotateRows(primary_, 0, oldRows, upward);
            cursorDelta -= upward;
        }
    }
    resizeBuffer(primary_, rows, columns);
    resizeBuffer(alternate_, rows, columns);
    rows_ = rows;
    columns_ = columns;
    damagedRows_.assign(size_t(rows), false);
    lastDamagedRow_ = -1;
    if (onMain && rows > oldRows) {
        // More rows: lines come back from the scrollback above what is shown.
        for (int i = 0; i < rows - oldRows; ++i) {
            std::optional<TerminalLine> line = scrollback_.popNewest();
            if (!line)
                break;
            rotateRows(primary_, 0, rows, -1);
            eraseCells(primary_, 0, 0, columns, false);
            setRowFromLine(primary_.row(0), *line);
            ++cursorDelta;
        }
    }
    damageAll();
    changed_ = true;
}

TerminalLine TerminalEmulator::screenLine(int row) const
{
    const Row& r = active_->row(row);
    TerminalLine line;
    line.cells = r.cells;
    line.combining = r.combining;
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
    return index >= 0 ? scrollback_.line(index) : TerminalLine{};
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
    VTermPos position{};
    vterm_state_get_cursorpos(state_, &position);
    return Cursor{std::clamp(position.row, 0, rows_ - 1), std::clamp(position.col, 0, columns_ - 1), cursorVisible_,
                  cursorBlinking_, cursorShape_};
}

void TerminalEmulator::setScrollbackCapacity(qsizetype lines)
{
    const qsizetype before = scrollback_.size();
    scrollback_.setCapacity(lines);
    if (scrollback_.size() != before)
        changed_ = true;
}

void TerminalEmulator::sendKey(VTermKey key, VTermModifier modifiers)
{
    vterm_keyboard_key(vt_, key, modifiers);
}

void TerminalEmulator::sendCharacter(char32_t character, VTermModifier modifiers)
{
    vterm_keyboard_unichar(vt_, uint32_t(character), modifiers);
}

void TerminalEmulator::paste(QStringView text)
{
    QString body = text.toString();
    body.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Removing one marker can join the text around it into another.
    const QLatin1String endMarker("\x1b[201~");
    while (body.contains(endMarker))
        body.remove(endMarker);
    vterm_keyboard_start_paste(vt_);
    emitOutput(body.toUtf8());
    vterm_keyboard_end_paste(vt_);
}

bool TerminalEmulator::sendWheel(int row, int column, bool up, VTermModifier modifiers)
{
    if (!altScreen_ || mouseMode_ == MouseMode::None)
        return false;
    vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1), modifiers);
    vterm_mouse_button(vt_, up ? 4 : 5, true, modifiers);
    return true;
}

} // namespace zenquil
