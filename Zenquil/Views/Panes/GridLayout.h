#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace zenquil {

// The shape of a tab's pane grid for a pane count, and the frames of its cells and of focus
// mode inside an area. Everything keeps a 4-pixel padding and 4-pixel gaps.
struct GridLayout {
    static constexpr int kPadding = 4;
    static constexpr int kSpacing = 4;
    static constexpr int kMinimumColumnWidth = 10;

    int columns = 1;
    int rows = 1;
    int paneCount = 0;

    bool operator==(const GridLayout&) const = default;

    // 1×1 up to one pane, 2×1, 2×2 for three and four, 3×2 for five and six, 3×3 up to nine;
    // beyond, three columns and as many rows as needed, so every pane keeps a visible cell.
    static GridLayout forPaneCount(qsizetype paneCount);

    // Transparent cells that complete the last row.
    int fillerCount() const;
    // A row's height when the rows share `areaHeight`; at least 1.
    double cellHeight(double areaHeight) const;
    // columns × rows frames, row by row from the top left: the panes' cells in order, then the
    // fillers. Edges are rounded so neighbouring cells keep their gap and the last one ends at
    // the padding.
    QList<QRect> cellFrames(QSize area) const;

    // Focus mode: the shown pane, and where every other pane waits, one width to the right.
    static QRect focusedFrame(QSize area);
    static QRect asideFrame(QSize area);
};

} // namespace zenquil
