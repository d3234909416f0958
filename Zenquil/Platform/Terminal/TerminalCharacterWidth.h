#pragma once

namespace zenquil {

// The number of cells a code point takes when printed, one width per code point as glibc's
// wcwidth counts them, on Unicode 15 data (utf8proc's, turned into a table at build time):
// - 0 for what joins the cell before: non-spacing and enclosing marks, format characters
//   such as the zero-width joiner and the variation selectors, Hangul medial vowels and final
//   consonants; and for C0 and C1 controls, which the parser executes and never prints;
// - 2 for East Asian Wide and Fullwidth characters, emoji of every Unicode version among them;
// - 1 for everything else, including private-use, unassigned and noncharacter code points
//   (xterm.js prints them in one cell, and the program's text stays on the screen), which
//   glibc does not print at all, and anything past U+10FFFF.
// Called for every character the terminal prints, so it is a few loads: Latin-1 and the
// controls need no table at all.
struct TerminalCharacterWidth {
    static int of(char32_t codepoint)
    {
        if (codepoint < 0x300)
            return codepoint >= 0xa0 || codepoint - 0x20u < 0x5fu ? 1 : 0;
        if (codepoint >= 0x110000)
            return 1;
        const unsigned packed = blocks_[blockOf_[codepoint >> 8]][(codepoint & 0xff) >> 2];
        return int((packed >> ((codepoint & 3) * 2)) & 3);
    }

private:
    // The block of 256 code points each belongs to, and the distinct blocks, two bits a code
    // point (the lowest bits first).
    static const unsigned char blockOf_[0x1100];
    static const unsigned char blocks_[][64];
};

} // namespace zenquil
