/*
 * Checks the trace waterfall's axis text, bar geometry and colours, then how a click on it drives
 * the span panel beside it. The waterfall tests build a view from hand-made spans, show it at a
 * fixed width and read back labels, rectangles or grabbed pixels. The detail view test sends mouse
 * clicks to the canvas and follows the selection into the panel's labels, through a reload of the
 * trace. The last test looks at the panel alone, for key order and local time. A temporary home is
 * in place before each view is built.
 */
#include "Views/Dashboards/SpanDetailView.h"
#include "Views/Dashboards/TraceDetailView.h"
#include "Views/Dashboards/TraceWaterfallView.h"
#include "Views/Theme.h"

#include "Views/Dashboards/DashboardTestSupport.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace zenquil {
namespace {

using namespace zenquil::testing;

// A waterfall whose viewport is `width` wide (plus the scroll area's own frame, which is none).
std::unique_ptr<TraceWaterfallView> waterfall(const QList<StoredSpan>& spans, int width, int height = 400)
{
    // The view is already shown at its final size when it is returned. Tests that need settled
    // geometry then run the event loop once with qWait(0).
    auto view = std::make_unique<TraceWaterfallView>();
    view->setSpans(spans);
    view->resize(width, height);
    view->show();
    return view;
}

// Runs the axis test once per locale. The test framework builds a new fixture object for each
// parameter, so each run gets its own home.
class TraceWaterfallAxisTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    ScopedTestHome home;
};

TEST_P(TraceWaterfallAxisTest, AxisLabelsAreMachineFormatted)
{
    const LocaleCase& c = GetParam();
    // The locale is swapped for the whole test, so a label built with German number rules ("1,6s")
    // would fail against the expected "1.6s".
    ScopedLocale locale(c.cName, QLocale(c.language, c.territory));
    ASSERT_TRUE(locale.ok());
    struct Case {
        const char* what;
        QList<StoredSpan> spans;
        QStringList labels;
    };
    // Labels sit at each fifth of the trace's length, and a trace without length is treated as 1
    // ms long: 0.2 to 0.8 are cut down to "0ms" and the last is "1ms". The cut is no rounding: a
    // fifth of 999 is 199.8 and reads "199ms". From 1000 ms on, the unit becomes seconds with one
    // decimal. Spans 1000–3000 and 2000–5000 together run 4000 ms, so the second label is 800 ms
    // and the third is 1600, "1.6s".
    const QStringList unit{"0ms", "0ms", "0ms", "0ms", "0ms", "1ms"};
    const Case cases[] = {
        {"no spans", {}, unit},
        {"one instant", {span("a", 5000, 5000)}, unit},
        {"4000 ms", {span("a", 1000, 3000), span("b", 2000, 5000)}, {"0ms", "800ms", "1.6s", "2.4s", "3.2s", "4.0s"}},
        {"999 ms", {span("a", 0, 999)}, {"0ms", "199ms", "399ms", "599ms", "799ms", "999ms"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto view = waterfall(k.spans, 900);
        EXPECT_EQ(view->axisLabels(), k.labels);
    }
    EXPECT_EQ(TraceWaterfallView::durationLabel(1500), "1.5s");
    EXPECT_EQ(TraceWaterfallView::durationLabel(-20), "-20ms");
}

// Suffixes must be unique and made of letters, digits or underscores. A third locale would also be
// called "English" here and clash.
INSTANTIATE_TEST_SUITE_P(Locales, TraceWaterfallAxisTest, ::testing::Values(kEnglish, kGerman),
                         [](const auto& info) { return std::string(info.param.language == QLocale::German ? "German" : "English"); });

TEST(TraceWaterfallView, BarsSpreadOverTheBarAreaOfNarrowAndWideWindows)
{
    ScopedTestHome home;
    // The root runs from 1000 to 2000, so the trace is 1000 ms long and each child's offset is a
    // plain fraction of the bar area: "child" starts at a quarter and lasts a quarter.
    const QList<StoredSpan> spans{span("root", 1000, 2000, "r"), span("child", 1250, 1500, "c", "r"),
                                  span("tiny", 1000, 1001, "t", "r"), span("backwards", 1500, 1400, "b", "r")};
    struct Case {
        int viewport;
        qreal content;
    };
    // 700 or less keeps the content at 700 and scrolls; wider stretches the bar area.
    for (const Case k : {Case{400, 700}, Case{732, 700}, Case{1032, 1000}}) {
        SCOPED_TRACE(k.viewport);
        auto view = waterfall(spans, k.viewport);
        QTest::qWait(0);
        const int viewport = view->viewport()->width();
        // The expectation starts from the real viewport width. The 32 is margin, and bars start
        // after a column 200 wide. A viewport of 1032 gives content 1000 and a bar area of 800;
        // 732 gives 700 and 500, just without scrolling; 400 also gives 700 and 500, and scrolls.
        const qreal content = viewport - 32 <= 700 ? 700 : viewport - 32;
        EXPECT_EQ(view->contentWidth(), content);
        const qreal B = content - 200;
        EXPECT_EQ(view->barAreaWidth(), B);
        EXPECT_GE(view->canvas()->width(), int(content) + 32);
        EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, viewport < 732);

        // Rows in tree order: root, then its children by start.
        const QList<SpanRow> rows = view->rows();
        // The size is asserted first because the rows are indexed below. The loop then recognises
        // the children by name, not by position.
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[0].span.name, "root");
        const QRectF root = view->barRect(0);
        EXPECT_DOUBLE_EQ(root.left(), 16 + 200);
        EXPECT_DOUBLE_EQ(root.width(), B);
        EXPECT_DOUBLE_EQ(root.height(), 14);
        for (int i = 1; i < rows.size(); ++i) {
            const QRectF bar = view->barRect(i);
            const StoredSpan& s = rows[i].span;
            SCOPED_TRACE(s.name.toStdString());
            // With B = 800, "child" starts at 216 + 800 × 0.25 = 416 and is 200 wide. "tiny" would
            // be 0.8 wide and is raised to 4. The minimum width changes only the right end: the
            // left edge still marks the true start.
            EXPECT_DOUBLE_EQ(bar.left(), 216 + B * (s.startEpochMs - 1000) / 1000.0);
            if (s.name == "child")
                EXPECT_DOUBLE_EQ(bar.width(), B * 0.25);
            else
                EXPECT_DOUBLE_EQ(bar.width(), 4); // too short, or ending before it starts
        }
    }
}

