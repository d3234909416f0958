/*
 * Checks drawing by reading pixels back, from box-drawing lines painted straight into images and
 * from widgets grabbed while a session runs /bin/cat. The widget tests size the view in whole
 * cells, show it, wait until the session reports the state they need, and only then grab and
 * compare cells with the background, with each other or with palette colours. Grabbing before such
 * a wait could picture an earlier state. The program is ended before the controller goes out of
 * scope.
 */
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalPalette.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/BoxDrawing.h"
#include "Views/Terminal/TerminalWidget.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zenquil;

namespace {

// Inked device pixels along a line through an image: the thickness a drawn line has there.
int inkedAlong(const QImage& image, bool horizontal, int at)
{
    int count = 0;
    // A horizontal scan walks x along row `at`, a vertical one walks y down column `at`. A line's
    // thickness is therefore read by the scan that crosses it, its length by the scan that follows
    // it.
    const int length = horizontal ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QColor pixel = horizontal ? image.pixelColor(i, at) : image.pixelColor(at, i);
        // Everything but pure black counts, faint antialiased pixels too, so the image has to be
        // filled with black first.
        count += pixel.rgb() != QColor(Qt::black).rgb() ? 1 : 0;
    }
    return count;
}

// Ends the widget's program, if it still runs, before the controller goes.
void stopShell(TerminalController& controller)
{
    TerminalSession* session = controller.session();
    // A program that has already ended needs neither the request nor the wait.
    if (!session->isProcessRunning())
        return;
    session->terminate();
    EXPECT_TRUE(zenquil::testing::waitForCondition([&] {
        return controller.processState().kind() == TerminalController::ProcessState::Kind::Exited;
    }, 10000));
}

} // namespace

// Draws the two light lines into separate images of one size and compares their thickness in
// device pixels, where a rounding difference between the axes would show.
TEST(BoxDrawingScale, LightLinesAreAsThickAcrossAsDownAtEveryScale)
{
    // A cell of 8×16 logical pixels, drawn at whole and fractional scales.
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QSizeF cell(8, 16);
        // The sizes come out whole at these scales, for example 10×20 at 1.25 and 12×24 at 1.5, so
        // no partly covered edge pixels blur the counts.
        QImage horizontal(QSize(qCeil(cell.width() * ratio), qCeil(cell.height() * ratio)), QImage::Format_RGB32);
        QImage vertical(horizontal.size(), QImage::Format_RGB32);
        for (QImage* image : {&horizontal, &vertical}) {
            // The painter then works in logical units, while pixelColor() still reads device
            // pixels.
            image->setDevicePixelRatio(ratio);
            image->fill(Qt::black);
        }
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&horizontal);
            ASSERT_TRUE(BoxDrawing::draw(painter, U'─', QRectF(QPointF(0, 0), cell), Qt::white, Qt::black));
        }
        {
            QPainter painter(&vertical);
            ASSERT_TRUE(BoxDrawing::draw(painter, U'│', QRectF(QPointF(0, 0), cell), Qt::white, Qt::black));
        }
        // Scans down the middle column to measure the horizontal line. The length check below
        // relies on this number: on the 8-pixel-wide image a line one pixel thick must give 8 over
        // the three middle rows together. A gap at either end would lower that sum.
        const int down = inkedAlong(horizontal, false, horizontal.width() / 2);
        const int across = inkedAlong(vertical, true, vertical.height() / 2);
        EXPECT_GE(down, 1);
        EXPECT_EQ(down, across) << "a horizontal line's thickness against a vertical one's";
        // Each line runs the whole cell, so lines of neighbouring cells meet.
        EXPECT_EQ(inkedAlong(horizontal, true, horizontal.height() / 2 - 1) +
                      inkedAlong(horizontal, true, horizontal.height() / 2) +
                      inkedAlong(horizontal, true, horizontal.height() / 2 + 1),
                  down * horizontal.width());
    }
}

