/*
 * Brings an emulator's screen into a plain grid of cells and compares it with the grid of a
 * reference, returning the first difference as readable text. ReferenceScreen::of does the copying
 * and evens out details that are not meant to count, such as blanks and underline styles.
 * firstDifference then checks size, cells and cursor in that order, and an empty result means the
 * two agree. The palette and width functions stand apart from that path and give the colours and
 * character widths to expect.
 */
#include "ReferenceScreen.h"

#include "Platform/Terminal/TerminalEmulator.h"

#include <QString>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <map>
#include <sstream>

namespace zenquil::testing {

namespace {

// Written spaces and never-written cells look alike in every reference.
QString normalCellText(QString text) { return text == QLatin1String(" ") ? QString() : text; }

std::string describeReferenceColor(const TerminalColor& color)
{
    switch (color.kind) {
    case TerminalColor::Kind::Default:
        return "default";
    case TerminalColor::Kind::Base:
        return "base " + std::to_string(color.baseIndex());
    case TerminalColor::Kind::Rgb: {
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
        return text;
    }
    }
    // Reached only by a kind outside the three above.
    return "?";
}

// Names only the attributes that are set, for example "'x' w1 fg default bg base 4 bold", which
// keeps a failure message short.
std::string describeReferenceCell(const ReferenceCell& cell)
{
    std::ostringstream out;
    out << "'" << cell.text.toStdString() << "' w" << cell.width << " fg " << describeReferenceColor(cell.foreground) << " bg "
        << describeReferenceColor(cell.background) << (cell.bold ? " bold" : "") << (cell.dim ? " dim" : "")
        << (cell.italic ? " italic" : "") << (cell.underline ? " underline" : "") << (cell.blink ? " blink" : "")
        << (cell.reverse ? " reverse" : "") << (cell.strike ? " strike" : "") << (cell.concealed ? " concealed" : "");
    return out.str();
}

// Leaves out text and width, because firstDifference compares those even when the reference's
// attributes are unknown.
bool sameReferenceAttributes(const ReferenceCell& a, const ReferenceCell& b)
{
    return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold && a.dim == b.dim &&
           a.italic == b.italic && a.underline == b.underline && a.blink == b.blink && a.reverse == b.reverse &&
           a.strike == b.strike && a.concealed == b.concealed;
}

} // namespace

ReferenceScreen::ReferenceScreen(int rows, int columns)
    : rows(rows), columns(columns), cells(size_t(rows), std::vector<ReferenceCell>(size_t(columns)))
{
}

// Copies the visible rows only; the scrollback has no part in the comparison.
ReferenceScreen ReferenceScreen::of(const TerminalEmulator& terminal)
{
    ReferenceScreen screen(terminal.rows(), terminal.columns());
    for (int row = 0; row < screen.rows; ++row) {
        const TerminalLine line = terminal.line(row);
        for (int column = 0; column < screen.columns; ++column) {
            const TerminalCell cell = line.cell(column);
            ReferenceCell& out = screen.cells[size_t(row)][size_t(column)];
            out.text = normalCellText(line.cellText(column));
            out.width = cell.width;
            out.foreground = cell.foreground;
            out.background = cell.background;
            out.bold = cell.bold;
            out.dim = cell.dim;
            out.italic = cell.italic;
            // The different underline styles are reduced to underlined or not.
            out.underline = cell.underline != TerminalCell::Underline::None;
            out.blink = cell.blink;
            // The references keep DECSCNM apart from the cells' own reverse, as the grid does.
            out.reverse = cell.reverse != terminal.isReverseVideo();
            out.strike = cell.strike;
            out.concealed = cell.concealed;
        }
    }
    const TerminalEmulator::Cursor cursor = terminal.cursor();
    screen.cursorRow = cursor.row;
    // A column past the last, such as 80 on an 80-column screen, is brought back to 79.
    screen.cursorColumn = std::min(cursor.column, screen.columns - 1);
    return screen;
}

std::string ReferenceScreen::text() const
{
    std::string out;
    for (const auto& row : cells) {
        QString line;
        for (const ReferenceCell& cell : row) {
            // Cells of width 0 add nothing, so a wide character is not followed by an extra blank
            // that would push the rest of the row out of line.
            if (cell.width == 0)
                continue;
            line += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        }
        out += "|" + line.toStdString() + "|\n";
    }
    return out;
}

// Expects an index from 0 to 255. The first 16 stay base colours and are not turned into RGB, so
// they equal only a cell that also holds a base colour.
TerminalColor xtermPaletteColor(int index)
{
    if (index < 16)
        return TerminalColor::base(quint8(index));
    if (index < 232) {
        static constexpr quint8 kLevels[] = {0, 95, 135, 175, 215, 255};
        // The index less 16 is read as three base-6 digits for red, green and blue. 196 gives 180,
        // so the digits are 5, 0, 0 and the colour is 255, 0, 0.
        const int cube = index - 16;
        return TerminalColor::rgb(kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]);
    }
    // 24 greys in steps of 10, from 8 at index 232 to 238 at 255.
    const auto grey = quint8(8 + 10 * (index - 232));
    return TerminalColor::rgb(grey, grey, grey);
}