TEST(TraceWaterfallView, ZeroLengthDepthAndColours)
{
    ScopedTestHome home;
    // Each of the first four spans is the child of the one before, which gives depths 0 to 3. The
    // last has no parent and is a second root, with equal start and end.
    const QList<StoredSpan> spans{
        span("terminal.process.started", 0, 1000, "a"),
        span("pr.graphql.query", 0, 1000, "b", "a"),
        span("session.pr_check", 0, 1000, "c", "b"),
        span("agent_control.mutation", 0, 1000, "d", "c"),
        span("app.termination.requested", 0, 0, "e"),
    };
    auto view = waterfall(spans, 1032);
    QTest::qWait(0);
    const QList<SpanRow> rows = view->rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[3].depth, 3);
    // Depth 3: 8 + 3 × 12 from the row's left edge.
    EXPECT_DOUBLE_EQ(view->nameLeft(3) - view->rowRect(3).left(), 44);
    EXPECT_DOUBLE_EQ(view->nameLeft(0) - view->rowRect(0).left(), 8);

    // An instant is a 6-point circle centred on its start.
    const QRectF marker = view->barRect(4);
    EXPECT_EQ(rows[4].span.name, "app.termination.requested");
    // The instant starts where the trace starts, so its centre is on the left edge of the bar
    // area, 16 + 200. The circle therefore reaches 3 points to the left of that edge.
    EXPECT_DOUBLE_EQ(marker.center().x(), 216);
    EXPECT_DOUBLE_EQ(marker.width(), 6);

    const QImage image = view->canvas()->grab().toImage();
    // Canvas coordinates are used directly as pixel positions, which match only at a device pixel
    // ratio of 1.
    const auto colourAt = [&](QPointF p) { return image.pixelColor(p.toPoint()).rgb(); };
    const QColor expected[] = {Theme::accent(), Theme::systemOrange(), Theme::systemTeal(), Theme::systemGray(),
                               Theme::systemGray()};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colourAt(view->barRect(i).center()), expected[i].rgb());
    }
    // Past an instant's circle there is no bar and no label.
    const QPointF past(marker.right() + 20, marker.center().y());
    EXPECT_NE(colourAt(past), Theme::systemGray().rgb());

    struct Area {
        const char* name;
        QColor colour;
    };
    // The colour depends on the text before the first dot, or on the whole name when there is
    // none. The match is exact and case-sensitive: "terminals.x" and "Terminal.x" are grey, and so
    // is ".pane", whose leading part is empty.
    for (const Area& a : {Area{"terminal", Theme::accent()}, Area{"pane.created", Theme::systemBlue()},
                          Area{"tab.closed", Theme::systemGreen()}, Area{"statusline.x", Theme::systemPurple()},
                          Area{"session", Theme::systemTeal()}, Area{"Terminal.x", Theme::systemGray()},
                          Area{"terminals.x", Theme::systemGray()}, Area{".pane", Theme::systemGray()},
                          Area{"", Theme::systemGray()}}) {
        EXPECT_EQ(TraceWaterfallView::spanColor(a.name), a.colour) << a.name;
    }
}

