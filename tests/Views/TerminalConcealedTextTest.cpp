/*
 * Feeds a session one plain, one concealed and one concealed, decorated row, grabs the widget as
 * an image and counts the pixels that stray from the expected ground, then checks that a selection
 * still yields the hidden characters. The widget is sized and shown before the feed, and events
 * are processed before the grab, so the picture holds the fed text. At the end the widget goes
 * before the controller it points to, and a program still running is ended and waited for.
 */
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/TerminalWidget.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace zenquil;

namespace {

// Pixels of a cell row that differ from the given colour.
int inkOfConcealedRow(const QImage& image, const TerminalWidget& widget, int row, const QColor& ground)
{
    // Row offsets are cut to whole pixels, the same way the third row is located further down.
    const int top = TerminalWidget::kMargin + int(row * widget.cellSize().height());
    const int bottom = top + int(widget.cellSize().height());
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = TerminalWidget::kMargin; x < image.width() - TerminalWidget::kMargin; ++x)
            ink += image.pixelColor(x, y).rgb() != ground.rgb();
    return ink;
}

} // namespace

TEST(TerminalConcealedText, IsDrawnAsItsBackgroundAndCopiedAsItIs)
{
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    TerminalController controller;
    controller.setPendingShell("/bin/cat");
    auto widget = std::make_unique<TerminalWidget>(&controller);
    const QSizeF cell = widget->cellSize();
    // Room for 20 columns and 4 rows inside the margins. The extra pixel makes up for the fraction
    // int() cuts off: 4 rows of 17.1 give 68.4, cut to 68, and 69 holds them again.
    widget->resize(int(20 * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                   int(4 * cell.height()) + 2 * TerminalWidget::kMargin + 1);
    widget->show();
    QCoreApplication::processEvents();
    // Row 0 plain, row 1 concealed, row 2 concealed underlined and struck on red.
    controller.session()->feed("SECRET\r\n\x1b[8mSECRET\x1b[0m\r\n\x1b[8;4;9;41mSECRET\x1b[m");
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QColor background = TerminalWidget::defaultBackground();
    EXPECT_GT(inkOfConcealedRow(image, *widget, 0, background), 0) << "the plain text is drawn";
    EXPECT_EQ(inkOfConcealedRow(image, *widget, 1, background), 0) << "concealed text draws nothing";

    // The red cells are filled, with nothing on them.
    const QColor red = image.pixelColor(TerminalWidget::kMargin + int(cell.width() / 2),
                                        TerminalWidget::kMargin + int(2.5 * cell.height()));
    // The sample comes from the middle of the row's first cell. Were it the default background,
    // the count below could reach zero on cells that were never filled.
    EXPECT_NE(red.rgb(), background.rgb());
    int marks = 0;
    // Six columns, one for each letter of SECRET; the unfilled cells after them would count as
    // marks.
    for (int column = 0; column < 6; ++column) {
        const int top = TerminalWidget::kMargin + int(2 * cell.height());
        for (int y = top; y < top + int(cell.height()); ++y)
            for (int x = TerminalWidget::kMargin + int(column * cell.width());
                 x < TerminalWidget::kMargin + int((column + 1) * cell.width()); ++x)
                marks += image.pixelColor(x, y).rgb() != red.rgb();
    }
    EXPECT_EQ(marks, 0) << "no glyph, underline or strike on concealed cells";

    widget->setSelection({1, 0}, {1, 6});
    EXPECT_EQ(widget->selectedText(), "SECRET") << "a selection copies the characters, as xterm's does";

    widget.reset();
    if (controller.session()->isProcessRunning()) {
        controller.session()->terminate();
        EXPECT_TRUE(zenquil::testing::waitForCondition(
            [&] { return controller.processState().kind() == TerminalController::ProcessState::Kind::Exited; }, 10000));
    }
}
