/*
 * Checks how a flat list of stored spans becomes trace summaries and indented waterfall rows. Both
 * builders take the same input and must agree on what a root is: a span with no parent, or one
 * whose parent id is not in the input. Summaries take start, end and count from the whole trace,
 * including spans caught in loops, while rows show just what can be reached from a root. Tables of
 * small span lists give the expected results, and one very long chain covers depth.
 */
#include "Services/Dashboards/BuildTraceSummaries.h"
#include "Services/Dashboards/BuildWaterfallRows.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace zenquil;

namespace {

// Without a name, the span is called "op." plus its id, so expected results can point at spans by
// id. The duration is a plain subtraction, so a single span must not be wider than the int64
// range; the saturation case spreads its range over two spans.
StoredSpan span(const QString& spanId, std::optional<QString> parent, qint64 start, qint64 end,
                const QString& traceId = "t1", const QString& name = {})
{
    StoredSpan s;
    s.id = QUuid::createUuid();
    s.name = name.isEmpty() ? "op." + spanId : name;
    s.traceId = traceId;
    s.spanId = spanId;
    s.parentSpanId = std::move(parent);
    s.startEpochMs = start;
    s.endEpochMs = end;
    s.durationMs = end - start;
    return s;
}

// "name@depth" per row, so order and nesting are checked together.
QStringList describe(const QList<SpanRow>& rows)
{
    QStringList out;
    for (const SpanRow& row : rows)
        out.append(QStringLiteral("%1@%2").arg(row.span.name).arg(row.depth));
    return out;
}

} // namespace

TEST(TraceSummariesTest, EmptyInputGivesNothing)
{
    EXPECT_TRUE(buildTraceSummaries({}).isEmpty());
    EXPECT_TRUE(buildWaterfallRows({}).isEmpty());
}

TEST(TraceSummariesTest, SingleSpanTrace)
{
    const StoredSpan only = span("a", std::nullopt, 1000, 1250, "t1", "app.launched");
    const QList<TraceSummary> summaries = buildTraceSummaries({only});
    ASSERT_EQ(summaries.size(), 1);
    // The values stand for trace id, root name, start, duration and span count; 1250 - 1000 gives
    // 250.
    EXPECT_EQ(summaries[0], (TraceSummary{"t1", "app.launched", 1000, 250, 1}));
    EXPECT_EQ(summaries[0].id(), "t1");

    const QList<SpanRow> rows = buildWaterfallRows({only});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].span, only);
    EXPECT_EQ(rows[0].depth, 0);
}

TEST(TraceSummariesTest, TracesNewestFirstWithTiesByTraceId)
{
    const QList<StoredSpan> spans = {
        span("a", std::nullopt, 100, 150, "old"),
        span("b", std::nullopt, 300, 400, "newest"),
        span("c", std::nullopt, 200, 220, "tie-b"),
        span("d", std::nullopt, 200, 230, "tie-a"),
        span("e", "b", 310, 500, "newest"),
    };
    QStringList order;
    for (const TraceSummary& s : buildTraceSummaries(spans))
        order.append(s.traceId);
    // Both tied traces start at 200 and tie-b comes first in the input, so the order by trace id
    // alone puts tie-a ahead.
    EXPECT_EQ(order, (QStringList{"newest", "tie-a", "tie-b", "old"}));
    // A child that ends after its root lengthens the trace.
    EXPECT_EQ(buildTraceSummaries(spans)[0], (TraceSummary{"newest", "op.b", 300, 200, 2}));
}

TEST(TraceSummariesTest, RootChoiceStartAndDuration)
{
    struct Case {
        const char* what;
        QList<StoredSpan> spans;
        TraceSummary expected;
    };
    // Start is the smallest start and duration the largest end minus it, whichever spans they
    // belong to: the loop of 30-35 and 20-50 gives 20 and 30. The name comes from the earliest
    // root, so the self-parented span sets the start at 5 but leaves the name to op.r, and 9 - 5
    // gives 4. The last range would need 2^64 - 1 milliseconds and is held at the int64 maximum.
    const Case cases[] = {
        {"a parent missing from the input makes a root that names the trace when it starts first",
         {span("child", "gone", 50, 60), span("root", std::nullopt, 100, 200)},
         {"t1", "op.child", 50, 150, 2}},
        {"two roots with the same start: the first in the file",
         {span("x", std::nullopt, 100, 110), span("y", std::nullopt, 100, 300)},
         {"t1", "op.x", 100, 200, 2}},
        {"the earliest span is a child of a later parent: start from the child, name from the parent",
         {span("kid", "parent", 10, 20), span("parent", std::nullopt, 40, 90)},
         {"t1", "op.parent", 10, 80, 2}},
        {"parent links in a loop and nothing else: the first span names the trace",
         {span("p", "q", 30, 35), span("q", "p", 20, 50)},
         {"t1", "op.p", 20, 30, 2}},
        {"a span that names itself as parent is no root",
         {span("self", "self", 5, 6), span("r", std::nullopt, 7, 9)},
         {"t1", "op.r", 5, 4, 2}},
        {"repeated span ids all count",
         {span("dup", std::nullopt, 10, 20), span("dup", std::nullopt, 15, 40), span("c", "dup", 12, 13)},
         {"t1", "op.dup", 10, 30, 3}},
        {"a trace wider than the int64 range of milliseconds saturates",
         {span("lo", std::nullopt, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min() + 1),
          span("hi", std::nullopt, std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max())},
         {"t1", "op.lo", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 2}},
    };
    for (const Case& c : cases) {
        const QList<TraceSummary> summaries = buildTraceSummaries(c.spans);
        // Guards the index below; a failure ends the test, so later cases are not run.
        ASSERT_EQ(summaries.size(), 1) << c.what;
        EXPECT_EQ(summaries[0], c.expected) << c.what;
    }
}

