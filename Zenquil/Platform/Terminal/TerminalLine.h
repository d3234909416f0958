#pragma once

#include "Platform/Terminal/TerminalCell.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace zenquil {

// One row of cells. Lines kept in the scrollback drop their trailing blank cells, so a line
// can be shorter than the screen; the missing cells are blank.
struct TerminalLine {
    std::vector<TerminalCell> cells;
    // Combining characters drawn over a cell after its codepoint, by column; rare.
    std::vector<std::pair<int, std::u32string>> combining;
    // The text went on past the row's last column to the next row (a soft wrap), so copying
    // joins the two without a line break.
    bool wrapped = false;

    int size() const { return int(cells.size()); }
    // A blank default cell past the end.
    TerminalCell cell(int column) const;
    // The cell's codepoint and its combining characters; empty for a blank or right-half cell.
    QString cellText(int column) const;
    // The characters of columns [from, to) (to -1: the end), blanks as spaces, trailing
    // spaces removed.
    QString text(int from = 0, int to = -1) const;
    // Removes the trailing blank cells.
    void trim();

    bool operator==(const TerminalLine&) const = default;
};

} // namespace zenquil
