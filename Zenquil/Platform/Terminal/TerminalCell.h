#pragma once

#include <QtGlobal>

namespace zenquil {

// A cell colour: the terminal's default (the renderer picks its own foreground or
// background), one of the sixteen base colours (the renderer's palette decides how it looks,
// and bold may brighten it), or an RGB value; the 256-colour cube arrives converted to RGB.
struct TerminalColor {
    enum class Kind : quint8 { Default, Rgb, Base };

    Kind kind = Kind::Default;
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    static constexpr TerminalColor rgb(quint8 r, quint8 g, quint8 b) { return {Kind::Rgb, r, g, b}; }
    // The index (0 ... 15) is kept in red, so a stored colour stays four bytes.
    static constexpr TerminalColor base(quint8 index) { return {Kind::Base, index, 0, 0}; }
    constexpr bool isDefault() const { return kind == Kind::Default; }
    constexpr bool isBase() const { return kind == Kind::Base; }
    constexpr quint8 baseIndex() const { return red; }
    bool operator==(const TerminalColor&) const = default;
};

// One character cell of the screen or of a scrollback line.
struct TerminalCell {
    enum class Underline : quint8 { None, Single, Double, Curly, Dotted, Dashed };

    char32_t codepoint = 0; // 0: nothing drawn (blank, or the right half of a wide character)
    // 1 normally, 2 for the left half of a wide character, 0 for its right half.
    quint8 width = 1;
    Underline underline = Underline::None;
    bool bold = false;
    bool dim = false; // faint
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    bool concealed = false; // SGR 8: drawn as a blank, the character kept
    TerminalColor foreground;
    TerminalColor background;
    // Keeps the cell without padding, so runs and blocks of cells compare as bytes.
    quint8 spare[3] = {};

    // Shows nothing: no character and nothing a renderer would paint for an empty cell.
    bool isBlank() const
    {
        return codepoint == 0 && width == 1 && background.isDefault() && !reverse && underline == Underline::None &&
               !strike;
    }
    bool operator==(const TerminalCell&) const = default;
};

} // namespace zenquil
