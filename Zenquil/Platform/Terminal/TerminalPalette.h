#pragma once

#include "Platform/Terminal/TerminalCell.h"

#include <array>

namespace zenquil {

// The colours a terminal is drawn with: the default foreground and background and the
// sixteen base colours (eight normal, eight bright). The 256-colour cube and RGB colours are
// drawn as the program gave them. The renderer draws with it and the terminal answers colour
// queries from it, so programs learn the colours actually shown.
struct TerminalPalette {
    TerminalColor foreground;
    TerminalColor background;
    std::array<TerminalColor, 16> base{};

    // Made for the application's dark panes: every normal colour but black reads well on
    // the background, bright ones more so.
    static TerminalPalette dark();
    // Colour 0 ... 255 of the 256-colour set, as xterm defines it: below 16 the base colour
    // (an index for the renderer), then the 6x6x6 cube (levels 0, 95, 135, ... 255) and the
    // grey ramp from 8 in steps of 10, as RGB.
    static TerminalColor indexed(int index);

    // The RGB colour a cell's foreground is drawn in: bold text in one of the eight normal
    // base colours shows as its bright variant.
    TerminalColor drawnForeground(TerminalColor color, bool bold) const;
    TerminalColor drawnBackground(TerminalColor color) const;

    bool operator==(const TerminalPalette&) const = default;
};

} // namespace zenquil
