/*
 * Tests the terminal widget from its input and output ends: keys, mouse, wheel and clipboard on
 * one side, repaints and pixels on the other. Output is fed straight into the session, whose
 * scheduler decides when a widget paints; key bytes, replies and pastes are caught in a byte
 * array. Pixels are read in two ways: a grab renders the widget anew, while a picture of the
 * window shows what was really painted, and comparing both finds cells left out of a partial
 * repaint. Tests with several panes share one scheduler and end their programs themselves.
 */
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalOutputScheduler.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Views/Fonts.h"
#include "Views/Terminal/PrimarySelection.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "support/PaintCounter.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRawFont>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zenquil;

namespace {

// Upper limit for a wait, generous so that a slow machine does not fail a test. It also serves as
// the echo hold in the two-pane test.
constexpr int kWaitMs = 10000;

class TerminalWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TracingService::shared().setTestCaptureEnabled(true);
        // Tracing and invariant reports belong to the whole process, so both are emptied here and
        // captured for this test alone.
        TracingService::shared().setRecordedEventsForTesting({});
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
        controller = std::make_unique<TerminalController>();
        session = controller->session();
        // Showing a widget starts its program; a silent one unless a test picks another.
        controller->setPendingShell("/bin/cat");
        session->onProgramInput = [this](QByteArrayView bytes) { sent += bytes.toByteArray(); };
        widget = std::make_unique<TerminalWidget>(controller.get());
    }
    void TearDown() override
    {
        if (controller && controller->session()->isProcessRunning()) {
            controller->session()->terminate();
            // The exit is awaited while the widget and controller still exist, so both can take
            // part in the end of the program.
            EXPECT_TRUE(zenquil::testing::waitForCondition([&] { return controller->processState().kind() ==
                                                     TerminalController::ProcessState::Kind::Exited; },
                                        kWaitMs));
        }
        // The widget works on the controller it was given by raw pointer, so it is destroyed
        // first.
        widget.reset();
        controller.reset();
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        InvariantReporter::shared().setTestCaptureEnabled(false);
    }

    // A widget of the given size in cells, shown.
    void showCells(int rows, int columns)
    {
        const QSizeF cell = widget->cellSize();
        // One pixel more than the truncated size, so the last column and row fit even when the
        // cell size has a fraction.
        widget->resize(int(columns * cell.width()) + 2 * TerminalWidget::kMargin + 1,
                       int(rows * cell.height()) + 2 * TerminalWidget::kMargin + 1);
        widget->show();
        QCoreApplication::processEvents();
    }
    // Reads the live screen whatever the widget is scrolled to. Used for polling and for failure
    // messages.
    QString screenText() const
    {
        QStringList lines;
        for (int row = 0; row < session->rows(); ++row)
            lines.append(session->screen().line(row).text());
        return lines.join('\n');
    }
    QPointF boundary(int row, int column) const
    {
        const QSizeF cell = widget->cellSize();
        return QPointF(TerminalWidget::kMargin + column * cell.width(),
                       TerminalWidget::kMargin + (row + 0.5) * cell.height());
    }
    void mouse(QEvent::Type type, QPointF position, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
    }
    void middleClick(QPointF position)
    {
        mouse(QEvent::MouseButtonPress, position, Qt::MiddleButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, position, Qt::NoButton, Qt::MiddleButton);
    }
    // With the same point twice this is a click: press, a move over no distance, release.
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void wheel(int angle)
    {
        // The wheel turns over the first row, at column boundary 1. The place matters when the
        // program has asked for mouse reports, which carry it.
        const QPointF at = boundary(0, 1);
        // The angle is in eighths of a degree, as Qt has it: 120 is one notch of an ordinary
        // wheel, and positive values turn away from the user. The pixel delta is left empty, so
        // the angle has to be used.
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget.get(), &event);
    }
    QList<SpanAttributes> recorded(const QString& name) const
    {
        QList<SpanAttributes> out;
        for (const auto& e : TracingService::shared().recordedEventsForTesting())
            if (e.name == name)
                out.append(e.attributes);
        return out;
    }

    std::unique_ptr<TerminalController> controller;
    TerminalSession* session = nullptr;
    std::unique_ptr<TerminalWidget> widget;
    QByteArray sent;
};

// Whether any pixel of the top cell row, right of the first cell (where the cursor starts),
// differs from the terminal's background.
bool firstRowHasInk(TerminalWidget& widget)
{
    // Grabbing renders the widget at once, without waiting for a scheduled frame, so this tells
    // what the screen holds and not whether the window was repainted.
    const QImage image = widget.grab().toImage();
    const QColor background = TerminalWidget::defaultBackground();
    const int top = TerminalWidget::kMargin;
    const int bottom = top + int(widget.cellSize().height());
    for (int y = top; y < bottom && y < image.height(); ++y)
        for (int x = TerminalWidget::kMargin + int(widget.cellSize().width()) + 1; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb())
                return true;
    return false;
}

// A PRIMARY selection the test can read back on any platform.
class RecordedSelection : public PrimarySelection {
public:
    void setText(const QString& value) override
    {
        text_ = value;
        ++sets;
    }
    QString text() const override { return text_; }
    // Counts the calls, because setting the same text again would not show in the text itself.
    int sets = 0;

private:
    QString text_;
};

// The pixels of a run of cells on the first row, from the grab.
struct CellPixels {
    QImage image;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool inked(int x, int y) const
    {
        return image.pixelColor(left + x, top + y).rgb() != TerminalWidget::defaultBackground().rgb();
    }
    // Inked pixels per pixel row, from the top of the cells.
    std::vector<int> rowInk() const
    {
        std::vector<int> counts(size_t(height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                counts[size_t(y)] += inked(x, y) ? 1 : 0;
        return counts;
    }
    // The lightest pixel, from 0 to 255. Glyph edges are blended with the background, so the
    // maximum stands for the text colour better than an average would.
    int brightest() const
    {
        int best = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                best = std::max(best, image.pixelColor(left + x, top + y).lightness());
        return best;
    }
};

// Keeps to pixels that belong wholly to the cells asked for. With no margin, cells 8.4 wide, first
// column 4 and count 3, the left edge is the ceiling of 33.6, so 34, and the width 25 - 1 = 24.
// The last pixel is 57, short of the cells' end at 58.8.
CellPixels cellsOf(TerminalWidget& widget, int firstColumn, int count)
{
    const QSizeF cell = widget.cellSize();
    CellPixels pixels;
    pixels.image = widget.grab().toImage();
    pixels.left = int(std::ceil(TerminalWidget::kMargin + firstColumn * cell.width()));
    pixels.top = TerminalWidget::kMargin;
    pixels.width = int(std::floor(count * cell.width())) - 1;
    pixels.height = int(cell.height());
    return pixels;
}

} // namespace

TEST_F(TerminalWidgetTest, StartsTheProgramAtItsSizeAndPaintsWhatItPrints)
{
    controller->setPendingShell("/bin/sh");
    // The first argument is the program's own name. stty prints rows before columns, and the sleep
    // keeps the program running while its output is looked at. All this is set before the widget
    // is shown, since showing starts the program.
    controller->setPendingCommandArgs(QStringList{"/bin/sh", "-c", "stty size; printf 'HELLO'; sleep 5"});
    showCells(6, 30);
    EXPECT_FALSE(firstRowHasInk(*widget)) << "nothing printed yet";
    // HELLO is printed after the size, so once it is there the first line is complete.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return screenText().contains("HELLO"); }, kWaitMs)) << screenText().toStdString();
    // The program saw the widget's size from the start.
    EXPECT_EQ(session->screen().line(0).text(), "6 30");
    EXPECT_TRUE(firstRowHasInk(*widget));
}

using zenquil::testing::PaintCounter;

// Feeds the same letter twice: first as plain output, then just after a key was sent. In both
// cases a frame has just been painted, so plain output has to wait for the next one, while the
// echo must be painted before feed returns.
TEST_F(TerminalWidgetTest, TheEchoOfAKeyIsDrawnAtOnceOtherOutputWithTheNextFrame)
{
    struct Case {
        const char* name;
        bool afterKey;
        int paintsInTheCall;
    };
    const std::vector<Case> cases{{"output", false, 0}, {"echo of a key", true, 1}};
    showCells(5, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    PaintCounter counter(widget.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A change that opens a frame, drawn at once.
        session->feed("x");
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return counter.paints > 0; }, kWaitMs));
        if (c.afterKey)
            session->sendCharacter(U'k');
        // The event loop does not run between this count and the one after the feed, so a
        // difference can come from nothing but the feed itself.
        const int before = counter.paints;
        session->feed("k");
        EXPECT_EQ(counter.paints - before, c.paintsInTheCall);
        EXPECT_FALSE(session->isEcho()) << "only the change it came with is the echo";
        // Back to zero, so the wait at the top of the next round sees a new paint and not this
        // one.
        counter.paints = 0;
    }
}

