#include "Platform/Terminal/TerminalPalette.h"

#include <algorithm>

namespace zenquil {

TerminalPalette TerminalPalette::dark()
{
    TerminalPalette p;
    p.foreground = TerminalColor::rgb(0xE5, 0xE5, 0xE7);
    p.background = TerminalColor::rgb(0x1E, 0x1E, 0x1E);
    p.base = {
        TerminalColor::rgb(0x3A, 0x3D, 0x43), // black: still apart from the background
        TerminalColor::rgb(0xF0, 0x5D, 0x5D), // red
        TerminalColor::rgb(0x5F, 0xC8, 0x6E), // green
        TerminalColor::rgb(0xE0, 0xB4, 0x4C), // yellow
        TerminalColor::rgb(0x5C, 0x9D, 0xFF), // blue: directory names must be readable
        TerminalColor::rgb(0xC6, 0x7D, 0xE8), // magenta
        TerminalColor::rgb(0x4E, 0xC9, 0xD6), // cyan
        TerminalColor::rgb(0xCC, 0xCC, 0xCC), // white
        TerminalColor::rgb(0x8A, 0x8E, 0x96), // bright black: grey text
        TerminalColor::rgb(0xFF, 0x85, 0x80), // bright red
        TerminalColor::rgb(0x8A, 0xE8, 0x96), // bright green
        TerminalColor::rgb(0xFF, 0xD8, 0x6E), // bright yellow
        TerminalColor::rgb(0x8C, 0xBC, 0xFF), // bright blue
        TerminalColor::rgb(0xE0, 0xA6, 0xFF), // bright magenta
        TerminalColor::rgb(0x7F, 0xE6, 0xF0), // bright cyan
        TerminalColor::rgb(0xFF, 0xFF, 0xFF), // bright white
    };
    return p;
}

TerminalColor TerminalPalette::indexed(int index)
{
    index = std::clamp(index, 0, 255);
    if (index < 16)
        return TerminalColor::base(quint8(index));
    if (index < 232) {
        static constexpr quint8 kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return TerminalColor::rgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const auto grey = quint8(8 + 10 * (index - 232));
    return TerminalColor::rgb(grey, grey, grey);
}

TerminalColor TerminalPalette::drawnForeground(TerminalColor color, bool bold) const
{
    if (color.isDefault())
        return foreground;
    if (!color.isBase())
        return color;
    const int index = color.baseIndex() & 0x0F;
    return base[size_t(bold && index < 8 ? index + 8 : index)];
}

TerminalColor TerminalPalette::drawnBackground(TerminalColor color) const
{
    if (color.isDefault())
        return background;
    if (!color.isBase())
        return color;
    return base[size_t(color.baseIndex() & 0x0F)];
}

} // namespace zenquil