TEST(TerminalDrawing, AnExitedProgramLeavesNoCursorDrawn)
{
    TerminalController controller;
    controller.setPendingShell("/bin/cat");
    TerminalWidget widget(&controller);
    const QSizeF cell = widget.cellSize();
    widget.resize(int(20 * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                  int(3 * cell.height()) + 2 * TerminalWidget::kMargin + 1);
    widget.show();
    widget.setFocus();
    TerminalSession* session = controller.session();
    // Stops the test here if the program never starts, since the first cursor check needs it
    // running.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return session->isProcessRunning(); }, 10000));

    // Ink in the cursor's cell: the block cursor while the program runs.
    const auto cursorCellInked = [&] {
        const QImage image = widget.grab().toImage();
        const QColor background = TerminalWidget::defaultBackground();
        // Leaves a one-pixel border of the cell out, together with the 2 taken off in the loops: a
        // cell 8 wide is read from its second to its seventh pixel. Nothing has been fed, so the
        // cursor is in the top left cell.
        const int left = TerminalWidget::kMargin + 1;
        const int top = TerminalWidget::kMargin + 1;
        for (int y = top; y < top + int(cell.height()) - 2; ++y)
            for (int x = left; x < left + int(cell.width()) - 2; ++x)
                if (image.pixelColor(x, y).rgb() != background.rgb())
                    return true;
        return false;
    };
    // Shows that the check can see the cursor at all; without this the last expectation would also
    // hold for a cursor that was never drawn.
    EXPECT_TRUE(cursorCellInked());
    session->terminate();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] {
        return controller.processState().kind() == TerminalController::ProcessState::Kind::Exited;
    }, 10000));
    EXPECT_FALSE(cursorCellInked());
}

// Both rows hold the same letters in columns 0 and 2, with marks on the upper row only, so a
// difference between the rows must come from the marks.
TEST(TerminalDrawing, AnOverlayMarkIsDrawnOverItsLetterNotInTheNextCell)
{
    TerminalController controller;
    controller.setPendingShell("/bin/cat");
    TerminalWidget widget(&controller);
    const QSizeF cell = widget.cellSize();
    widget.resize(int(10 * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                  int(3 * cell.height()) + 2 * TerminalWidget::kMargin + 1);
    widget.show();
    // Text fed before the resize reaches the session would be laid out for another width.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return controller.session()->columns() == 10; }));
    // The monospaced face's own overlays: a solidus and a long stroke, then the bare letters.
    controller.session()->feed("a\xcc\xb8 o\xcc\xb6\r\na o\x1b[?25l");
    // The cursor reaches row 1 only once the line break has been handled. The feed also hides the
    // cursor, so its block is not taken for ink.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return controller.session()->screen().cursor().row == 1; }));

    const QColor background = TerminalWidget::defaultBackground();
    const auto cellImage = [&](const QImage& image, int row, int column) {
        return image.copy(TerminalWidget::kMargin + int(column * cell.width()),
                          TerminalWidget::kMargin + int(row * cell.height()), int(cell.width()), int(cell.height()));
    };
    const auto inked = [&](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() != background.rgb())
                    return true;
        return false;
    };
    // Each try grabs anew, until the bare letter on the lower row is seen.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return inked(cellImage(widget.grab().toImage(), 1, 0)); }));
    const QImage image = widget.grab().toImage();
    // Columns 0 and 2 hold the letters, columns 1 and 3 are blank and would show any ink that
    // strays to the right.
    for (const int column : {0, 2}) {
        SCOPED_TRACE(column);
        EXPECT_NE(cellImage(image, 0, column), cellImage(image, 1, column)) << "the mark is drawn in its letter's cell";
        EXPECT_FALSE(inked(cellImage(image, 0, column + 1))) << "nothing of the mark in the next cell";
    }
    stopShell(controller);
}