namespace {

// Gathers the regions a widget is asked to paint.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Regions are added up, because one change may be painted in several events. The event
            // is passed on afterwards, so the widget still paints.
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// The window's pixels under a widget, from its backing store: what was drawn, not a fresh
// rendering.
QImage shownPixels(QWidget& window, QWidget& widget)
{
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    // The widget's place within the window; for a widget that is the window itself this is (0, 0).
    const QPoint at = widget.mapTo(&window, QPoint());
    // Both sides of a comparison are brought to the same format without alpha, so a difference
    // means a different colour.
    return shown.copy(QRect(at, widget.size())).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(TerminalWidgetTest, AChangeOfAFewCellsRepaintsThoseCellsAndTheCursorsNotTheRow)
{
    // Columns are half open. A typed "g" fills column 6 and moves the cursor to 7, so 6 to 8 must
    // be painted. Erasing writes a blank at 5 and leaves the cursor there, and the old cursor at 6
    // has to go. In the last case a wide character at 2 and 3 is broken by an "x" at 3, which
    // changes column 2 too, while the cursor goes from 6 to 4.
    struct Case {
        const char* name;
        const char* output;
        // The columns that must be repainted; at most one more on either side may be.
        int firstColumn;
        int endColumn;
    };
    // Before each case the first line holds "abcdef", the cursor after it (column 6).
    const std::vector<Case> cases{
        {"a letter typed", "g", 6, 8},
        {"its erasure", "\b \b", 5, 7},
        {"the cursor moved left", "\x1b[3D", 3, 7},
        {"a wide character", "\xe4\xb8\xad", 6, 9},
        {"a wide character overwritten by half", "\x1b[4D\xe4\xb8\xad\x1b[Dx", 2, 7},
    };
    showCells(4, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    widget->activateWindow();
    widget->setFocus();
    // The start of the program and the arrival of focus may each cause a repaint, so both are over
    // before anything is measured.
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] { return session->isProcessRunning() && widget->hasFocus(); }, kWaitMs));
    TerminalOutputScheduler& frames = session->outputScheduler();
    const QSizeF cell = widget->cellSize();
    const int cellWidth = qCeil(cell.width());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->feed("\x1b[2J\x1b[Habcdef");
        // The setup text has to be painted before the regions are gathered, or its repaint of the
        // whole screen would be counted with the case's own.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !frames.hasWaitingFrames(); }, kWaitMs));
        QCoreApplication::processEvents();
        PaintRegions regions(widget.get());
        session->feed(c.output);
        ASSERT_TRUE(zenquil::testing::waitForCondition(
            [&] { return regions.paints > 0 && !frames.hasWaitingFrames(); }, kWaitMs));
        const QRect painted = regions.painted.boundingRect();
        // Rounded outwards on both sides, so the pixels that a cell shares with its neighbour
        // count as part of what must be painted.
        const int left = qFloor(TerminalWidget::kMargin + c.firstColumn * cell.width());
        const int right = qCeil(TerminalWidget::kMargin + c.endColumn * cell.width());
        EXPECT_LE(painted.left(), left);
        // QRect's right edge is its last pixel, one less than the end of the area, hence the added
        // 1 here and below.
        EXPECT_GE(painted.right() + 1, right);
        EXPECT_GE(painted.left(), left - cellWidth);
        EXPECT_LE(painted.right() + 1, right + cellWidth + 1);
        EXPECT_LE(painted.bottom(), qCeil(TerminalWidget::kMargin + cell.height()) + 1) << "the first row only";
        // What the window shows is what a whole repaint draws: no cell was left out.
        const QImage shown = shownPixels(*widget, *widget);
        EXPECT_TRUE(shown == widget->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(TerminalWidgetTest, TextBeingComposedFollowsTheCursorAndLeavesNothingWhereItWas)
{
    showCells(4, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    widget->activateWindow();
    widget->setFocus();
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] { return session->isProcessRunning() && widget->hasFocus(); }, kWaitMs));
    TerminalOutputScheduler& frames = session->outputScheduler();
    session->feed("abc");
    // Text still being composed, with nothing committed. It is drawn at the cursor but is in no
    // cell of the screen, so repainting the changed cells does not by itself remove it.
    QInputMethodEvent composing(QStringLiteral("xyz"), {});
    QApplication::sendEvent(widget.get(), &composing);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !frames.hasWaitingFrames(); }, kWaitMs));
    QCoreApplication::processEvents();
    // Output moves the cursor, and what is composed with it, a row down.
    session->feed("\r\nd");
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !frames.hasWaitingFrames(); }, kWaitMs));
    QCoreApplication::processEvents();
    // The cursor went from column 3 of the first row to column 1 of the second. Composed text left
    // on the first row would be in the window but not in the fresh rendering.
    const QImage shown = shownPixels(*widget, *widget);
    EXPECT_TRUE(shown == widget->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

namespace {

// Names the paint events of widgets in the order they come.
class PaintOrder : public QObject {
public:
    void watch(QWidget* widget, const QString& name)
    {
        names_.insert(widget, name);
        widget->installEventFilter(this);
    }
    QStringList order;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            order << names_.value(watched);
        return false;
    }

private:
    QHash<QObject*, QString> names_;
};

} // namespace

// Two panes share a scheduler. A key goes to one, and output arrives in the other before the echo
// is back. The list of paints must show the echo first, then the other pane, then the work put off
// until after the echo.
TEST(TerminalWidgetEcho, AKeysEchoIsDrawnBeforeAnotherPanesOutputAndWhatTheKeySetsOffFollows)
{
    // Declared before the controllers, so it outlives the sessions that are given its address.
    TerminalOutputScheduler shared;
    // However slow the machine, the other pane waits for the echo here.
    shared.setEchoHold(std::chrono::milliseconds(kWaitMs));
    TerminalController typedController;
    TerminalController otherController;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    TerminalWidget* widgets[2] = {};
    TerminalController* controllers[2] = {&typedController, &otherController};
    for (int i = 0; i < 2; ++i) {
        controllers[i]->setPendingShell("/bin/cat");
        // Set before the window is shown, so the first frame of each pane already goes through the
        // shared scheduler.
        controllers[i]->session()->setOutputScheduler(&shared);
        widgets[i] = new TerminalWidget(controllers[i], &window);
        row->addWidget(widgets[i]);
    }
    window.resize(800, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TerminalSession* typed = typedController.session();
    TerminalSession* other = otherController.session();
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] { return typed->isProcessRunning() && other->isProcessRunning(); }, kWaitMs));
    QCoreApplication::processEvents();
    // Each pane drew a frame as it started; output that comes less than a frame after one waits
    // for the pane's next frame, echo or not, and the key's work does not wait for that. Here
    // the other pane's output comes when its frame is due, so it is drawn as the echo's wait ends.
    ASSERT_TRUE(zenquil::testing::waitForCondition(
        [&] { return !widgets[0]->isInFrameInterval() && !widgets[1]->isInFrameInterval(); }, kWaitMs));

    PaintOrder paints;
    paints.watch(widgets[0], "typed");
    paints.watch(widgets[1], "other");
    // Sending the key starts the wait for its echo, and the callback is tied to that wait. Both
    // come before the other pane's output, which therefore finds the hold in place.
    typed->sendCharacter(U'k');
    typed->afterEcho([&] { paints.order << "after the echo"; });
    // Output in another pane while the echo is on its way.
    other->feed("busy");
    // The echo comes from the real terminal device behind cat, so it needs turns of the event loop
    // to arrive.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return paints.order.contains("after the echo"); }, kWaitMs));
    // What is drawn after the key's work (a late frame on a stalled machine) is not in question.
    const QStringList upToTheKeysWork = paints.order.mid(0, paints.order.indexOf("after the echo") + 1);
    EXPECT_EQ(upToTheKeysWork.join(", ").toStdString(), "typed, other, after the echo")
        << "all paints: " << paints.order.join(", ").toStdString();
    EXPECT_EQ(typed->screen().line(0).text(), "k");
    EXPECT_EQ(other->screen().line(0).text(), "busy");
    // A hold that outlasted its echo would keep delaying the other panes' output.
    EXPECT_FALSE(shared.holdsForEcho());

    for (TerminalController* controller : controllers) {
        controller->session()->terminate();
        EXPECT_TRUE(zenquil::testing::waitForCondition(
            [&] { return controller->processState().kind() == TerminalController::ProcessState::Kind::Exited; },
            kWaitMs));
    }
}

namespace {

// Charges each paint of the widgets it watches a set cost on the scheduler's clock, which
// otherwise runs as time does.
class CostlyPaints : public QObject {
public:
    explicit CostlyPaints(std::chrono::nanoseconds cost)
        : cost_(cost)
    {
    }
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    // The function keeps a pointer to this object, so the scheduler may read its clock only while
    // the object lives. Real time and the charged time are added: after ten paints at 6 ms the
    // clock is 60 ms ahead.
    TerminalOutputScheduler::Clock clock()
    {
        return [this] { return std::chrono::steady_clock::now() + charged_; };
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Charged as the paint event arrives, before the widget handles it, so a scheduler
            // that reads the clock before and after a paint sees the cost in between.
            charged_ += cost_;
        }
        return false;
    }

private:
    std::chrono::nanoseconds cost_;
    std::chrono::nanoseconds charged_{};
};

// For tests that make their own controllers and have no fixture to end the programs for them.
void endProgram(TerminalController& controller)
{
    controller.session()->terminate();
    EXPECT_TRUE(zenquil::testing::waitForCondition(
        [&] { return controller.processState().kind() == TerminalController::ProcessState::Kind::Exited; }, kWaitMs));
}

} // namespace

// Four panes take 120 lines each, 480 changes in all, while each paint seems to cost 6 ms. Fewer
// than 240 paints may happen, and yet the last frame of each pane must show its full final screen.
TEST(TerminalWidgetFrames, CostlyFramesAreFoldedAndTheLastFrameShowsTheWholeScreen)
{
    TerminalOutputScheduler shared;
    CostlyPaints costs(std::chrono::milliseconds(6));
    shared.setClock(costs.clock());
    QWidget window;
    auto* grid = new QHBoxLayout(&window);
    std::vector<std::unique_ptr<TerminalController>> controllers;
    std::vector<TerminalWidget*> widgets;
    for (int i = 0; i < 4; ++i) {
        controllers.push_back(std::make_unique<TerminalController>());
        controllers.back()->setPendingShell("/bin/cat");
        controllers.back()->session()->setOutputScheduler(&shared);
        widgets.push_back(new TerminalWidget(controllers.back().get(), &window));
        costs.watch(widgets.back());
        grid->addWidget(widgets.back());
    }
    window.resize(1000, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first frames are done before the count starts, so they are not taken for frames of the
    // output below.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !shared.hasWaitingFrames(); }, kWaitMs));

    // Lines of wide characters, Hangul and emoji, fed as a pty delivers them, the loop running
    // now and then.
    int changes = 0;
    const int before = costs.paints;
    for (int line = 0; line < 120; ++line) {
        for (size_t i = 0; i < controllers.size(); ++i) {
            // The line number and pane number make each line unique, and the tail of 0 to 6
            // letters moves the line's end. Wide characters put two-column cells into each
            // repaint.
            controllers[i]->session()->feed(QString("%1 %2 中文字符 한국어 텍스트 😀🎉 %3\r\n")
                                                .arg(line)
                                                .arg(i)
                                                .arg(QString(line % 7, QChar('x')))
                                                .toUtf8());
            ++changes;
        }
        // Runs the loop on every sixth line, 20 times in all, so frames fall between changes as
        // well as after the last.
        if (line % 6 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !shared.hasWaitingFrames(); }, kWaitMs));
    EXPECT_LT(costs.paints - before, changes / 2) << "costly frames were not folded";
    for (size_t i = 0; i < widgets.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "pane " << i);
        const TerminalSession& pane = *controllers[i]->session();
        QString shownText;
        for (int row = 0; row < pane.rows(); ++row)
            shownText += pane.screen().line(row).text() + '\n';
        EXPECT_TRUE(shownText.contains(QString("\n119 %1 ").arg(i))) << shownText.toStdString();
        const QImage fresh = widgets[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shownPixels(window, *widgets[i]) == fresh) << "the pane shows other than its screen";
    }
    for (const auto& controller : controllers)
        endProgram(*controller);
}

