/*
 * Drives a terminal widget with synthetic mouse events over text fed straight into its session,
 * and checks which text ends up selected and in the primary selection. The fixture turns cell
 * coordinates into pixel positions and builds clicks and drags from single press, move and release
 * events. Screens are sized in cells first, because the expected texts depend on where lines wrap.
 * Rows count from 0 at the top of the live screen, and negative rows lie in the scrollback, with
 * -1 the newest.
 */
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Views/Terminal/PrimarySelection.h"
#include "Views/Terminal/TerminalWidget.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zenquil;

namespace {

constexpr int kSelectionWaitMs = 10000;

// Keeps the primary selection in memory, so the tests neither read nor disturb the one of the
// desktop.
class KeptPrimarySelection : public PrimarySelection {
public:
    void setText(const QString& text) override { text_ = text; }
    QString text() const override { return text_; }

private:
    QString text_;
};

// A widget without a program: the tests feed its output.
class TerminalSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The font is registered before the widget is made, since the pixel positions used below
        // are derived from the widget's cell size.
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        controller = std::make_unique<TerminalController>();
        session = controller->session();
        controller->setPendingShell("/bin/cat");
        session->onProgramInput = [this](QByteArrayView bytes) { sent += bytes.toByteArray(); };
        widget = std::make_unique<TerminalWidget>(controller.get());
        widget->setPrimarySelection(&primary);
    }
    void TearDown() override
    {
        if (controller->session()->isProcessRunning()) {
            controller->session()->terminate();
            EXPECT_TRUE(zenquil::testing::waitForCondition(
                [&] { return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited; },
                kSelectionWaitMs));
        }
        // The widget was given raw pointers to the controller and to primary, so it goes first.
        // Member order alone would not do: primary is declared after widget and would be destroyed
        // before it.
        widget.reset();
        controller.reset();
    }

    void showCells(int rows, int columns)
    {
        const QSizeF cell = widget->cellSize();
        // The extra pixel makes up for the truncation to int. With cells 8.43 wide, 10 columns
        // need 84.3 pixels; int gives 84, and one more leaves room for the tenth column.
        widget->resize(int(columns * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                       int(rows * cell.height()) + 2 * TerminalWidget::kMargin + 1);
        widget->show();
        QCoreApplication::processEvents();
    }
    void feed(const QByteArray& bytes)
    {
        session->feed(bytes);
        QCoreApplication::processEvents();
    }
    // A point inside a cell: its left part, or its right part.
    QPointF inCell(int row, int column, bool rightPart = false) const
    {
        const QSizeF cell = widget->cellSize();
        // A fifth or four fifths into the cell, clearly on one side of its middle, so a test can
        // choose the nearer column boundary: column 2 gives 2.2 or 2.8 cells from the margin.
        return QPointF(TerminalWidget::kMargin + (column + (rightPart ? 0.8 : 0.2)) * cell.width(),
                       TerminalWidget::kMargin + (row + 0.5) * cell.height());
    }
    // Exactly on the line before the given column: boundary 5 lies between columns 4 and 5. The
    // height is the middle of the row, so rounding cannot pick a neighbouring row.
    QPointF boundary(int row, int column) const
    {
        const QSizeF cell = widget->cellSize();
        return QPointF(TerminalWidget::kMargin + column * cell.width(),
                       TerminalWidget::kMargin + (row + 0.5) * cell.height());
    }
    void mouse(QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, widget->mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
    }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void moveTo(QPointF at) { mouse(QEvent::MouseMove, at, Qt::LeftButton); }
    // The button is already up when Qt reports its release, so no button is passed as held.
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    // What Qt sends for a double click: a press and release, then the double click and its release.
    void doubleClick(QPointF at)
    {
        press(at);
        release(at);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        release(at);
    }
    // Qt has no event for a third click. It arrives as an ordinary press soon after a double
    // click, and the widget has to recognise it by time and place.
    void tripleClick(QPointF at)
    {
        doubleClick(at);
        press(at);
        release(at);
    }
    // Looked up by object name, so the name is part of what the widget must keep for these tests.
    QTimer* tripleClickTimer() const { return widget->findChild<QTimer*>(QStringLiteral("tripleClickTimer")); }

    std::unique_ptr<TerminalController> controller;
    TerminalSession* session = nullptr;
    std::unique_ptr<TerminalWidget> widget;
    KeptPrimarySelection primary;
    QByteArray sent;
};

} // namespace