std::string firstDifference(const ReferenceScreen& ours, const ReferenceScreen& reference)
{
    // Has to come first, since the loops index both grids by our own size.
    if (ours.rows != reference.rows || ours.columns != reference.columns)
        return "size " + std::to_string(ours.rows) + "x" + std::to_string(ours.columns) + " against " +
               std::to_string(reference.rows) + "x" + std::to_string(reference.columns);
    for (int row = 0; row < ours.rows; ++row) {
        for (int column = 0; column < ours.columns; ++column) {
            const ReferenceCell& a = ours.cells[size_t(row)][size_t(column)];
            const ReferenceCell& b = reference.cells[size_t(row)][size_t(column)];
            // Only the reference can lack attributes; text and width count in every case.
            const bool differs =
                a.text != b.text || a.width != b.width || (b.attributesKnown && !sameReferenceAttributes(a, b));
            if (differs)
                return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": ours " +
                       describeReferenceCell(a) + ", reference " + describeReferenceCell(b) + "\nours:\n" + ours.text() +
                       "reference:\n" + reference.text();
        }
    }
    // Checked last, so a differing cell hides a differing cursor.
    if (ours.cursorRow != reference.cursorRow || ours.cursorColumn != reference.cursorColumn)
        return "cursor at " + std::to_string(ours.cursorRow) + "," + std::to_string(ours.cursorColumn) +
               ", reference at " + std::to_string(reference.cursorRow) + "," +
               std::to_string(reference.cursorColumn) + "\n" + ours.text();
    return {};
}

int libcWidth(char32_t codepoint)
{
    // The thread's own locale, so the process's stays as the test main set it.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(wchar_t(codepoint));
    // Put back before returning, so the caller's thread keeps the locale it had. The result may be
    // -1, which is what wcwidth gives for a character it cannot print.
    uselocale(previous);
    return width;
}

// Lists each character of width 0 or 2 once, in code point order, as the map sorts them and drops
// repeats. Width 1 and the -1 of unprintable characters are left out, so "a中中" gives the single
// pair of 中 and 2.
std::vector<std::pair<char32_t, int>> nonSingleWidths(QByteArrayView bytes)
{
    std::map<char32_t, int> widths;
    for (char32_t codepoint : QString::fromUtf8(bytes).toUcs4()) {
        // Everything below U+00A0 is ASCII or a control character and never needs the lookup.
        if (codepoint < 0xa0 || widths.contains(codepoint))
            continue;
        const int width = libcWidth(codepoint);
        if (width == 0 || width == 2)
            widths.emplace(codepoint, width);
    }
    return {widths.begin(), widths.end()};
}

} // namespace zenquil::testing