// Deletes a widget while the scheduler still has a frame for it. The waiting frame must go with
// the widget, and the other pane must go on being drawn.
TEST(TerminalWidgetFrames, AWidgetThatGoesWithItsFrameWaitingLeavesNothingBehind)
{
    TerminalOutputScheduler shared;
    // The high cost makes drawing take up so much of the clock's time that a frame is still
    // waiting after the two feeds.
    CostlyPaints costs(std::chrono::milliseconds(20));
    shared.setClock(costs.clock());
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    TerminalController goingController;
    TerminalController stayingController;
    for (TerminalController* controller : {&goingController, &stayingController}) {
        controller->setPendingShell("/bin/cat");
        controller->session()->setOutputScheduler(&shared);
    }
    auto* going = new TerminalWidget(&goingController, &window);
    auto* staying = new TerminalWidget(&stayingController, &window);
    costs.watch(going);
    costs.watch(staying);
    row->addWidget(going);
    row->addWidget(staying);
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !shared.hasWaitingFrames(); }, kWaitMs));
    // Right after a frame: the next waits for the pane's interval, or for the drawing's share.
    goingController.session()->feed("first\r\n");
    goingController.session()->feed("second\r\n");
    ASSERT_TRUE(shared.hasWaitingFrames());
    delete going;
    // Checked with no turn of the event loop since the deletion, so the frame was withdrawn by the
    // deletion and did not simply run out.
    EXPECT_FALSE(shared.hasWaitingFrames());
    stayingController.session()->feed("still drawn");
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !shared.hasWaitingFrames(); }, kWaitMs));
    const QImage fresh = staying->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shownPixels(window, *staying) == fresh);
    // The session belongs to the controller, not to the widget, so the program of the deleted
    // widget is still there to be ended.
    endProgram(goingController);
    endProgram(stayingController);
}

TEST_F(TerminalWidgetTest, AttributesAndColoursReachThePixels)
{
    showCells(4, 20);
    // A red background on the first cell, then reverse video on the second (default colours swapped).
    session->feed("\x1b[41m \x1b[0m\x1b[7m \x1b[0m");
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QSizeF cell = widget->cellSize();
    const auto centre = [&](int column) {
        return image.pixelColor(QPoint(int(TerminalWidget::kMargin + (column + 0.5) * cell.width()),
                                       int(TerminalWidget::kMargin + 0.5 * cell.height())));
    };
    const TerminalColor red = TerminalWidget::terminalPalette().base[1];
    EXPECT_EQ(centre(0).rgb(), QColor(red.red, red.green, red.blue).rgb()) << "the palette's red";
    // Guards the comparison above: it would also hold if entry 1 of the palette were no red at
    // all.
    EXPECT_GT(red.red, 2 * red.green);
    EXPECT_EQ(centre(1).rgb(), TerminalWidget::defaultForeground().rgb());
    EXPECT_EQ(centre(5).rgb(), TerminalWidget::defaultBackground().rgb());
}

// Compares the widget's own way of drawing a row with a plain reference: one drawText call per
// cell with the widget's fonts and colours. No pixel of the first row may differ, so drawing in
// runs must not shift or clip a glyph.
TEST_F(TerminalWidgetTest, EveryCellsTextIsDrawnAsQtDrawsItInTheCellsPlace)
{
    struct Case {
        const char* name;
        const char* output;
    };
    const std::vector<Case> cases{
        {"runs of one style and colour", "\x1b[38;2;200;220;90mabcdefghij|~{}@#\x1b[38;2;90;160;250mklmnop"},
        {"bold, italic and both", "ab\x1b[1mcd\x1b[22;3mef\x1b[1mgh\x1b[0mij\x1b[1;38;2;250;120;40mkl"},
        {"wide characters and marks among plain ones",
         "a\xe4\xb8\xad" "b" "e\xcc\x81" "c\xe2\x86\x92\xc2\xb1" "d\xc3\xb6\xc3\xa9\xc3\x9f"},
        {"a character the font may lack, then plain text", "x\xe2\x98\x83y\xf0\x9f\x98\x80z\xf0\x9d\x94\xb8w"},
        {"backgrounds between glyphs", "a\x1b[48;2;40;80;120mb\x1b[49mc\x1b[7md\x1b[27me"},
        {"ink past the cell, over default and coloured cells", "\xe2\x97\x86 \xe2\x97\x86\x1b[44m \x1b[m[\xe2\x97\x86]"},
    };
    showCells(3, 30);
    const QSizeF size = widget->cellSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text on the first row, the cursor out of the way on the last.
        session->feed("\x1b[2J\x1b[H");
        session->feed(c.output);
        session->feed("\x1b[3;30H");
        QCoreApplication::processEvents();
        const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // Every cell's background, then each cell's text on its own with Qt's text drawing, in
        // the widget's fonts and colours.
        QImage expected(drawn.size(), QImage::Format_RGB32);
        expected.fill(TerminalWidget::defaultBackground());
        {
            QPainter painter(&expected);
            const TerminalPalette palette = TerminalWidget::terminalPalette();
            const TerminalLine line = session->screen().line(0);
            const qreal ascent = QFontMetricsF(Fonts::monospaced(TerminalWidget::kFontPixelSize)).ascent();
            // All backgrounds come before any text. Some glyphs reach past their cell, and filling
            // the next cell's background afterwards would cut that part off.
            for (int pass = 0; pass < 2; ++pass)
            for (int column = 0; column < session->columns(); ++column) {
                const TerminalCell cell = line.cell(column);
                // Width 0 marks the right half of a wide character. The left half draws both
                // columns, so this one is left out.
                if (cell.width == 0)
                    continue;
                const QRectF box(TerminalWidget::kMargin + column * size.width(), TerminalWidget::kMargin,
                                 (cell.width == 2 ? 2 : 1) * size.width(), size.height());
                // Bold affects the foreground colour before reverse video swaps the two. In the
                // other order, bold would brighten what was the background.
                TerminalColor fg = palette.drawnForeground(cell.foreground, cell.bold);
                TerminalColor bg = palette.drawnBackground(cell.background);
                if (cell.reverse)
                    std::swap(fg, bg);
                if (pass == 0) {
                    painter.fillRect(box, QColor(bg.red, bg.green, bg.blue));
                    continue;
                }
                const QString text = line.cellText(column);
                if (text.isEmpty() || text == " ")
                    continue;
                QFont font = Fonts::monospaced(TerminalWidget::kFontPixelSize);
                font.setBold(cell.bold);
                font.setItalic(cell.italic);
                painter.setFont(font);
                painter.setPen(QColor(fg.red, fg.green, fg.blue));
                // drawText takes the baseline. The ascent of the regular font is used for bold and
                // italic too, so all styles stand on the same line.
                painter.drawText(QPointF(box.left(), TerminalWidget::kMargin + ascent), text);
            }
        }
        int differing = 0;
        QPoint first(-1, -1);
        const int rowBottom = TerminalWidget::kMargin + int(size.height());
        for (int y = 0; y < rowBottom; ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) != expected.pixel(x, y)) {
                    // Remembers the first difference, so the failure message can name the pixel
                    // and the cell it falls in.
                    if (differing++ == 0)
                        first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y() << ", cell "
                                << int((first.x() - TerminalWidget::kMargin) / size.width());
        // Two equal but empty pictures would pass the comparison, so there must be something on
        // the row.
        EXPECT_TRUE(firstRowHasInk(*widget));
    }
}

