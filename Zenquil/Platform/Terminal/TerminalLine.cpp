#include "Platform/Terminal/TerminalLine.h"

#include <algorithm>

namespace zenquil {

namespace {

void appendCodepoint(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

} // namespace

TerminalCell TerminalLine::cell(int column) const
{
    if (column < 0 || column >= size())
        return {};
    return cells[size_t(column)];
}

QString TerminalLine::cellText(int column) const
{
    QString out;
    const TerminalCell c = cell(column);
    if (c.codepoint == 0)
        return out;
    appendCodepoint(out, c.codepoint);
    for (const auto& [at, marks] : combining) {
        if (at == column) {
            for (char32_t m : marks)
                appendCodepoint(out, m);
        }
    }
    return out;
}

QString TerminalLine::text(int from, int to) const
{
    const int end = to < 0 ? size() : std::min(to, size());
    QString out;
    for (int column = std::max(from, 0); column < end; ++column) {
        const TerminalCell& c = cells[size_t(column)];
        if (c.width == 0)
            continue;
        if (c.codepoint == 0)
            out.append(QLatin1Char(' '));
        else
            out.append(cellText(column));
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

void TerminalLine::trim()
{
    size_t keep = cells.size();
    while (keep > 0 && cells[keep - 1].isBlank())
        --keep;
    cells.resize(keep);
    std::erase_if(combining, [keep](const auto& entry) { return size_t(entry.first) >= keep; });
}

} // namespace zenquil
