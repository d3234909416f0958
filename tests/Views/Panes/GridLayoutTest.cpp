#include "Views/Panes/GridLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;

namespace {

TEST(GridLayoutTest, ShapeFollowsThePaneCount)
{
    struct Case {
        int panes;
        int columns;
        int rows;
        int fillers;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, 1}, {1, 1, 1, 0}, {2, 2, 1, 0}, {3, 2, 2, 1},  {4, 2, 2, 0},  {5, 3, 2, 1},  {6, 3, 2, 0},
        {7, 3, 3, 2}, {8, 3, 3, 1}, {9, 3, 3, 0}, {10, 3, 4, 2}, {11, 3, 4, 1}, {12, 3, 4, 0}, {13, 3, 5, 2},
    };
    for (const Case& c : cases) {
        const GridLayout layout = GridLayout::forPaneCount(c.panes);
        EXPECT_EQ(layout.columns, c.columns) << c.panes;
        EXPECT_EQ(layout.rows, c.rows) << c.panes;
        EXPECT_EQ(layout.paneCount, c.panes);
        EXPECT_EQ(layout.fillerCount(), c.fillers) << c.panes;
    }
}

TEST(GridLayoutTest, RowsShareTheHeightAndNeverCollapse)
{
    struct Case {
        int panes;
        double height;
        double cellHeight;
    };
    const std::vector<Case> cases = {
        {1, 600, 592},                // one pane: all but the padding
        {3, 600, 294},                // (H − 12) / 2
        {7, 600, (600.0 - 16) / 3},   // three rows
        {10, 600, (600.0 - 20) / 4},  // a fourth row shares the height
        {9, 10, 1},                   // lower than gaps and padding
        {1, 0, 1},
        {4, -50, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GridLayout::forPaneCount(c.panes).cellHeight(c.height), c.cellHeight) << c.panes << " " << c.height;
}

TEST(GridLayoutTest, CellsTileTheAreaInsideThePadding)
{
    const QSize area(1000, 600);
    for (int panes = 1; panes <= 12; ++panes) {
        const GridLayout layout = GridLayout::forPaneCount(panes);
        const QList<QRect> frames = layout.cellFrames(area);
        ASSERT_EQ(frames.size(), layout.columns * layout.rows) << panes;
        EXPECT_EQ(frames.first().topLeft(), QPoint(4, 4)) << panes;
        EXPECT_EQ(frames.last().right(), area.width() - 4 - 1) << panes;
        EXPECT_EQ(frames.last().bottom(), area.height() - 4 - 1) << panes;
        for (int i = 0; i < frames.size(); ++i) {
            const int column = i % layout.columns;
            const int row = i / layout.columns;
            if (column > 0) {
                EXPECT_EQ(frames[i].left() - frames[i - 1].right() - 1, 4) << panes << " cell " << i;
            }
            if (row > 0) {
                EXPECT_EQ(frames[i].top() - frames[i - layout.columns].bottom() - 1, 4) << panes << " cell " << i;
            }
            EXPECT_LE(std::abs(frames[i].height() - frames[0].height()), 1) << panes;
            EXPECT_LE(std::abs(frames[i].width() - frames[0].width()), 1) << panes;
        }
    }
}

TEST(GridLayoutTest, NarrowAreasKeepColumnsAtLeastTenWideAndCellsOneHigh)
{
    const QList<QRect> frames = GridLayout::forPaneCount(6).cellFrames(QSize(20, 5));
    for (const QRect& frame : frames) {
        EXPECT_GE(frame.width(), 10);
        EXPECT_EQ(frame.height(), 1);
    }
}

TEST(GridLayoutTest, FocusModeFramesKeepAMarginAndParkOthersOneWidthRight)
{
    struct Case {
        QSize area;
        QRect focused;
    };
    const std::vector<Case> cases = {
        {QSize(1000, 600), QRect(4, 4, 992, 592)},
        {QSize(6, 3), QRect(4, 4, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridLayout::focusedFrame(c.area), c.focused);
        const QRect aside = GridLayout::asideFrame(c.area);
        EXPECT_EQ(aside.size(), c.focused.size());
        EXPECT_EQ(aside.topLeft(), QPoint(c.area.width() + 4, 4));
        EXPECT_FALSE(aside.intersects(QRect(QPoint(0, 0), c.area)));
    }
}

} // namespace