// WCAG contrast ratio of two colours.
double contrast(const TerminalColor& a, const TerminalColor& b)
{
    auto luminance = [](const TerminalColor& c) {
        // Undoes the sRGB encoding of one channel: linear near black, a power curve above. The
        // weighted sum below needs linear light.
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TerminalPalette, BaseColoursAreReadableOnThePaneBackground)
{
    const TerminalPalette palette = TerminalWidget::terminalPalette();
    EXPECT_EQ(palette.background, TerminalColor::rgb(quint8(TerminalWidget::defaultBackground().red()),
                                                     quint8(TerminalWidget::defaultBackground().green()),
                                                     quint8(TerminalWidget::defaultBackground().blue())));
    // Entries 1 to 7 are the normal colours and 9 to 15 their bright forms. Black, entry 0, is
    // left out because it cannot contrast with a dark background; it merely has to differ from it.
    // 4.5 is the WCAG minimum for normal text.
    for (int i = 1; i < 8; ++i) {
        EXPECT_GE(contrast(palette.base[size_t(i)], palette.background), 4.5) << "normal colour " << i;
        EXPECT_GE(contrast(palette.base[size_t(i + 8)], palette.background),
                  contrast(palette.base[size_t(i)], palette.background))
            << "bright colour " << i + 8 << " reads at least as well";
    }
    EXPECT_GE(contrast(palette.base[8], palette.background), 4.5) << "bright black is grey text";
    EXPECT_NE(palette.base[0], palette.background) << "black stays apart from the background";
}

// Bold turns entries 0 to 7 into 8 to 15, whether chosen by the short codes or by index. The
// default colour, direct colours, entries that are bright already and backgrounds stay as they
// are.
TEST_F(TerminalWidgetTest, BoldBrightensOnlyTheEightBaseColours)
{
    showCells(4, 20);
    const TerminalPalette palette = TerminalWidget::terminalPalette();
    // Reverse video paints each cell's foreground over the whole cell.
    struct Case {
        const char* name;
        QByteArray sgr;
        QColor expected;
    };
    auto q = [](const TerminalColor& c) { return QColor(c.red, c.green, c.blue); };
    const std::vector<Case> cases{
        {"blue", "34", q(palette.base[4])},
        {"bold blue is bright blue", "1;34", q(palette.base[12])},
        {"bold red is bright red", "1;31", q(palette.base[9])},
        {"bright blue stays bright when bold", "1;94", q(palette.base[12])},
        {"base index of the 256 set", "1;38;5;4", q(palette.base[12])},
        {"bold default foreground is unchanged", "1", q(palette.foreground)},
        {"truecolour is unchanged", "1;38;2;10;20;30", QColor(10, 20, 30)},
        {"background colours are never brightened", "1;44;27", q(palette.base[4])},
    };
    // Each case prints one blank, so case i stands in column i and can be sampled there. The
    // leading 0 in each sequence clears what the case before it set.
    QByteArray stream;
    for (const Case& c : cases)
        stream += "\x1b[0;7;" + c.sgr + "m \x1b[0m";
    // Entry 21 lies in the colour cube, beyond the eight that bold can brighten. It lands in the
    // column after the last case.
    stream += "\x1b[0;7;1;38;5;21mX\x1b[0m";
    session->feed(stream);
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QSizeF cell = widget->cellSize();
    const auto centre = [&](int column) {
        // Sampled near the top of the cell, above the "X", so the cell's fill is read and not the
        // letter.
        return image.pixelColor(QPoint(int(TerminalWidget::kMargin + (column + 0.5) * cell.width()),
                                       int(TerminalWidget::kMargin + 0.1 * cell.height())));
    };
    for (size_t i = 0; i < cases.size() - 1; ++i)
        EXPECT_EQ(centre(int(i)).rgb(), cases[i].expected.rgb()) << cases[i].name;
    // The last case is a plain background cell (reverse turned off again with 27).
    EXPECT_EQ(centre(int(cases.size() - 1)).rgb(), cases.back().expected.rgb()) << cases.back().name;
    // A colour of the cube is drawn as the program's colour, bold or not.
    const TerminalColor cube = session->screen().cell(0, int(cases.size())).foreground;
    // The cell already holds the colour as RGB, so it can be compared with the pixel without
    // looking it up.
    ASSERT_EQ(cube.kind, TerminalColor::Kind::Rgb);
    EXPECT_EQ(centre(int(cases.size())).rgb(), QColor(cube.red, cube.green, cube.blue).rgb());
}

TEST_F(TerminalWidgetTest, ColourQueriesAnswerWithTheColoursDrawn)
{
    showCells(4, 20);
    const QColor bg = TerminalWidget::defaultBackground();
    const QColor fg = TerminalWidget::defaultForeground();
    // Replies give 16 bits per channel. Multiplying by 257 repeats the byte: 30 becomes 7710,
    // which is 1e1e in hex. Small values are padded, so 5 gives 0505.
    auto spec = [](const QColor& c) {
        return QByteArray("rgb:") + QByteArray::number(c.red() * 257, 16).rightJustified(4, '0') + '/' +
               QByteArray::number(c.green() * 257, 16).rightJustified(4, '0') + '/' +
               QByteArray::number(c.blue() * 257, 16).rightJustified(4, '0');
    };
    sent.clear();
    // Asks for the background, the foreground and palette entry 4. The first and last queries end
    // with BEL, the second with ESC and a backslash, and each reply must end the way its query
    // did.
    session->feed("\x1b]11;?\x07\x1b]10;?\x1b\\\x1b]4;4;?\x07");
    const TerminalColor blue = TerminalWidget::terminalPalette().base[4];
    EXPECT_EQ(sent, "\x1b]11;" + spec(bg) + "\x07\x1b]10;" + spec(fg) + "\x1b\\\x1b]4;4;" +
                        spec(QColor(blue.red, blue.green, blue.blue)) + "\x07");
    // And the background answered is what an empty cell shows.
    const QImage image = widget->grab().toImage();
    // Near the right edge at half height, where nothing was printed.
    EXPECT_EQ(image.pixelColor(image.width() - TerminalWidget::kMargin - 2, image.height() / 2).rgb(), bg.rgb());
}

// A selection lives as long as the text under it. Cases rewrite, clear, hide or move the selected
// row, and then leave it alone, pass over it, redraw the same text or scroll it off. A dropped
// selection must be reported once, a kept one not at all.
TEST_F(TerminalWidgetTest, SelectionIsDroppedWhenTheTextUnderItChanges)
{
    QSignalSpy selectionReports(controller.get(), &TerminalController::hasSelectionChanged);
    struct Case {
        const char* name;
        int row; // the selected row, columns 0 ... 5
        QByteArray output;
        bool kept;
        QString text; // what stays selected, when kept
    };
    const std::vector<Case> cases{
        {"line cleared", 0, "\x1b[1;1H\x1b[2K", false, {}},
        {"line overwritten", 1, "\x1b[2;1Hother!", false, {}},
        {"screen cleared", 1, "\x1b[2J", false, {}},
        {"alternate screen shown", 0, "\x1b[?1049h", false, {}},
        {"scrolled inside a region", 2, "\x1b[2;4r\x1b[4;1H\n\x1b[r", false, {}},
        {"another line changes", 0, "\x1b[3;1Hnew text", true, "line0"},
        {"the cursor passes over it", 1, "\x1b[2;3H\x1b[4;1H", true, "line1"},
        {"the same text drawn again", 1, "\x1b[2;1Hline1", true, "line1"},
        {"scrolled into the scrollback: it goes with its text", 0, "\x1b[4;1H\n\n", true, "line0"},
    };
    showCells(4, 20);
    for (const Case& c : cases) {
        // Brings back the normal screen, the full scroll region and four known lines, since some
        // cases leave the alternate screen on or the cursor elsewhere.
        session->feed("\x1b[?1049l\x1b[r\x1b[2J\x1b[Hline0\r\nline1\r\nline2\r\nline3");
        QCoreApplication::processEvents();
        drag(boundary(c.row, 0), boundary(c.row, 5));
        ASSERT_TRUE(widget->hasSelection()) << c.name;
        // The drag has just reported that a selection exists. That report is dropped, so the count
        // below is about the output alone.
        selectionReports.clear();
        session->feed(c.output);
        QCoreApplication::processEvents();
        EXPECT_EQ(widget->hasSelection(), c.kept) << c.name;
        EXPECT_EQ(controller->hasSelection(), c.kept) << c.name;
        EXPECT_EQ(selectionReports.size(), c.kept ? 0 : 1) << c.name;
        if (c.kept) {
            EXPECT_EQ(widget->selectedText(), c.text) << c.name;
        }
        widget->clearSelection();
    }
}

// Six lines on four rows leave "a" and "b" in the scrollback, with "a" at row -2. Two more lines
// move it to -4. After four more, eight lines have scrolled off and five are kept, "d" to "h", so
// "a" is gone and the selection with it.
TEST_F(TerminalWidgetTest, SelectionInTheScrollbackGoesWhenItsLinesAreDroppedOrTheSizeChanges)
{
    showCells(4, 20);
    session->setScrollbackLines(5);
    session->feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    QCoreApplication::processEvents();
    ASSERT_EQ(session->screen().scrollbackSize(), 2);
    widget->setSelection({-2, 0}, {-2, 1});
    ASSERT_EQ(widget->selectedText(), "a");
    session->feed("\r\ng\r\nh");
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->selectedText(), "a") << "still in the scrollback, further back";
    session->feed("\r\ni\r\nj\r\nk\r\nl");
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget->hasSelection()) << "the line left the scrollback";

    widget->setSelection({1, 0}, {1, 1});
    ASSERT_TRUE(widget->hasSelection());
    // Resizing may wrap lines differently, so row and column numbers from before no longer name
    // the same text.
    showCells(6, 24);
    EXPECT_FALSE(widget->hasSelection()) << "a new size lays the lines out anew";
}

// The one test here where typed text goes through a real program and back. The terminal device
// echoes the keys on row 0, and cat repeats the line on row 1 once Return has completed it.
TEST_F(TerminalWidgetTest, KeysReachTheProgram)
{
    controller->setPendingShell("/bin/cat");
    showCells(6, 40);
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return session->isProcessRunning(); }, kWaitMs));
    widget->setFocus();
    QTest::keyClicks(widget.get(), "echo hi");
    QTest::keyClick(widget.get(), Qt::Key_Return);
    // The terminal echoes the line, then cat prints it back.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return session->screen().line(1).text() == "echo hi"; }, kWaitMs))
        << screenText().toStdString();
    EXPECT_EQ(session->screen().line(0).text(), "echo hi");
}

// Each case puts a window shortcut on the very key it presses. Printable keys must go to the
// program even so, while Ctrl+Shift combinations and function keys go to the shortcut and send
// nothing.
TEST_F(TerminalWidgetTest, TypedCharactersAreTheProgramsAndShortcutsKeepTheKeysWithCtrl)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toShortcut;
        QByteArray toProgram;
    };
    const std::vector<Case> cases{
        {"a letter", Qt::Key_A, Qt::NoModifier, false, "a"},
        {"a symbol with Shift", Qt::Key_Exclam, Qt::ShiftModifier, false, "!"},
        {"a digit", Qt::Key_1, Qt::NoModifier, false, "1"},
        {"a space", Qt::Key_Space, Qt::NoModifier, false, " "},
        {"Ctrl+Shift with a letter", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, true, ""},
        {"a function key", Qt::Key_F5, Qt::NoModifier, true, ""},
    };
    showCells(4, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    widget->activateWindow();
    widget->setFocus();
    // Qt matches shortcuts against the focus and the active window, so without focus the cases
    // would say nothing about who wins.
    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return widget->hasFocus(); }, kWaitMs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A shortcut of the window on the very key.
        QShortcut shortcut(QKeySequence(c.modifiers | c.key), widget.get());
        int activated = 0;
        QObject::connect(&shortcut, &QShortcut::activated, [&] { ++activated; });
        int userInputs = 0;
        session->onUserInput = [&] { ++userInputs; };
        sent.clear();
        QTest::keyClick(widget.get(), c.key, c.modifiers);
        EXPECT_EQ(activated, c.toShortcut ? 1 : 0);
        EXPECT_EQ(sent, c.toProgram);
        // Taken by the shortcut or not, the key was the user's, once.
        EXPECT_EQ(userInputs, 1);
    }
}

namespace {

// Counts the key releases a widget gets.
class ReleaseCounter : public QObject {
public:
    explicit ReleaseCounter(QWidget* widget) { widget->installEventFilter(this); }
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++releases;
        return false;
    }
};

} // namespace

