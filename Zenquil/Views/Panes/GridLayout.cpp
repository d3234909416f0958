#include "Views/Panes/GridLayout.h"

#include <algorithm>
#include <cmath>

namespace zenquil {

GridLayout GridLayout::forPaneCount(qsizetype paneCount)
{
    const int n = int(std::clamp<qsizetype>(paneCount, 0, 1 << 20));
    GridLayout layout;
    layout.paneCount = n;
    if (n <= 1) {
        layout.columns = 1;
        layout.rows = 1;
    } else if (n == 2) {
        layout.columns = 2;
        layout.rows = 1;
    } else if (n <= 4) {
        layout.columns = 2;
        layout.rows = 2;
    } else if (n <= 6) {
        layout.columns = 3;
        layout.rows = 2;
    } else {
        layout.columns = 3;
        layout.rows = std::max(3, (n + 2) / 3);
    }
    return layout;
}

int GridLayout::fillerCount() const
{
    return std::max(columns * rows - paneCount, 0);
}

double GridLayout::cellHeight(double areaHeight) const
{
    const double h = (areaHeight - ((rows - 1) * kSpacing + 2 * kPadding)) / rows;
    if (std::isnan(h) || h < 1.0)
        return 1.0;
    return h;
}

namespace {

// Start and length of the i-th of `count` tracks of `length` each, `kSpacing` apart.
std::pair<int, int> track(int index, double length)
{
    const double start = GridLayout::kPadding + index * (length + GridLayout::kSpacing);
    const int first = int(std::lround(start));
    const int last = int(std::lround(start + length));
    return {first, std::max(last - first, 1)};
}

} // namespace

QList<QRect> GridLayout::cellFrames(QSize area) const
{
    const double available = area.width() - 2.0 * kPadding - (columns - 1) * kSpacing;
    const double width = std::max(available / columns, double(kMinimumColumnWidth));
    const double height = cellHeight(area.height());
    QList<QRect> frames;
    frames.reserve(columns * rows);
    for (int row = 0; row < rows; ++row) {
        const auto [y, h] = track(row, height);
        for (int column = 0; column < columns; ++column) {
            const auto [x, w] = track(column, width);
            frames.append(QRect(x, y, w, h));
        }
    }
    return frames;
}

QRect GridLayout::focusedFrame(QSize area)
{
    return QRect(kPadding, kPadding, std::max(area.width() - 2 * kPadding, 1),
                 std::max(area.height() - 2 * kPadding, 1));
}

QRect GridLayout::asideFrame(QSize area)
{
    return focusedFrame(area).translated(area.width(), 0);
}

} // namespace zenquil