TEST_F(TerminalSelectionTest, CopyJoinsTheRowsOfALineThatWrapped)
{
    struct Case {
        const char* name;
        QByteArray output;
        TerminalWidget::GridPoint from;
        TerminalWidget::GridPoint to;
        QString text;
    };
    // A 4x10 screen with 2 lines of scrollback in use.
    const std::vector<Case> cases{
        {"a soft wrap", "0123456789abc", {0, 0}, {1, 10}, "0123456789abc"},
        {"a line break at the edge", "0123456789\r\nabc", {0, 0}, {1, 10}, "0123456789\nabc"},
        {"wrapped twice, from inside", "0123456789abcdefghijKLM", {0, 5}, {2, 2}, "56789abcdefghijKL"},
        {"a wrap and a break", "0123456789ab\r\ncd", {0, 8}, {2, 10}, "89ab\ncd"},
        {"a space where it wrapped is kept", "012345678 xyz", {0, 0}, {1, 10}, "012345678 xyz"},
        {"a wide character that did not fit", "012345678\xe4\xb8\xad!", {0, 0}, {1, 10}, "012345678\u4e2d!"},
        {"in the scrollback", "0123456789abc\r\n1\r\n2\r\n3\r\n4", {-2, 0}, {-1, 10}, "0123456789abc"},
        {"from the scrollback to the screen", "1\r\n2\r\n3\r\n0123456789abcdefghijxyz\r\nq\r\nr", {-1, 0}, {1, 3},
         "0123456789abcdefghijxyz"},
        {"a line erased after it wrapped", "0123456789abc\x1b[1;5H\x1b[K", {0, 0}, {1, 10}, "0123\nabc"},
    };
    showCells(4, 10);
    session->setScrollbackLines(100);
    for (const Case& c : cases) {
        // Clears the scrollback, then the screen, and homes the cursor, so rows count from 0
        // again. In "in the scrollback" the output fills six rows of a four-row screen, which puts
        // the wrapped line at rows -2 and -1. A wide character that finds one free column wraps
        // and leaves that column blank; the blank is not copied, unlike a printed space.
        feed("\x1b[3J\x1b[2J\x1b[H" + c.output);
        widget->setSelection(c.from, c.to);
        EXPECT_EQ(widget->selectedText(), c.text) << c.name;
        widget->clearSelection();
    }
}

TEST_F(TerminalSelectionTest, ADoubleClickSelectsAWordAPathOrAURL)
{
    struct Case {
        const char* name;
        QByteArray line;
        int column; // the cell clicked, on the first row
        QString word;
    };
    const std::vector<Case> cases{
        {"a word", "hello world", 7, "world"},
        {"a path", "cat /usr/share/doc/x.txt now", 9, "/usr/share/doc/x.txt"},
        {"a home path with a host", "scp me@host:~/src/a-b_c.txt .", 5, "me@host:~/src/a-b_c.txt"},
        {"a URL with a query and a fragment", "see <https://x.org/a?b=1&c=%20+d#top>.", 10,
         "https://x.org/a?b=1&c=%20+d#top"},
        {"brackets end a word", "f(arg)", 3, "arg"},
        {"letters of other scripts", "caf\xc3\xa9 \xd0\xb6\xd1\x83\xd0\xba ok", 6, "\u0436\u0443\u043a"},
        {"a punctuation mark alone", "a, b", 1, ","},
        {"wide letters, on a left half", "\xe4\xb8\xad\xe6\x96\x87 x", 0, "\u4e2d\u6587"},
        {"wide letters, on a right half", "\xe4\xb8\xad\xe6\x96\x87 x", 3, "\u4e2d\u6587"},
        {"a URL across soft wraps", "go https://example.com/a/long/path?q=1 now", 30, "https://example.com/a/long/path?q=1"},
    };
    showCells(4, 16);
    for (const Case& c : cases) {
        feed("\x1b[2J\x1b[H" + c.line);
        // Turns a position in the line into a row and column of the 16-column screen: position 30
        // is row 1, column 14, the middle row of a URL that covers three rows.
        doubleClick(inCell(c.column / 16, c.column % 16));
        EXPECT_EQ(widget->selectedText(), c.word) << c.name;
        EXPECT_EQ(primary.text(), c.word) << c.name << ": the word becomes the primary selection";
        widget->clearSelection();
    }
}

TEST_F(TerminalSelectionTest, ATripleClickSelectsTheWholeLineAcrossItsWraps)
{
    showCells(5, 10);
    feed("first\r\n0123456789abcdefghijKL\r\nlast");
    tripleClick(inCell(2, 1));
    EXPECT_EQ(widget->selectedText(), "0123456789abcdefghijKL");
    EXPECT_EQ(primary.text(), "0123456789abcdefghijKL");
    tripleClick(inCell(0, 7));
    EXPECT_EQ(widget->selectedText(), "first") << "past the text, on the line's row";

    // A drag after a triple click goes on by lines.
    doubleClick(inCell(0, 1));
    // This third press is held down, so the moves that follow extend the selection from the line
    // it began on.
    press(inCell(0, 1));
    moveTo(inCell(3, 2));
    EXPECT_EQ(widget->selectedText(), "first\n0123456789abcdefghijKL");
    moveTo(inCell(4, 2));
    release(inCell(4, 2));
    EXPECT_EQ(widget->selectedText(), "first\n0123456789abcdefghijKL\nlast");

    // Once the double-click interval is over, a press is a press again.
    doubleClick(inCell(4, 1));
    EXPECT_EQ(widget->selectedText(), "last");
    // The interval is awaited through the widget's own timer rather than a fixed sleep, since its
    // length depends on the platform's settings.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !tripleClickTimer()->isActive(); }, kSelectionWaitMs));
    press(inCell(4, 1));
    release(inCell(4, 1));
    EXPECT_FALSE(widget->hasSelection());

    // And a press on another line is no triple click.
    doubleClick(inCell(4, 1));
    press(inCell(0, 1));
    release(inCell(0, 1));
    EXPECT_FALSE(widget->hasSelection());
}