// Qt hands a key event that a widget does not accept on to its parent. Counting at the window
// therefore shows which releases the terminal kept: those of typed keys stay, that of Alt goes on.
TEST(TerminalWidgetKeys, TheReleaseOfATypedKeyStopsAtTheTerminalAModifiersGoesOn)
{
    TerminalController controller;
    controller.setPendingShell("/bin/cat");
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* terminal = new TerminalWidget(&controller, &window);
    row->addWidget(terminal);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(
        zenquil::testing::waitForCondition([&] { return controller.session()->isProcessRunning(); }, kWaitMs));
    terminal->setFocus();
    // The filter sits on the window and not on the terminal, so releases that the terminal takes
    // are not counted.
    ReleaseCounter around(&window);
    struct Case {
        const char* name;
        Qt::Key key;
        int releasesAround;
    };
    const std::vector<Case> cases{{"a letter", Qt::Key_A, 0}, {"Return", Qt::Key_Return, 0}, {"Alt", Qt::Key_Alt, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        around.releases = 0;
        QTest::keyRelease(terminal, c.key);
        EXPECT_EQ(around.releases, c.releasesAround);
    }
    endProgram(controller);
}

// Sends key presses with hand-made text straight to the widget, so no shortcut check comes first.
// Ctrl with a letter is worked out from the key: D is 0x44, and its low five bits give 0x04 though
// the text is empty. Alt puts ESC in front. For arrows the modifier number is 1 plus 4 for Ctrl,
// hence "1;5C".
TEST_F(TerminalWidgetTest, KeyEncodings)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"plain letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        // Under Ctrl the text is a control character already; the key code decides.
        {"ctrl letter", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"ctrl letter with wrong text", Qt::Key_D, Qt::ControlModifier, "", "\x04"},
        {"alt letter", Qt::Key_B, Qt::AltModifier, "b", "\x1b" "b"},
        {"non-ascii text", Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("é"), "\xc3\xa9"},
        {"return", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\x08", "\x7f"},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {"back tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
        {"arrow", Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {"ctrl arrow", Qt::Key_Right, Qt::ControlModifier, "", "\x1b[1;5C"},
        {"function key", Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
        {"modifier alone", Qt::Key_Shift, Qt::ShiftModifier, "", ""},
    };
    showCells(4, 40);
    int userInputs = 0;
    session->onUserInput = [&] { ++userInputs; };
    for (const Case& c : cases) {
        sent.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(widget.get(), &event);
        EXPECT_EQ(sent, c.bytes) << c.name;
    }
    // The lone Shift is the one case that sends nothing, and it must not count as activity of the
    // user either.
    EXPECT_EQ(userInputs, int(cases.size()) - 1) << "every key but a lone modifier counts as input";
}

// One key can reach the widget several times: as one or more shortcut checks and then as a press,
// all with the same time stamp. The stamp tells one key from the next, so three deliveries stamped
// 10 count once, while checks stamped 30 and 31 count twice.
TEST_F(TerminalWidgetTest, EachKeyCountsAsUserInputOnceWhileShown)
{
    struct Case {
        const char* name;
        bool shown;
        // What reaches the widget, with each key's time stamp.
        std::vector<std::pair<QEvent::Type, quint64>> deliveries;
        int expected;
    };
    const std::vector<Case> cases = {
        {"shortcut checks then press", true,
         {{QEvent::ShortcutOverride, 10}, {QEvent::ShortcutOverride, 10}, {QEvent::KeyPress, 10}}, 1},
        {"taken by a shortcut", true, {{QEvent::ShortcutOverride, 20}}, 1},
        {"two keys taken by shortcuts", true, {{QEvent::ShortcutOverride, 30}, {QEvent::ShortcutOverride, 31}}, 2},
        {"two presses", true, {{QEvent::KeyPress, 40}, {QEvent::KeyPress, 41}}, 2},
        {"hidden widget", false, {{QEvent::ShortcutOverride, 50}, {QEvent::KeyPress, 50}}, 0},
    };
    int userInputs = 0;
    session->onUserInput = [&] { ++userInputs; };
    for (const Case& c : cases) {
        if (c.shown)
            showCells(4, 40);
        else
            widget->hide();
        userInputs = 0;
        for (const auto& [type, timestamp] : c.deliveries) {
            QKeyEvent event(type, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "T");
            // A key event made by hand has time stamp 0 unless one is set, so all the keys here
            // would otherwise look like the same one.
            event.setTimestamp(timestamp);
            QApplication::sendEvent(widget.get(), &event);
        }
        EXPECT_EQ(userInputs, c.expected) << c.name;
    }
}

// Return looks the same with and without Shift until the program turns on extended key reports.
// Then the key is sent as code 13 with a modifier number: 1 + 1 for Shift gives 2, and 1 + 1 + 4
// with Ctrl gives 6. Popping the flags brings the plain carriage return back.
TEST_F(TerminalWidgetTest, ShiftReturnDependsOnTheKeyboardFlags)
{
    struct Case {
        const char* name;
        QByteArray setup; // program output before the key
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"no flags: ordinary return", "", Qt::ShiftModifier, "\r"},
        {"flags pushed", "\x1b[>1u", Qt::ShiftModifier, "\x1b[13;2u"},
        {"flags popped again", "\x1b[>1u\x1b[<1u", Qt::ShiftModifier, "\r"},
        {"caps lock is not shift", "\x1b[>1u", Qt::NoModifier, "\r"},
        {"ctrl shift return is not it", "\x1b[>1u", Qt::ShiftModifier | Qt::ControlModifier, "\x1b[13;6u"},
    };
    for (const Case& c : cases) {
        // A new controller for each case, so flags pushed by one case are not still set in the
        // next.
        TerminalController fresh;
        QByteArray bytes;
        fresh.session()->onProgramInput = [&](QByteArrayView b) { bytes += b.toByteArray(); };
        TerminalWidget view(&fresh);
        fresh.session()->feed(c.setup);
        // Drops whatever the setup output may have caused to be sent, so the key's bytes stand
        // alone.
        bytes.clear();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, c.modifiers, "\r");
        QApplication::sendEvent(&view, &event);
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST_F(TerminalWidgetTest, ResizeFollowsTheCellGridAndNeverGoesBelowTwoColumns)
{
    showCells(5, 20);
    EXPECT_EQ(session->rows(), 5);
    EXPECT_EQ(session->columns(), 20);
    EXPECT_GE(widget->minimumWidth(), int(2 * widget->cellSize().width()) + 2 * TerminalWidget::kMargin);

    // Forced below the minimum, the terminal keeps its last size; exactly two columns apply.
    widget->setMinimumWidth(0);
    struct Case {
        int columns;
        int expected;
    };
    // The order of the cases matters: a width for fewer than two columns leaves the size of the
    // step before. One column keeps 20 at first, but keeps 2 after the step that applied two.
    for (const Case& c : std::vector<Case>{{1, 20}, {0, 20}, {2, 2}, {1, 2}, {12, 12}}) {
        const QSizeF cell = widget->cellSize();
        widget->resize(int(c.columns * cell.width()) + 2 * TerminalWidget::kMargin + 1, widget->height());
        QCoreApplication::processEvents();
        EXPECT_EQ(session->columns(), c.expected) << c.columns;
        EXPECT_EQ(session->rows(), 5);
    }
}

// Drags over several kinds of text, copies with the key, and follows the selection's whole life:
// reported on, copied, ended, reported off.
TEST_F(TerminalWidgetTest, DraggedSelectionIsCopiedAndReported)
{
    QSignalSpy selectionReports(controller.get(), &TerminalController::hasSelectionChanged);
    showCells(4, 30);
    session->feed("hello world\r\nsecond line\r\n   ");
    QCoreApplication::processEvents();

    struct Case {
        const char* name;
        QPoint from; // row, column boundary as (column, row)
        QPoint to;
        QString text;
    };
    // Positions are given as (column, row), the other way round from boundary. A drag past the end
    // of the text takes no padding, but blanks that the program printed are text: columns 0 to 5
    // of the third row give its three spaces.
    const std::vector<Case> cases = {
        {"a word", {6, 0}, {11, 0}, "world"},
        {"backwards", {5, 0}, {0, 0}, "hello"},
        {"inner spaces kept", {5, 0}, {6, 0}, " "},
        {"across lines, padding dropped", {6, 0}, {6, 1}, "world\nsecond"},
        {"past the end of the text", {7, 1}, {25, 1}, "line"},
        {"printed spaces are text", {0, 2}, {5, 2}, "   "},
    };
    for (const Case& c : cases) {
        selectionReports.clear();
        drag(boundary(c.from.y(), c.from.x()), boundary(c.to.y(), c.to.x()));
        ASSERT_TRUE(widget->hasSelection()) << c.name;
        EXPECT_EQ(widget->selectedText(), c.text) << c.name;
        EXPECT_TRUE(controller->hasSelection()) << c.name;
        // The same combination does the copying and clears the selection, which gives the second
        // of the two reports counted below.
        QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), c.text) << c.name;
        EXPECT_FALSE(widget->hasSelection()) << "copying ends the selection: " << c.name;
        EXPECT_FALSE(controller->hasSelection()) << c.name;
        EXPECT_EQ(selectionReports.size(), 2) << "on once, off once: " << c.name;
    }
    EXPECT_TRUE(sent.isEmpty()) << "the mouse and the copy key never reach the program";
    const auto copies = recorded("terminal.clipboard.copied");
    ASSERT_EQ(copies.size(), qsizetype(cases.size()));
    // The first case copied "world", so five characters.
    EXPECT_EQ(copies.first().value("chars"), "5");
    EXPECT_EQ(copies.first().value("source"), "context_menu");
}

// Two ways to copy nothing. Asking for a copy with no selection breaks a rule of the caller and is
// reported as a violation. A selection over cells that hold no text is legitimate: it copies
// nothing, leaves the clipboard as it is and adds no violation.
TEST_F(TerminalWidgetTest, CopyWithoutSelectionLeavesTheClipboardAlone)
{
    showCells(4, 30);
    session->setTelemetryPaneName("Build");
    session->feed("text");
    QGuiApplication::clipboard()->setText("kept", QClipboard::Clipboard);
    // A click without a drag selects nothing.
    drag(boundary(0, 1), boundary(0, 1));
    EXPECT_FALSE(widget->hasSelection());
    EXPECT_FALSE(widget->copySelectionToClipboard());
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "kept");
    const auto violations = InvariantReporter::shared().violationsForTesting();
    // Must hold before the first entry is read.
    ASSERT_EQ(violations.size(), 1);
    EXPECT_EQ(violations.first().invariantID, "terminal.clipboard.copy_requires_selection");
    EXPECT_EQ(violations.first().context.value("pane.name"), session->telemetryPaneName());

    // The copy key over cells that were never written copies nothing and is no faulty request.
    drag(boundary(2, 10), boundary(2, 20));
    // The cells can be selected although they were never written; it is the text that turns out
    // empty.
    EXPECT_TRUE(widget->hasSelection());
    QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "kept");
    EXPECT_EQ(InvariantReporter::shared().violationsForTesting().size(), 1);
    EXPECT_TRUE(recorded("terminal.clipboard.copied").isEmpty());
}

