#include "VTermScreenOracle.h"

#include <vterm.h>

#include <algorithm>

namespace zenquil::testing {

namespace {

constexpr uint32_t kWideRightHalf = 0xffffffffU;

TerminalColor convertColor(const VTermScreen* screen, VTermColor color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16)
        return TerminalColor::base(color.indexed.idx);
    if (VTERM_COLOR_IS_INDEXED(&color))
        vterm_screen_convert_color_to_rgb(screen, &color);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalCell convertCell(const VTermScreen* screen, const VTermScreenCell& in, std::u32string& combining)
{
    TerminalCell out;
    combining.clear();
    if (in.chars[0] == kWideRightHalf) {
        out.width = 0;
    } else {
        out.codepoint = char32_t(in.chars[0]);
        out.width = in.width == 2 ? 2 : 1;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && in.chars[0] && in.chars[i]; ++i)
            combining.push_back(char32_t(in.chars[i]));
    }
    out.bold = in.attrs.bold;
    out.italic = in.attrs.italic;
    out.blink = in.attrs.blink;
    out.reverse = in.attrs.reverse;
    out.strike = in.attrs.strike;
    out.underline = TerminalCell::Underline(std::min<unsigned>(in.attrs.underline, 3));
    out.foreground = convertColor(screen, in.fg, true);
    out.background = convertColor(screen, in.bg, false);
    return out;
}

template <class GetCell>
TerminalLine convertLine(const VTermScreen* screen, int columns, GetCell&& get)
{
    TerminalLine line;
    std::u32string combining;
    VTermScreenCell cell{};
    for (int column = 0; column < columns; ++column) {
        get(column, cell);
        line.cells.push_back(convertCell(screen, cell, combining));
        if (!combining.empty())
            line.combining.emplace_back(column, combining);
    }
    return line;
}

} // namespace

class VTermScreenOracle::Callbacks {
public:
    static VTermScreenOracle& self(void* user) { return *static_cast<VTermScreenOracle*>(user); }

    static int pushLine(int columns, const VTermScreenCell* cells, void* user)
    {
        VTermScreenOracle& t = self(user);
        if (t.capacity_ == 0)
            return 1;
        TerminalLine line = convertLine(t.screen_, columns, [cells](int column, VTermScreenCell& out) {
            out = cells[column];
        });
        line.trim();
        t.scrollback_.push_back(std::move(line));
        while (qsizetype(t.scrollback_.size()) > t.capacity_)
            t.scrollback_.pop_front();
        return 1;
    }
    static int popLine(int columns, VTermScreenCell* cells, void* user)
    {
        VTermScreenOracle& t = self(user);
        if (t.scrollback_.empty())
            return 0;
        const TerminalLine line = std::move(t.scrollback_.back());
        t.scrollback_.pop_back();
        VTermColor defaultForeground;
        VTermColor defaultBackground;
        vterm_state_get_default_colors(t.state_, &defaultForeground, &defaultBackground);
        defaultForeground.type |= VTERM_COLOR_DEFAULT_FG;
        defaultBackground.type |= VTERM_COLOR_DEFAULT_BG;
        auto toVterm = [](const TerminalColor& color, const VTermColor& fallback) {
            if (color.isDefault())
                return fallback;
            VTermColor out;
            if (color.isBase())
                vterm_color_indexed(&out, color.baseIndex());
            else
                vterm_color_rgb(&out, color.red, color.green, color.blue);
            return out;
        };
        for (int column = 0; column < columns; ++column) {
            const TerminalCell c = line.cell(column);
            VTermScreenCell& out = cells[column];
            out = VTermScreenCell{};
            out.chars[0] = uint32_t(c.codepoint);
            int next = 1;
            for (const auto& [at, marks] : line.combining) {
                if (at != column)
                    continue;
                for (char32_t m : marks) {
                    if (next < VTERM_MAX_CHARS_PER_CELL)
                        out.chars[next++] = uint32_t(m);
                }
            }
            out.width = c.width == 2 ? 2 : 1;
            out.attrs.bold = c.bold;
            out.attrs.italic = c.italic;
            out.attrs.blink = c.blink;
            out.attrs.reverse = c.reverse;
            out.attrs.strike = c.strike;
            out.attrs.underline = unsigned(c.underline);
            out.fg = toVterm(c.foreground, defaultForeground);
            out.bg = toVterm(c.background, defaultBackground);
        }
        return 1;
    }

    static constexpr VTermScreenCallbacks screenCallbacks{
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pushLine, &popLine,
    };
};

VTermScreenOracle::VTermScreenOracle(int rows, int columns, qsizetype scrollbackLines)
    : capacity_(scrollbackLines)
    , rows_(rows)
    , columns_(columns)
{
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &Callbacks::screenCallbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_screen_reset(screen_, 1);
}

VTermScreenOracle::~VTermScreenOracle()
{
    vterm_free(vt_);
}

class VTermScreenOracle::Reader final : public TerminalInputSplitter::Handler {
public:
    explicit Reader(VTerm* vt)
        : vt_(vt)
    {
    }
    void passBytes(QByteArrayView bytes) override { vterm_input_write(vt_, bytes.data(), size_t(bytes.size())); }
    void keyboardSequence(char, const std::vector<long>&) override {}
    void fullReset() override {}
    // The default plainText() passes the run on like any other bytes.

private:
    VTerm* vt_;
};

void VTermScreenOracle::write(QByteArrayView bytes)
{
    Reader reader(vt_);
    splitter_.write(bytes, reader);
}

void VTermScreenOracle::flush()
{
    Reader reader(vt_);
    splitter_.flush(reader);
}

void VTermScreenOracle::resize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
}

TerminalLine VTermScreenOracle::line(int row) const
{
    if (row >= 0) {
        if (row >= rows_)
            return {};
        return convertLine(screen_, columns_, [this, row](int column, VTermScreenCell& out) {
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &out);
        });
    }
    const qsizetype index = qsizetype(scrollback_.size()) + row;
    return index >= 0 ? scrollback_[size_t(index)] : TerminalLine{};
}

int VTermScreenOracle::cursorRow() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(state_, &position);
    return position.row;
}

int VTermScreenOracle::cursorColumn() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(state_, &position);
    return position.col;
}

} // namespace zenquil::testing
