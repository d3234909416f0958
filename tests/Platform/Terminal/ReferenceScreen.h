#pragma once

#include "Platform/Terminal/TerminalCell.h"

#include <QByteArrayView>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace zenquil {
class TerminalEmulator;
}

namespace zenquil::testing {

// One cell as a reference terminal shows it, in the terms TerminalCell uses: palette entries
// 0 ... 15 are base colours, 16 ... 255 arrive as xterm's RGB values.
struct ReferenceCell {
    QString text; // the character and its marks; empty for a blank (or space) and a right half
    int width = 1;
    TerminalColor foreground;
    TerminalColor background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    bool concealed = false; // SGR 8
    // False where the reference does not tell (tmux drops the blank cells that end a line).
    bool attributesKnown = true;
};

struct ReferenceScreen {
    int rows = 0;
    int columns = 0;
    int cursorRow = 0;
    int cursorColumn = 0; // a cursor waiting to wrap counts as in the last column
    std::vector<std::vector<ReferenceCell>> cells;

    ReferenceScreen() = default;
    ReferenceScreen(int rows, int columns);
    // Our emulator's screen and cursor, through its public API.
    static ReferenceScreen of(const TerminalEmulator& terminal);
    // The rows' text, one line each, for failure messages.
    std::string text() const;
};

// xterm's colour for a 256-colour palette index: base colours stay indices.
TerminalColor xtermPaletteColor(int index);

// The first cell, cursor or size in which ours differs from the reference, described; empty
// when they agree.
std::string firstDifference(const ReferenceScreen& ours, const ReferenceScreen& reference);

// The C library's width of a code point under C.UTF-8 (-1 for what it cannot print).
int libcWidth(char32_t codepoint);
// The code points of a UTF-8 stream whose libc width is 0 or 2, with that width.
std::vector<std::pair<char32_t, int>> nonSingleWidths(QByteArrayView bytes);

} // namespace zenquil::testing