// Line feeds are pasted as carriage returns, as if Return had been typed. With mode 2004 on, the
// text is enclosed in 200~ and 201~, so the program can tell a paste from typing. An empty
// clipboard sends not even the brackets and is no user input.
TEST_F(TerminalWidgetTest, PasteKeyBracketsWhenTheProgramAsks)
{
    struct Case {
        const char* name;
        QByteArray setup;
        QString clipboard;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"plain", "", "a\nb", "a\rb"},
        {"bracketed", "\x1b[?2004h", "a\nb", "\x1b[200~a\rb\x1b[201~"},
        {"empty clipboard", "", "", ""},
    };
    for (const Case& c : cases) {
        TerminalController fresh;
        QByteArray bytes;
        int inputs = 0;
        fresh.session()->onProgramInput = [&](QByteArrayView b) { bytes += b.toByteArray(); };
        TerminalWidget view(&fresh);
        fresh.session()->feed(c.setup);
        fresh.session()->onUserInput = [&] { ++inputs; };
        QGuiApplication::clipboard()->setText(c.clipboard, QClipboard::Clipboard);
        // Cleared after the setup and right before the paste, so the bytes are those of the paste.
        bytes.clear();
        EXPECT_EQ(view.pasteFromClipboard(), !c.clipboard.isEmpty()) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_EQ(inputs, c.clipboard.isEmpty() ? 0 : 1) << c.name;
    }
    QGuiApplication::clipboard()->setText("x", QClipboard::Clipboard);
    sent.clear();
    QTest::keyClick(widget.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sent, "x");
    const auto pastes = recorded("terminal.clipboard.pasted");
    ASSERT_FALSE(pastes.isEmpty());
    // The last record is the one made by the key. The pastes of the table above were recorded as
    // well.
    EXPECT_EQ(pastes.last().value("chars"), "1");
}

TEST_F(TerminalWidgetTest, WheelScrollsBackOrReportsToAFullScreenProgram)
{
    showCells(4, 20);
    for (int i = 0; i < 20; ++i)
        session->feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    QCoreApplication::processEvents();
    ASSERT_GT(session->screen().scrollbackSize(), 10);

    // One notch up shows older lines; the top visible row is then a scrollback line.
    wheel(120);
    EXPECT_EQ(widget->scrollOffset(), TerminalWidget::kLinesPerNotch);
    EXPECT_TRUE(sent.isEmpty());
    drag(boundary(0, 0), boundary(0, 7));
    EXPECT_EQ(widget->selectedText(), session->screen().line(-TerminalWidget::kLinesPerNotch).text());
    EXPECT_EQ(widget->selectedText(), "line 14");
    // Half notches add up; scrolling past either end is clamped.
    wheel(-60);
    EXPECT_EQ(widget->scrollOffset(), TerminalWidget::kLinesPerNotch);
    wheel(-60);
    EXPECT_EQ(widget->scrollOffset(), 0);
    wheel(-120);
    EXPECT_EQ(widget->scrollOffset(), 0);
    // A hundred notches up, far beyond the 17 lines there are; the view stops at the oldest.
    wheel(120 * 100);
    EXPECT_EQ(widget->scrollOffset(), session->screen().scrollbackSize());
    // Typing returns to the live screen.
    QTest::keyClick(widget.get(), Qt::Key_X);
    EXPECT_EQ(widget->scrollOffset(), 0);

    // A full-screen program with mouse reports gets the wheel as buttons 4 and 5.
    session->feed("\x1b[?1049h\x1b[?1000h");
    sent.clear();
    wheel(120);
    EXPECT_TRUE(sent.startsWith("\x1b[M")) << sent.toStdString();
    // The old mouse report has six bytes: ESC, "[", "M", then button, column and row, each with 32
    // added. The wheel turned up is button value 64.
    EXPECT_EQ(sent.size(), 6);
    EXPECT_EQ(sent.at(3), char(32 + 64)); // button 4, no modifiers
    EXPECT_EQ(widget->scrollOffset(), 0);
    // Without mouse reports the alternate screen has nothing to scroll.
    session->feed("\x1b[?1000l");
    sent.clear();
    wheel(120);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(widget->scrollOffset(), 0);
}

// Shift+PageUp used to reach bash as "2~": no keyboard way back into the scrollback.
TEST_F(TerminalWidgetTest, ShiftedNavigationKeysScrollTheScrollbackOnlyInTheNormalScreen)
{
    // Thirty lines on four rows leave 27 in the scrollback, more than three screens, so two pages
    // up still end short of the top.
    showCells(4, 20);
    for (int i = 0; i < 30; ++i)
        session->feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    QCoreApplication::processEvents();
    const int rows = session->rows();
    const int size = session->screen().scrollbackSize();
    ASSERT_GT(size, 3 * rows);

    // The start offset counts lines back from the live screen. With four rows, "shift page up
    // again" starts at 4 and ends at 8. "shift page down at the bottom" starts at 1, less than a
    // page, and stops at 0.
    struct Case {
        const char* name;
        int startOffset;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int normalOffset;        // where the normal screen's view ends up
        QByteArray programGets;  // when the key is not the view's
    };
    const std::vector<Case> cases = {
        {"shift page up", 0, Qt::Key_PageUp, Qt::ShiftModifier, "", rows, "\x1b[5;2~"},
        {"shift page up again", rows, Qt::Key_PageUp, Qt::ShiftModifier, "", 2 * rows, "\x1b[5;2~"},
        {"shift page up at the top", size, Qt::Key_PageUp, Qt::ShiftModifier, "", size, "\x1b[5;2~"},
        {"shift page down", 2 * rows, Qt::Key_PageDown, Qt::ShiftModifier, "", rows, "\x1b[6;2~"},
        {"shift page down at the bottom", 1, Qt::Key_PageDown, Qt::ShiftModifier, "", 0, "\x1b[6;2~"},
        {"shift home", 0, Qt::Key_Home, Qt::ShiftModifier, "", size, "\x1b[1;2H"},
        {"shift end", size, Qt::Key_End, Qt::ShiftModifier, "", 0, "\x1b[1;2F"},
        {"shift up", 0, Qt::Key_Up, Qt::ShiftModifier, "", 1, "\x1b[1;2A"},
        {"shift down", 2, Qt::Key_Down, Qt::ShiftModifier, "", 1, "\x1b[1;2B"},
        // Every other key, and typing, goes to the program and back to the bottom.
        {"plain page up", 5, Qt::Key_PageUp, Qt::NoModifier, "", 0, "\x1b[5~"},
        {"ctrl shift page up", 5, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, "", 0, "\x1b[5;6~"},
        {"plain up", 5, Qt::Key_Up, Qt::NoModifier, "", 0, "\x1b[A"},
        {"typing", 5, Qt::Key_A, Qt::ShiftModifier, "A", 0, "A"},
    };
    // The same table runs twice. On the alternate screen the keys that scrolled before must reach
    // the program, with 2 as the modifier number for Shift.
    for (const bool alternate : {false, true}) {
        session->feed(alternate ? "\x1b[?1049h" : "\x1b[?1049l");
        QCoreApplication::processEvents();
        ASSERT_EQ(session->isAltScreen(), alternate);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (alternate ? " (alternate screen)" : " (normal screen)"));
            // Set anew for each case, because most cases leave the view somewhere else.
            widget->setScrollOffset(c.startOffset);
            sent.clear();
            QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
            QApplication::sendEvent(widget.get(), &event);
            // A key scrolls when Shift is the sole modifier and the key makes no text. The test
            // for text is needed for a capital letter, which is typed with Shift too.
            const bool scrolls = !alternate && c.modifiers == Qt::ShiftModifier && c.text.isEmpty();
            EXPECT_EQ(sent, scrolls ? QByteArray() : c.programGets);
            // The alternate screen has no scrollback of its own to stay in.
            EXPECT_EQ(widget->scrollOffset(), alternate ? 0 : c.normalOffset);
        }
    }
}