TEST_F(TerminalSelectionTest, ADragAfterADoubleClickGoesOnByWords)
{
    showCells(4, 30);
    feed("one two three four");
    press(inCell(0, 5));
    release(inCell(0, 5));
    // Sent without its release, which doubleClick would add, so the button is still down for the
    // moves. "two" covers columns 4 to 6, column 10 is in "three" and column 1 in "one".
    mouse(QEvent::MouseButtonDblClick, inCell(0, 5), Qt::LeftButton);
    moveTo(inCell(0, 10));
    EXPECT_EQ(widget->selectedText(), "two three");
    moveTo(inCell(0, 1));
    EXPECT_EQ(widget->selectedText(), "one two") << "backwards it keeps the word it started on";
    release(inCell(0, 1));
    EXPECT_EQ(primary.text(), "one two");
}

TEST_F(TerminalSelectionTest, AWideCharacterIsSelectedWholeFromEitherHalf)
{
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        QString text;
    };
    // "a中文b": a in 0, 中 in 1-2, 文 in 3-4, b in 5.
    showCells(3, 20);
    // The literal is split because a hex escape takes in all hex digits after it, and b is one.
    feed("a\xe4\xb8\xad\xe6\x96\x87" "b");
    // Rounding to the nearest boundary is not enough here. A press at 2.8 cells rounds to boundary
    // 3, to the right of the first wide character, yet that character was pressed and must be
    // taken. An end at 1.8 rounds to 2, the middle of the same character, and takes it whole too.
    const std::vector<Case> cases{
        {"a drag right from the right part of a right half", inCell(0, 2, true), boundary(0, 5), "\u4e2d\u6587"},
        {"a drag right from the left part of a right half", inCell(0, 2), boundary(0, 6), "\u4e2d\u6587b"},
        {"a drag left from a left half", inCell(0, 3), boundary(0, 0), "a\u4e2d\u6587"},
        {"a drag left from the right part of a right half", inCell(0, 4, true), boundary(0, 1), "\u4e2d\u6587"},
        {"an end inside a wide character takes it", boundary(0, 0), inCell(0, 1, true), "a\u4e2d"},
        {"narrow cells as before", boundary(0, 0), boundary(0, 1), "a"},
    };
    for (const Case& c : cases) {
        press(c.from);
        moveTo(c.to);
        release(c.to);
        EXPECT_EQ(widget->selectedText(), c.text) << c.name;
        widget->clearSelection();
    }
    widget->setSelection({0, 2}, {0, 4});
    EXPECT_EQ(widget->selectedText(), "\u4e2d\u6587") << "set between the halves, both characters whole";
}

TEST_F(TerminalSelectionTest, SelectionsStayOnTheirTextWhileOutputScrolls)
{
    showCells(4, 10);
    session->setScrollbackLines(100);
    feed("x\r\nhttps://a.org/p\r\ny");
    doubleClick(inCell(1, 3));
    ASSERT_EQ(widget->selectedText(), "https://a.org/p");
    // Five line feeds from the last row scroll five rows, so the URL, wrapped over rows 1 and 2,
    // moves to rows -4 and -3.
    feed("\r\n1\r\n2\r\n3\r\n4\r\n5");
    EXPECT_EQ(widget->selectedText(), "https://a.org/p") << "a word, now in the scrollback";

    feed("\x1b[3J\x1b[2J\x1b[Hfirst\r\n0123456789abc\r\n");
    tripleClick(inCell(1, 1));
    ASSERT_EQ(widget->selectedText(), "0123456789abc");
    feed("1\r\n2\r\n3\r\n");
    EXPECT_EQ(widget->selectedText(), "0123456789abc") << "a line across its wrap, partly scrolled off";

    // A drag under way goes on from the text it started on.
    feed("\x1b[3J\x1b[2J\x1b[Hab\r\ncd\r\nef");
    press(boundary(0, 0));
    moveTo(boundary(0, 2));
    // The second line feed scrolls the screen by one row while the button is down, so the text
    // pressed at row 0 is now at row -1. A start kept as a fixed row would lose "ab".
    feed("\r\n1\r\n2");
    moveTo(boundary(3, 1));
    release(boundary(3, 1));
    EXPECT_EQ(widget->selectedText(), "ab\ncd\nef\n1\n2");
}
