#include "Platform/Terminal/TerminalEmulator.h"

#include <vterm.h>

#include <algorithm>
#include <span>
#include <utility>

namespace zenquil {

namespace {

constexpr uint32_t kWideRightHalf = 0xffffffffU;

TerminalColor convertColor(const VTermScreen* screen, VTermColor color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return {};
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
    line.cells.reserve(size_t(columns));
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

class TerminalEmulator::SplitterHandler final : public TerminalInputSplitter::Handler {
public:
    explicit SplitterHandler(TerminalEmulator& owner)
        : owner_(owner)
    {
    }
    void passBytes(QByteArrayView bytes) override
    {
        vterm_input_write(owner_.vt_, bytes.data(), size_t(bytes.size()));
    }
    // libvterm 0.1.4 drops these leaders before its fallbacks run.
    void keyboardSequence(char leader, const std::vector<long>& arguments) override
    {
        owner_.keyboardFlags_.apply(leader, arguments);
    }
    void fullReset() override
    {
        owner_.keyboardFlags_.reset();
        owner_.changed_ = true;
    }

private:
    TerminalEmulator& owner_;
};

class TerminalEmulator::Callbacks {
public:
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    static int damage(VTermRect, void* user)
    {
        self(user).changed_ = true;
        return 1;
    }
    static int moveRect(VTermRect, VTermRect, void* user)
    {
        self(user).changed_ = true;
        return 1;
    }
    static int moveCursor(VTermPos, VTermPos, int, void* user)
    {
        self(user).changed_ = true;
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
        case VTERM_PROP_REVERSE: t.reverseVideo_ = value->boolean; break;
        case VTERM_PROP_ALTSCREEN:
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
    static int resize(int, int, void*) { return 1; }
    static int pushLine(int columns, const VTermScreenCell* cells, void* user)
    {
        TerminalEmulator& t = self(user);
        t.scrollback_.push(convertLine(t.screen_, columns, [cells](int column, VTermScreenCell& out) {
            out = cells[column];
        }));
        t.changed_ = true;
        return 1;
    }
    static int popLine(int columns, VTermScreenCell* cells, void* user)
    {
        TerminalEmulator& t = self(user);
        std::optional<TerminalLine> line = t.scrollback_.popNewest();
        if (!line)
            return 0;
        VTermColor defaultForeground;
        VTermColor defaultBackground;
        vterm_state_get_default_colors(t.state_, &defaultForeground, &defaultBackground);
        defaultForeground.type |= VTERM_COLOR_DEFAULT_FG;
        defaultBackground.type |= VTERM_COLOR_DEFAULT_BG;
        auto toVterm = [](const TerminalColor& color, const VTermColor& fallback) {
            if (color.isDefault())
                return fallback;
            VTermColor out;
            vterm_color_rgb(&out, color.red, color.green, color.blue);
            return out;
        };
        for (int column = 0; column < columns; ++column) {
            const TerminalCell c = line->cell(column);
            VTermScreenCell& out = cells[column];
            out = VTermScreenCell{};
            out.chars[0] = uint32_t(c.codepoint);
            int next = 1;
            for (const auto& [at, marks] : line->combining) {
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
        const QByteArrayView text(command, qsizetype(length));
        const qsizetype separator = text.indexOf(';');
        const QByteArrayView number = separator < 0 ? text : text.first(separator);
        if (number != QByteArrayView("777"))
            return 0;
        TerminalEmulator& t = self(user);
        if (separator >= 0 && t.onOsc777)
            t.onOsc777(text.sliced(separator + 1));
        return 1;
    }

    static void output(const char* bytes, size_t length, void* user)
    {
        self(user).emitOutput(QByteArrayView(bytes, qsizetype(length)));
    }

    static constexpr VTermScreenCallbacks screenCallbacks{
        &damage, &moveRect, &moveCursor, &setTermProp, &bell, &resize, &pushLine, &popLine,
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
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &Callbacks::screenCallbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_unrecognised_fallbacks(state_, &Callbacks::fallbacks, this);
    vterm_screen_reset(screen_, 1);
    changed_ = false;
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
    vterm_screen_flush_damage(screen_);
}

void TerminalEmulator::flushHeldInput()
{
    splitter_.flush(*splitterHandler_);
    vterm_screen_flush_damage(screen_);
}

bool TerminalEmulator::takeChanged()
{
    return std::exchange(changed_, false);
}

bool TerminalEmulator::resize(int rows, int columns)
{
    if (columns < 2 || rows < 1 || (rows == rows_ && columns == columns_))
        return false;
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    changed_ = true;
    return true;
}

TerminalLine TerminalEmulator::screenLine(int row) const
{
    return convertLine(screen_, columns_, [this, row](int column, VTermScreenCell& out) {
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &out);
    });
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
    VTermScreenCell in{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &in);
    std::u32string combining;
    return convertCell(screen_, in, combining);
}

TerminalEmulator::Cursor TerminalEmulator::cursor() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(state_, &position);
    return Cursor{position.row, position.col, cursorVisible_, cursorBlinking_, cursorShape_};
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