// The registry makes a widget on first request and returns the same one until its controller goes.
// Where the widget is hosted does not matter: it must outlive being taken out of a grid, and it
// must be deleted with its controller even while it sits in one.
TEST(TerminalWidgetRegistry, OneWidgetPerControllerUntilTheControllerGoes)
{
    TerminalWidgetRegistry registry;
    auto first = std::make_shared<TerminalController>();
    auto second = std::make_shared<TerminalController>();
    TerminalWidget* widget = registry.widgetFor(first.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(registry.widgetFor(first.get()), widget);
    EXPECT_EQ(widget->controller(), first.get());
    EXPECT_FALSE(widget->isVisible());
    EXPECT_NE(registry.widgetFor(second.get()), widget);
    EXPECT_EQ(registry.count(), 2);

    // Detached from a torn-down grid, the widget survives hidden and without a parent.
    QWidget grid;
    widget->setParent(&grid);
    grid.show();
    widget->show();
    QCoreApplication::processEvents();
    // Taking the widget out of its parent matters because a parent widget deletes its children. A
    // grid that is torn down would otherwise take the terminal along.
    registry.detach(first.get());
    EXPECT_EQ(widget->parent(), nullptr);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(registry.existingWidget(first.get()), widget);

    // Becomes null when the widget is destroyed, so its end can be checked without touching the
    // old pointer.
    QPointer<TerminalWidget> watched(widget);
    widget->setParent(&grid); // re-hosted when the controller goes
    first.reset();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(registry.count(), 1);
    EXPECT_NE(registry.existingWidget(second.get()), nullptr);
}

// A finished drag sets the primary selection and keeps the text marked; a middle click pastes it
// the way the paste key does. Clicks that select nothing must not overwrite it.
TEST_F(TerminalWidgetTest, SelectionBecomesThePrimarySelectionAndAMiddleClickPastesIt)
{
    RecordedSelection primary;
    widget->setPrimarySelection(&primary);
    showCells(4, 30);
    session->feed("hello world\r\n");
    QCoreApplication::processEvents();

    drag(boundary(0, 6), boundary(0, 11));
    EXPECT_EQ(primary.text(), "world") << "set when the drag ends";
    EXPECT_TRUE(widget->hasSelection()) << "the selection stays on the screen";
    drag(boundary(0, 1), boundary(0, 1));
    EXPECT_EQ(primary.sets, 1) << "a click without a drag leaves PRIMARY alone";
    EXPECT_EQ(primary.text(), "world");

    struct Case {
        const char* name;
        QByteArray setup;
        QString primary;
        QByteArray bytes;
    };
    // All cases run in one session, so modes carry over. The third turns bracketed paste off
    // again.
    const std::vector<Case> cases = {
        {"plain", "", "a\nb", "a\rb"},
        {"bracketed when the program asked", "\x1b[?2004h", "a\nb", "\x1b[200~a\rb\x1b[201~"},
        {"an empty selection pastes nothing", "\x1b[?2004l", "", ""},
    };
    int inputs = 0;
    session->onUserInput = [&] { ++inputs; };
    for (const Case& c : cases) {
        session->feed(c.setup);
        primary.setText(c.primary);
        sent.clear();
        inputs = 0;
        middleClick(boundary(1, 3));
        EXPECT_EQ(sent, c.bytes) << c.name;
        EXPECT_EQ(inputs, c.primary.isEmpty() ? 0 : 1) << c.name;
    }
    // The clipboard is another thing: the copy key leaves PRIMARY as it is.
    primary.setText("kept");
    // The drag replaces "kept" with "hello". The copy key then puts "hello" on the clipboard and
    // clears the selection on the screen, and the primary selection must still hold it.
    drag(boundary(0, 0), boundary(0, 5));
    QTest::keyClick(widget.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "hello");
    EXPECT_EQ(primary.text(), "hello");
}

TEST(PrimarySelection, TheSystemOneHoldsWhatWasSet)
{
    // PRIMARY where the platform has it (X11), else kept in this process.
    PrimarySelection& system = PrimarySelection::system();
    system.setText("selected text");
    EXPECT_EQ(system.text(), "selected text");
    // On platforms without a primary selection the text is kept elsewhere, so the desktop's own
    // can be compared only where it exists.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "selected text");
    }
    EXPECT_NE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "selected text") << "the clipboard is apart";
}

// Sixteen letters in four groups of four: normal, faint, normal again and faint red. Heavy letters
// like M have stems wide enough to reach the full text colour, which makes the lightest pixel of a
// group a fair measure.
TEST_F(TerminalWidgetTest, FaintTextIsDrawnDimmer)
{
    showCells(4, 20);
    session->feed("MMMM\x1b[2mMMMM\x1b[22mMMMM\x1b[2;31mMMMM\x1b[m");
    QCoreApplication::processEvents();
    const int normal = cellsOf(*widget, 0, 4).brightest();
    const int faint = cellsOf(*widget, 4, 4).brightest();
    const int normalAgain = cellsOf(*widget, 8, 4).brightest();
    const int background = TerminalWidget::defaultBackground().lightness();
    // A distance of 30 on the scale of 255 on either side, so faint text is clearly apart from
    // both the normal text and the background.
    EXPECT_LT(faint, normal - 30) << "faint is dimmer";
    EXPECT_GT(faint, background + 30) << "but still readable";
    EXPECT_EQ(normalAgain, normal) << "normal intensity is back after SGR 22";
    const int faintRed = cellsOf(*widget, 12, 4).brightest();
    // Red is darker than the default foreground to begin with, so wider limits are used here:
    // below normal text and above the background.
    EXPECT_LT(faintRed, normal);
    EXPECT_GT(faintRed, background);
}

TEST_F(TerminalWidgetTest, UnderlineStylesAreDrawnAsSuch)
{
    showCells(4, 40);
    // Three blank cells of each style, so only the underline is ink.
    struct Case {
        const char* name;
        QByteArray sgr;
        // What the ink rows look like: full lines, the longest run and gap of the inked row.
        int fullRows;
        bool broken;    // the line has gaps
        bool adjacent;  // inked pixels touch within the row
        int minRows;    // rows with ink, at least
    };
    const std::vector<Case> cases = {
        {"single", "4", 1, false, true, 1},
        {"double", "4:2", 2, false, true, 2},
        {"curly", "4:3", 0, true, true, 3},
        {"dotted", "4:4", 0, true, false, 1},
        {"dashed", "4:5", 0, true, true, 1},
    };
    // Three styled blanks and one plain one for each case, so case i starts at column 4 * i and a
    // line cannot run into the next.
    QByteArray stream;
    for (const Case& c : cases)
        stream += "\x1b[" + c.sgr + "m   \x1b[m ";
    session->feed(stream);
    QCoreApplication::processEvents();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const CellPixels cells = cellsOf(*widget, int(i) * 4, 3);
        const std::vector<int> ink = cells.rowInk();
        int fullRows = 0;
        int inkedRows = 0;
        int busiest = 0;
        for (int y = 0; y < cells.height; ++y) {
            fullRows += ink[size_t(y)] == cells.width ? 1 : 0;
            inkedRows += ink[size_t(y)] > 0 ? 1 : 0;
            // The row with the most ink is taken as the line itself; among equals the topmost one
            // stays. For a wave it is the row where most of the curve lies.
            if (ink[size_t(y)] > ink[size_t(busiest)])
                busiest = y;
        }
        bool adjacent = false;
        for (int x = 1; x < cells.width; ++x)
            adjacent = adjacent || (cells.inked(x - 1, busiest) && cells.inked(x, busiest));
        EXPECT_EQ(fullRows, c.fullRows) << c.name;
        EXPECT_GE(inkedRows, c.minRows) << c.name;
        // For dotted and dashed lines the ink must all be on one row. The minimum alone would let
        // a wave pass.
        if (c.fullRows == 0 && c.minRows == 1) {
            EXPECT_EQ(inkedRows, 1) << c.name << ": a line, not a wave";
        }
        EXPECT_EQ(ink[size_t(busiest)] < cells.width, c.broken) << c.name;
        EXPECT_EQ(adjacent, c.adjacent) << c.name;
        // A few stray pixels would meet the checks on gaps, so at least a third of the width must
        // be inked.
        EXPECT_GT(ink[size_t(busiest)], cells.width / 3) << c.name << ": there is a line";
    }
}

TEST_F(TerminalWidgetTest, InkPastACellStaysOverTheDefaultCellBeside)
{
    showCells(3, 20);
    // A bold U+010F in the pane's font (the caron beside its stem) reaches two pixels past its
    // cell's right edge; the cell after it is a space.
    QFont bold = Fonts::monospaced(TerminalWidget::kFontPixelSize);
    bold.setBold(true);
    const QRawFont raw = QRawFont::fromFont(bold);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(0x010F)));
    // One glyph for the letter and its mark. If the font built it from two, the bounding box below
    // would not describe the whole letter.
    ASSERT_EQ(glyphs.size(), 1);
    const QRectF ink = raw.boundingRect(glyphs[0]);
    const qreal cw = widget->cellSize().width();
    // Checks the premise, not the widget: with a font whose glyph stays inside its cell the test
    // could not show anything.
    ASSERT_GT(ink.right(), cw + 1) << "the font's glyph must pass its cell for this check";

    // The letter stands in column 1 and a plain space in column 2, and the cursor is sent to the
    // last row. Ink in column 2 can then come from the letter alone.
    session->feed("A\x1b[1m\xc4\x8f\x1b[m B\x1b[3;20H");
    QCoreApplication::processEvents();
    const CellPixels space = cellsOf(*widget, 2, 1);
    int inked = 0;
    for (int count : space.rowInk())
        inked += count;
    EXPECT_GT(inked, 0) << "the glyph's right side is drawn over the space after it";
}

namespace {

// A paint device that only counts what is drawn on it.
class CountingEngine : public QPaintEngine {
public:
    // Claims all features, so the painter hands its calls over as they are and does not replace
    // them with simpler ones it emulates.
    CountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override { ++textItems; }
    // Rectangles arrive through either overload, depending on whether their coordinates are
    // fractional, and one call may bring several. Both add to the same count.
    void drawRects(const QRectF*, int count) override { rects += count; }
    void drawRects(const QRect*, int count) override { rects += count; }
    Type type() const override { return User; }
    int textItems = 0;
    int rects = 0;
};

class CountingDevice : public QPaintDevice {
public:
    explicit CountingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    // paintEngine is const but has to return an engine that can be changed, hence mutable.
    mutable CountingEngine engine;

protected:
    // A painter asks for these before it draws. Fixed answers, 96 dots per inch and a pixel ratio
    // of 1, make the counts independent of the screen the test runs on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
};

} // namespace

// A run of text breaks where the text's colour changes and not where the background does. Twenty
// letters with the background changing after ten are one text call and one extra rectangle; a
// change of text colour makes two calls and no rectangle.
TEST_F(TerminalWidgetTest, TextOfOneColourIsDrawnAsOneRunWhateverItsBackground)
{
    struct Case {
        const char* name;
        const char* output;
        int runs;
        int backgrounds; // filled rectangles besides the pane's
    };
    const std::vector<Case> cases{
        {"default background", "abcdefghijklmnopqrst", 1, 0},
        {"one coloured background", "\x1b[44mabcdefghijklmnopqrst", 1, 1},
        {"two backgrounds, one colour of text", "abcdefghij\x1b[44mklmnopqrst", 1, 1},
        {"two colours of text", "abcdefghij\x1b[31mklmnopqrst", 2, 0},
        {"spaces between words", "ab cd   ef g h", 1, 0},
    };
    showCells(3, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text on the first row, the cursor on the last.
        session->feed("\x1b[2J\x1b[H");
        session->feed(c.output);
        session->feed("\x1b[m\x1b[3;30H");
        QCoreApplication::processEvents();
        const QSizeF cell = widget->cellSize();
        CountingDevice device(widget->size());
        // One pixel short of the full row height, so the second row is not touched and its drawing
        // is not counted.
        const QRect firstRow(0, TerminalWidget::kMargin, widget->width(), int(cell.height()) - 1);
        widget->render(&device, QPoint(), QRegion(firstRow));
        EXPECT_EQ(device.engine.textItems, c.runs);
        // The 1 is the fill of the pane's own background; coloured backgrounds come on top of it.
        EXPECT_EQ(device.engine.rects, 1 + c.backgrounds);
    }
}