TEST(WaterfallRowsTest, TreeOrderAndDepths)
{
    struct Case {
        const char* what;
        QList<StoredSpan> spans;
        QStringList expected;
    };
    // Roots and siblings are ordered by start, and a span's subtree is finished before its next
    // sibling: b starts at 100 and a at 200, so b1 comes ahead of a. Children belong to a span id,
    // and the first row with that id takes them. That is why the second dup has none, and why
    // inner, which shares its parent's id s, does not list itself and kid again.
    const Case cases[] = {
        {"siblings by start, each subtree complete before the next",
         {span("root", std::nullopt, 0, 100), span("a", "root", 200, 300), span("b", "root", 100, 150),
          span("b1", "b", 120, 130), span("a1", "a", 210, 220)},
         {"op.root@0", "op.b@1", "op.b1@2", "op.a@1", "op.a1@2"}},
        {"a child that starts before its parent stays under it",
         {span("p", std::nullopt, 50, 60), span("c", "p", 10, 70)},
         {"op.p@0", "op.c@1"}},
        {"missing parents make roots, ordered by start; equal starts keep file order",
         {span("late", std::nullopt, 30, 31), span("orphan", "gone", 10, 11), span("tieA", std::nullopt, 20, 21),
          span("tieB", "elsewhere", 20, 22)},
         {"op.orphan@0", "op.tieA@0", "op.tieB@0", "op.late@0"}},
        {"a loop cut off from every root gives no rows",
         {span("p", "q", 1, 2), span("q", "p", 2, 3), span("r", std::nullopt, 5, 6), span("s", "s", 0, 9)},
         {"op.r@0"}},
        {"two roots sharing an id: both shown, their children once, under the first",
         {span("dup", std::nullopt, 10, 20, "t1", "first"), span("dup", std::nullopt, 10, 20, "t1", "second"),
          span("c", "dup", 11, 12)},
         {"first@0", "op.c@1", "second@0"}},
        {"a loop through a repeated id under a root ends",
         {span("s", std::nullopt, 0, 10, "t1", "root"), span("s", "s", 1, 2, "t1", "inner"),
          span("k", "s", 3, 4, "t1", "kid")},
         {"root@0", "inner@1", "kid@1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(buildWaterfallRows(c.spans)), c.expected) << c.what;
}

TEST(WaterfallRowsTest, SummaryRootIsAWaterfallRootAndDeepChainsNeedNoRecursion)
{
    // A chain far deeper than a recursive walk could take on the call stack.
    constexpr int depth = 100000;
    // Filled from the deepest span up, so each child stands before its parent in the input and the
    // builder cannot rely on parents coming first. Span i has parent i - 1 and starts at i, which
    // makes 0 the only root.
    QList<StoredSpan> spans;
    spans.reserve(depth);
    for (int i = depth - 1; i >= 0; --i)
        spans.append(span(QString::number(i), i == 0 ? std::nullopt : std::optional<QString>(QString::number(i - 1)), i, i + 1));
    const QList<SpanRow> rows = buildWaterfallRows(spans);
    ASSERT_EQ(rows.size(), depth);
    // Samples eleven rows, from 0 in steps of 9973 up to 99730. In a single chain, row number,
    // depth and span id must be the same number.
    for (int i = 0; i < depth; i += 9973) {
        EXPECT_EQ(rows[i].depth, i);
        EXPECT_EQ(rows[i].span.spanId, QString::number(i));
    }
    const QList<TraceSummary> summaries = buildTraceSummaries(spans);
    ASSERT_EQ(summaries.size(), 1);
    // Both builders must pick span 0, although it is the last one in the input.
    EXPECT_EQ(summaries[0].rootName, rows[0].span.name);
    EXPECT_EQ(summaries[0].spanCount, depth);
}