// Letters go out in one run per colour across all the rows drawn: each must still come out in
// its own cell's colour, also with more colours on screen than runs are looked up without a
// table, and with the same colours in another order on the next row.
TEST(TerminalDrawing, EveryLetterIsDrawnInItsOwnCellsColour)
{
    TerminalController controller;
    controller.setPendingShell("/bin/cat");
    TerminalWidget widget(&controller);
    const QSizeF cell = widget.cellSize();
    constexpr int kColumns = 12;
    // Two columns more than there are letters, so a full row does not wrap, and a third row for
    // the cursor to end on without scrolling the first away.
    widget.resize(int((kColumns + 2) * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                  int(3 * cell.height()) + 2 * TerminalWidget::kMargin + 1);
    widget.show();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return controller.session()->columns() == kColumns + 2; }));
    // Far apart in the 256-colour cube: red, green, blue, yellow, magenta, cyan, orange,
    // violet, lime, pink, azure, white.
    const int indexes[kColumns] = {196, 46, 21, 226, 201, 51, 208, 93, 118, 199, 33, 231};
    // Shifts the order by five on the second row: its column 0 takes index 51, and its column 7
    // wraps round to 196, the first row's starting colour.
    const auto colourAt = [&](int row, int column) { return indexes[(column + row * 5) % kColumns]; };
    QByteArray text = "\x1b[?25l";
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < kColumns; ++column)
            text += "\x1b[38;5;" + QByteArray::number(colourAt(row, column)) + "mM";
        // Resets the colour and moves down. After the second pass the cursor is on row 2, which
        // the wait below looks for.
        text += "\x1b[0m\r\n";
    }
    controller.session()->feed(text);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return controller.session()->screen().cursor().row == 2; }));

    const QColor background = TerminalWidget::defaultBackground();
    // The colour whose blend over the background best explains the cell's most inked pixel.
    const auto drawnIndex = [&](const QImage& image, int row, int column) {
        QColor most = background;
        // Below any real sum, so the first pixel is taken even when it equals the background.
        int mostInk = -1;
        for (int y = 0; y < int(cell.height()); ++y) {
            for (int x = 0; x < int(cell.width()); ++x) {
                const QColor pixel = image.pixelColor(TerminalWidget::kMargin + int(column * cell.width()) + x,
                                                      TerminalWidget::kMargin + int(row * cell.height()) + y);
                const int ink = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                                std::abs(pixel.blue() - background.blue());
                if (ink > mostInk) {
                    mostInk = ink;
                    most = pixel;
                }
            }
        }
        int best = -1;
        double bestResidual = 0;
        for (const int index : indexes) {
            // All of them in the cube: the palette gives them as RGB.
            const TerminalColor rgb = TerminalPalette::indexed(index);
            // The step from the background to the candidate colour; c is the same step to the
            // pixel found.
            const double k[3] = {double(rgb.red) - background.red(), double(rgb.green) - background.green(),
                                 double(rgb.blue) - background.blue()};
            const double c[3] = {double(most.red()) - background.red(), double(most.green()) - background.green(),
                                 double(most.blue()) - background.blue()};
            // The coverage that brings alpha * k closest to c. With a background of (30, 30, 30),
            // red (255, 0, 0) gives k = (225, -30, -30); a half covered pixel has c = (112.5, -15,
            // -15), so alpha is 0.5 and the residual 0. Antialiased strokes thus still match their
            // own colour.
            const double alpha = (c[0] * k[0] + c[1] * k[1] + c[2] * k[2]) / (k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
            double residual = 0;
            for (int i = 0; i < 3; ++i)
                residual += (c[i] - alpha * k[i]) * (c[i] - alpha * k[i]);
            // An alpha of zero or less means the pixel does not lean towards this colour. In a
            // cell without ink no candidate passes, so best stays -1 and matches none of the
            // expected indexes.
            if (alpha > 0 && (best < 0 || residual < bestResidual)) {
                best = index;
                bestResidual = residual;
            }
        }
        return best;
    };
    const QImage image = widget.grab().toImage();
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < kColumns; ++column)
            EXPECT_EQ(drawnIndex(image, row, column), colourAt(row, column)) << "row " << row << ", column " << column;
    }
    stopShell(controller);
}