// Draws a box four cells wide and three rows high in four styles, then looks at its left side and
// its top. Lines must fill their cells from edge to edge, meet those of the neighbouring cells
// without a gap and lie in the middle of the cell.
TEST_F(TerminalWidgetTest, LineDrawingJoinsAcrossCellsAndSitsCentred)
{
    struct Case {
        const char* name;
        const char* box; // a box two cells wide inside, three rows high
    };
    // The first case switches to the line-drawing character set, where l, q, k, x, m and j are
    // corners and lines, and back to ASCII after the box. The others use the Unicode characters
    // directly.
    const std::vector<Case> cases{
        {"DEC special graphics", "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B"},
        {"light", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90\r\n\xe2\x94\x82  \xe2\x94\x82\r\n"
                  "\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98"},
        {"heavy", "\xe2\x94\x8f\xe2\x94\x81\xe2\x94\x81\xe2\x94\x93\r\n\xe2\x94\x83  \xe2\x94\x83\r\n"
                  "\xe2\x94\x97\xe2\x94\x81\xe2\x94\x81\xe2\x94\x9b"},
        {"double", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97\r\n\xe2\x95\x91  \xe2\x95\x91\r\n"
                   "\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d"},
    };
    showCells(5, 20);
    const QSizeF cell = widget->cellSize();
    const int background = TerminalWidget::defaultBackground().rgb();
    // Rounded inwards, here and in the three functions below, so a pixel that two cells share is
    // not asked of either of them.
    const auto cellLeft = [&](int column) { return int(std::ceil(TerminalWidget::kMargin + column * cell.width())); };
    const auto cellRight = [&](int column) { return int(std::floor(TerminalWidget::kMargin + (column + 1) * cell.width())) - 1; };
    const auto rowTop = [&](int row) { return int(std::ceil(TerminalWidget::kMargin + row * cell.height())); };
    const auto rowBottom = [&](int row) { return int(std::floor(TerminalWidget::kMargin + (row + 1) * cell.height())) - 1; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->feed("\x1b[2J\x1b[H");
        session->feed(c.box);
        session->feed("\x1b[5;20H");
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const auto inked = [&](int x, int y) { return int(image.pixel(x, y)) != background; };

        // The left side: pixel columns inked over the whole middle row, and on without a gap
        // from the top row's centre to the bottom row's.
        std::vector<int> sides;
        // Collects the pixel columns of the side's cell that are inked from top to bottom. A
        // double line gives two groups, but the first and last column still lie evenly around the
        // middle.
        for (int x = cellLeft(0); x <= cellRight(0); ++x) {
            bool whole = true;
            for (int y = rowTop(1); y <= rowBottom(1); ++y)
                whole = whole && inked(x, y);
            if (whole)
                sides.push_back(x);
        }
        ASSERT_FALSE(sides.empty()) << "the vertical line fills its cell's height";
        // Corner pieces reach from the middle of their cell towards the side, so the check runs
        // from the middle of row 0 to the middle of row 2. Two pixels are spared at each end,
        // where the line's own thickness decides.
        const int topCentre = int(TerminalWidget::kMargin + 0.5 * cell.height());
        const int bottomCentre = int(TerminalWidget::kMargin + 2.5 * cell.height());
        int gaps = 0;
        for (int y = topCentre + 2; y <= bottomCentre - 2; ++y)
            gaps += inked(sides.front(), y) ? 0 : 1;
        EXPECT_EQ(gaps, 0) << "the corners and the side join between the rows";
        // The added 1 turns pixel numbers into an extent: columns 8 and 9 cover 8 to 10, so the
        // centre is 9. The tolerance of one pixel allows for rounding the line to whole pixels.
        const double sideCentre = (sides.front() + sides.back() + 1) / 2.0;
        EXPECT_LE(std::abs(sideCentre - (TerminalWidget::kMargin + 0.5 * cell.width())), 1.0);

        // The top: pixel rows inked across both inner cells, centred in the row.
        std::vector<int> lines;
        for (int y = rowTop(0); y <= rowBottom(0); ++y) {
            bool whole = true;
            // Runs over both inner cells without a break, so a gap at the border between them
            // disqualifies the row.
            for (int x = cellLeft(1); x <= cellRight(2); ++x)
                whole = whole && inked(x, y);
            if (whole)
                lines.push_back(y);
        }
        ASSERT_FALSE(lines.empty()) << "the horizontal line runs across its cells without a gap";
        const double lineCentre = (lines.front() + lines.back() + 1) / 2.0;
        EXPECT_LE(std::abs(lineCentre - (TerminalWidget::kMargin + 0.5 * cell.height())), 1.0)
            << "lines " << lines.front() << "..." << lines.back();
    }
}

// Compares each pixel of the first cell with what the character's share of the cell asks for:
// foreground inside, background outside.
TEST_F(TerminalWidgetTest, BlockElementsFillTheirShareOfTheCell)
{
    struct Case {
        const char* name;
        const char* text;
        QRectF share; // of the cell, in fractions
    };
    const std::vector<Case> cases{
        {"full block", "\xe2\x96\x88", QRectF(0, 0, 1, 1)},
        {"upper half", "\xe2\x96\x80", QRectF(0, 0, 1, 0.5)},
        {"lower half", "\xe2\x96\x84", QRectF(0, 0.5, 1, 0.5)},
        {"left half", "\xe2\x96\x8c", QRectF(0, 0, 0.5, 1)},
        {"lower right quadrant", "\xe2\x96\x97", QRectF(0.5, 0.5, 0.5, 0.5)},
    };
    showCells(3, 20);
    const QSizeF cell = widget->cellSize();
    const QRgb foreground = TerminalWidget::defaultForeground().rgb();
    const QRgb background = TerminalWidget::defaultBackground().rgb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->feed("\x1b[2J\x1b[H");
        session->feed(c.text);
        session->feed("\x1b[3;20H");
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QRectF box(TerminalWidget::kMargin, TerminalWidget::kMargin, cell.width(), cell.height());
        // Scales the share to the cell. For the lower right quadrant of a cell 8 wide and 16 high,
        // this is the area from (4, 8) to (8, 16) within it.
        const QRectF filled(box.left() + c.share.left() * box.width(), box.top() + c.share.top() * box.height(),
                            c.share.width() * box.width(), c.share.height() * box.height());
        int wrong = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y) {
            for (int x = int(box.left()); x < int(box.right()); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                // Pixels on the share's edge may go either way.
                if (!filled.adjusted(1, 1, -1, -1).contains(centre) && filled.adjusted(-1, -1, 1, 1).contains(centre))
                    continue;
                // What is left after the edge band is skipped must have exactly one of the two
                // colours; a blend of both counts as wrong.
                const QRgb expected = filled.contains(centre) ? foreground : background;
                wrong += image.pixel(x, y) == expected ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// Fills itself with one colour: what the room a terminal gives up must show.
class SolidBackdrop : public QWidget {
public:
    static QColor colour() { return QColor(0x20, 0xC0, 0x40); }

protected:
    void paintEvent(QPaintEvent* event) override { QPainter(this).fillRect(event->rect(), colour()); }
};

} // namespace

// Shrinks a terminal full of text inside its host and looks at the strip it gave up. The window's
// background must show there at once, with no letters left over, both below the terminal and to
// its right.
TEST_F(TerminalWidgetTest, RoomGivenUpWhenTheHostShrinksTheTerminalShowsNoOldLines)
{
    const QSizeF cell = widget->cellSize();
    // Four rows and six columns out of 12 by 40, so the area given up holds plenty of text to
    // leave behind.
    const int band = int(4 * cell.height());
    const int strip = int(6 * cell.width());
    struct Case {
        const char* name;
        QMargins margins;
    };
    const std::vector<Case> cases{
        {"band below", QMargins(0, 0, 0, band)},
        {"strip on the right", QMargins(0, 0, strip, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidBackdrop window;
        auto* host = new QWidget(&window);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(host);
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        // Adding the widget to the layout makes the host its parent, though the fixture goes on
        // owning it.
        hostLayout->addWidget(widget.get());
        window.resize(int(40 * cell.width()) + 2 * TerminalWidget::kMargin,
                      int(12 * cell.height()) + 2 * TerminalWidget::kMargin);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Text on every line and in every column, the cursor on the last line.
        session->feed("\x1b[2J\x1b[H");
        // No line break after the last row, since that would scroll the screen and leave an empty
        // line at the bottom.
        for (int row = 0; row < session->rows(); ++row)
            session->feed(QByteArray(session->columns(), 'X') + (row + 1 < session->rows() ? "\r\n" : ""));
        // Shrunk after a quiet frame, as when a program exits: a change is then drawn at once.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return !widget->isInFrameInterval(); }, kWaitMs));

        const QRect before = widget->geometry();
        hostLayout->setContentsMargins(c.margins);
        // A layout applies new margins in a later turn of the event loop, so the new geometry has
        // to be awaited before it is compared with the old.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return widget->geometry() != before; }, kWaitMs));
        QCoreApplication::processEvents();

        // What the window shows, from its backing store: a fresh rendering would hide stale pixels.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        ASSERT_FALSE(shown.isNull());
        // What the old rectangle covered and the new one does not. As a single side moves in each
        // case, the bounding rectangle is exactly that area.
        const QRect givenUp = QRegion(before).subtracted(widget->geometry()).boundingRect();
        ASSERT_FALSE(givenUp.isEmpty());
        const QPoint offset = host->mapTo(&window, QPoint());
        // The picture is in device pixels and the geometry in logical ones. At a ratio of 2,
        // logical pixel 10 is read at 20.
        const qreal ratio = shown.devicePixelRatio();
        int stale = 0;
        for (int y = givenUp.top(); y <= givenUp.bottom(); ++y)
            for (int x = givenUp.left(); x <= givenUp.right(); ++x)
                if (shown.pixelColor(QPoint(int((x + offset.x()) * ratio), int((y + offset.y()) * ratio))).rgb() !=
                    SolidBackdrop::colour().rgb())
                    ++stale;
        EXPECT_EQ(stale, 0) << "pixels of the old lines in " << givenUp.width() << "x" << givenUp.height();

        // Taken back from the host before the window goes out of scope. The host deletes its
        // children, and the fixture would then delete the same widget a second time.
        widget->setParent(nullptr);
    }
}