TEST(TraceWaterfallView, ExtremeTimestampsDoNotStopTheProgram)
{
    ScopedTestHome home;
    constexpr qint64 lo = std::numeric_limits<qint64>::min();
    constexpr qint64 hi = std::numeric_limits<qint64>::max();
    // The distance from lo to hi does not fit in a qint64, and signed overflow is undefined in
    // C++. The second span has the same ends reversed. Only the label count, the minimum bar width
    // and a completed paint are required, not particular values.
    auto view = waterfall({span("a", lo, hi), span("b", hi, lo)}, 900);
    EXPECT_EQ(view->axisLabels().size(), 6);
    EXPECT_GE(view->barRect(0).width(), 4);
    view->canvas()->grab();
}

TEST(TraceDetailView, ClicksSelectSpansAndShowTheirPanel)
{
    ScopedTestHome home;
    StoredSpan root = span("terminal.root", 0, 1500, "r");
    // The keys are given out of order and one value holds markup, for the checks on sorting and
    // literal display below.
    root.attributes = {{"b", "2"}, {"a", "1"}, {"B", "<b>bold</b>"}};
    const StoredSpan child = span("pane.child", 100, 200, "c", "r");
    TraceDetailView detail(TraceSummary{"t1", "terminal.root", 0, 1500, 2}, {root, child});
    detail.resize(900, 600);
    detail.show();
    QTest::qWait(0);

    // The panel does not exist until a span is selected, so it is looked up only after the first
    // click. The same pointer is used after later clicks and after setTrace, so the panel must be
    // updated in place and not replaced.
    EXPECT_EQ(detail.findChild<SpanDetailView*>(), nullptr);
    auto* view = detail.findChild<TraceWaterfallView*>("trace-dashboard-waterfall");
    ASSERT_NE(view, nullptr);
    const auto click = [&](int row) {
        // The point is just inside the row's top right corner. The child's bar ends early in the
        // trace, so a hit there shows that the whole row takes clicks, not only its bar.
        QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, view->rowRect(row).topRight().toPoint() + QPoint(-2, 3));
    };

    click(0);
    ASSERT_TRUE(detail.selectedSpan());
    EXPECT_EQ(detail.selectedSpan()->id, root.id);
    auto* panel = detail.findChild<SpanDetailView*>("trace-dashboard-detail-panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Labels are looked up again at each call, and a missing one gives a text that fails the
    // comparison instead of a null access.
    const auto value = [&](const char* name) {
        auto* l = panel->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(value("trace-dashboard-detail-name"), "terminal.root");
    // The panel keeps whole milliseconds where the axis would write "1.5s".
    EXPECT_EQ(value("trace-dashboard-detail-duration"), "1500ms");
    EXPECT_EQ(value("trace-dashboard-detail-trace-id"), "t1");
    EXPECT_EQ(value("trace-dashboard-detail-span-id"), "r");
    QStringList keys, values;
    for (const QLabel* l : panel->findChildren<QLabel*>("trace-dashboard-detail-attribute-key"))
        keys.append(l->text());
    for (const QLabel* l : panel->findChildren<QLabel*>("trace-dashboard-detail-attribute-value")) {
        values.append(l->text());
        // With Qt's default format a value such as "<b>bold</b>" would be drawn as bold text and
        // its tags would be lost.
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(keys, (QStringList{"B", "a", "b"}));
    EXPECT_EQ(values, (QStringList{"<b>bold</b>", "1", "2"}));

    // Another row moves the selection; the selected row again changes nothing.
    click(1);
    EXPECT_EQ(detail.selectedSpan()->id, child.id);
    EXPECT_EQ(view->selectedSpan()->id, child.id);
    click(1);
    EXPECT_EQ(detail.selectedSpan()->id, child.id);
    EXPECT_EQ(value("trace-dashboard-detail-name"), "pane.child");
    // Without attributes: no heading and no attribute rows.
    EXPECT_TRUE(panel->findChildren<QLabel*>("trace-dashboard-detail-attribute-key").isEmpty());
    for (const QLabel* l : panel->findChildren<QLabel*>())
        EXPECT_NE(l->text(), "ATTRIBUTES");

    // The selected row is tinted; the others are not.
    const QImage image = view->canvas()->grab().toImage();
    // Both samples lie at the same offset in their rows, so a difference comes from the row and
    // not from the place.
    const QPoint inRow1 = view->rowRect(1).topLeft().toPoint() + QPoint(190, 2);
    const QPoint inRow0 = view->rowRect(0).topLeft().toPoint() + QPoint(190, 2);
    EXPECT_NE(image.pixelColor(inRow1), image.pixelColor(inRow0));

    // A new read gives every span a new id: the panel keeps its copy, no row stays highlighted.
    StoredSpan reread = child;
    reread.id = QUuid::createUuid();
    // The reread span still has the span id "c". That the old id is still reported afterwards
    // shows that the selection was not moved to it.
    detail.setTrace(TraceSummary{"t1", "terminal.root", 0, 1500, 2}, {root, reread});
    EXPECT_EQ(value("trace-dashboard-detail-name"), "pane.child");
    EXPECT_EQ(detail.selectedSpan()->id, child.id);
}

TEST(SpanDetailView, KeysInScalarOrderAndStartInTheLocale)
{
    ScopedTestHome home;
    // The order follows whole code points. QString's own comparison goes by UTF-16 units, where
    // the emoji starts with 0xD83D and would come before U+FF21; by code point it comes last. The
    // decomposed "é" sorts by its first character, "e", so it follows "b".
    SpanAttributes attributes{{"b", ""}, {"a", ""}, {"B", ""}, {QString::fromUtf8("\U0001F600"), ""},
                              {QString::fromUtf8("\uFF21"), ""}, {QString::fromUtf8("e\u0301"), ""}};
    EXPECT_EQ(SpanDetailView::sortedKeys(attributes),
              (QStringList{"B", "a", "b", QString::fromUtf8("e\u0301"), QString::fromUtf8("\uFF21"),
                           QString::fromUtf8("\U0001F600")}));

    for (const LocaleCase& c : {kEnglish, kGerman}) {
        ScopedLocale locale(c.cName, QLocale(c.language, c.territory));
        ASSERT_TRUE(locale.ok());
        SpanDetailView panel(span("x", localMs(9, 8, 7), localMs(9, 8, 8)));
        panel.resize(600, 200);
        panel.show();
        QTest::qWait(0);
        QString start = panel.findChild<QLabel*>("trace-dashboard-detail-start")->text();
        // Some locale data puts a narrow no-break space before AM. Replacing it lets one expected
        // text serve both kinds.
        start.replace(QChar(0x202F), u' ');
        EXPECT_EQ(start, c.language == QLocale::German ? "09:08:07" : "9:08:07 AM");
        EXPECT_EQ(panel.findChild<QLabel*>("trace-dashboard-detail-duration")->text(), "1000ms");
    }
}

} // namespace
} // namespace zenquil
