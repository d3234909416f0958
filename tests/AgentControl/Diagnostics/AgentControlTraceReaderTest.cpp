/*
 * Checks how the router reads trace files below the traces folder: which files are taken, which
 * metadata and span lines are accepted, and how scope, window, limit, redaction, the size cut and
 * cancellation shape the result. A file's first line is its metadata and decides whether the
 * caller may see the file; the lines after it are judged one by one as spans. The tests write such
 * files, read them through the router and compare records, listed files and malformed lines.
 * Records come sorted by start time, files in path order, so the two lists can differ in order.
 */
#include "DiagnosticsReaderFixture.h"
#include "Platform/Tracing/TraceFileReader.h"

#include <QTimer>

#include <sys/stat.h>

namespace zenquil::diagnosticstest {
namespace {

using TraceResult = DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord>;

class AgentControlTraceReaderTest : public DiagnosticsReaderFixture {
protected:
    QString trace(const QString& relative) const { return QDir(tracesFolder()).filePath(relative); }

    QStringList paneNamesOf(const QList<AgentControlTraceFileMetadata>& files) const
    {
        QStringList names;
        for (const AgentControlTraceFileMetadata& file : files)
            names.append(file.paneName);
        return names;
    }

    // The caller's pane, its sibling, a pane of the other tab, the global file, and a pane that
    // was closed but whose file still names the caller's tab.
    void writeScopeFixture()
    {
        // The start times rise from 10 to 50 in the order written here, so the expected names
        // follow it, although path order puts closed.jsonl first.
        writeFile(trace("Main/own.jsonl"), lines({metadataLine(ownPane, tab), spanLine("own", 10, 11)}));
        writeFile(trace("Main/sibling.jsonl"), lines({metadataLine(siblingPane, tab), spanLine("sibling", 20, 21)}));
        // The pane id is fresh, so no pane in the workspace has it, while the tab id is that of
        // the live tab.
        writeFile(trace("Main/closed.jsonl"),
                  lines({metadataLine(Uuid::format(Uuid::create()), "Closed", Uuid::format(tab->id()), "Main"),
                         spanLine("closed", 30, 31)}));
        writeFile(trace("Other/foreign.jsonl"),
                  lines({metadataLine(foreignPane, otherTab), spanLine("foreign", 40, 41)}));
        writeFile(trace("_global/global.jsonl"), lines({globalMetadataLine(), spanLine("global", 50, 51)}));
    }
};

TEST_F(AgentControlTraceReaderTest, OnlyJsonlFilesWhoseFirstLineIsMetadataAreRead)
{
    const QByteArray own = metadataLine(ownPane, tab);
    writeFile(trace("Main/a-own.jsonl"),
              lines({own, "--- [truncated older trace entries] ---", spanLine("kept", 10, 12)}));
    writeFile(trace("Main/b-metadata-only.jsonl"), lines({own}));
    writeFile(trace("Main/c-marker-first.jsonl"),
              lines({"--- [truncated older trace entries] ---", own, spanLine("unread", 10, 12)}));
    // Empty and blank files are passed over without counting as malformed, unlike c and j, whose
    // first line holds text that is not metadata.
    writeFile(trace("Main/d-empty.jsonl"), QByteArray());
    writeFile(trace("Main/e-blank.jsonl"), "\n\r\n\n");
    writeFile(trace("Main/f-upper.JSONL"), lines({own, spanLine("upper", 10, 12)}));
    writeFile(trace("Main/g-other.log"), lines({own, spanLine("other", 10, 12)}));
    writeFile(trace("Main/h.jsonl.bak"), lines({own, spanLine("backup", 10, 12)}));
    writeFile(trace("deep/er/still/i-deep.jsonl"), lines({own, spanLine("deep", 11, 12)}));
    writeFile(trace("Main/j-span-first.jsonl"), lines({spanLine("span first", 10, 12), own}));
    // Links are not followed, neither to files nor to folders. Otherwise "kept" would come back
    // twice and "outside" would be read from beyond the traces folder.
    ASSERT_TRUE(QFile::link(trace("Main/a-own.jsonl"), trace("Main/k-link.jsonl")));
    ASSERT_TRUE(QDir().mkpath(home.path("elsewhere")));
    writeFile(home.path("elsewhere/l-outside.jsonl"), lines({own, spanLine("outside", 10, 12)}));
    ASSERT_TRUE(QFile::link(home.path("elsewhere"), trace("linked-folder")));
    // Opening this FIFO for reading would block, since nothing writes to it, so it has to be
    // skipped by its kind before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(trace("Main/m-fifo.jsonl")).constData(), 0600), 0);

    const TraceResult result = tracesFor(caller(AgentControlScope::Global));
    EXPECT_EQ(namesOf(result.records), (QStringList{"kept", "deep"}));
    // Listed in path order, whether or not they gave records; the skipped ones are not.
    ASSERT_EQ(result.files.size(), 3);
    // The three are a-own, b-metadata-only and i-deep, in this order because the capital M of Main
    // sorts ahead of the d of deep.
    EXPECT_EQ(result.files.at(0), (AgentControlTraceFileMetadata{Uuid::format(ownPane->id()), "Own",
                                                                 Uuid::format(tab->id()), "Main",
                                                                 "2026-12-15T03:22:49Z"}));
    EXPECT_EQ(result.files.at(1), result.files.at(0));
    EXPECT_EQ(result.records.at(1).file, result.files.at(2));
    // The marker first and the span first: one malformed line per file.
    EXPECT_EQ(result.malformedLines, 2);
    EXPECT_TRUE(result.sourceTruncated);
    EXPECT_FALSE(result.limitTruncated);
}

TEST_F(AgentControlTraceReaderTest, MetadataNeedsItsTypeAndFiveTexts)
{
    struct Case {
        const char* name;
        QByteArray line;
        bool metadata;
    };
    // Each of the five texts has to be present as a string but may be empty. Key order plays no
    // part, and a number is not turned into text.
    const Case cases[] = {
        {"as written", metadataLine("P", "p", "T", "t"), true},
        {"empty texts",
         R"({"_type":"metadata","paneId":"","paneName":"","tabId":"","tabName":"","createdAt":""})", true},
        {"no resource", R"({"tabName":"t","_type":"metadata","paneId":"P","paneName":"p","tabId":"T","createdAt":"c"})",
         true},
        {"other type", R"({"_type":"span","paneId":"P","paneName":"p","tabId":"T","tabName":"t","createdAt":"c"})",
         false},
        {"no createdAt", R"({"_type":"metadata","paneId":"P","paneName":"p","tabId":"T","tabName":"t"})", false},
        {"numeric pane", R"({"_type":"metadata","paneId":1,"paneName":"p","tabId":"T","tabName":"t","createdAt":"c"})",
         false},
        {"array", R"([{"_type":"metadata"}])", false},
        {"not JSON", "--- [truncated older trace entries] ---", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentControlDiagnosticsRouter::traceMetadata(QString::fromUtf8(c.line)).has_value(), c.metadata);
    }
}

TEST_F(AgentControlTraceReaderTest, EachScopeAndSelectorIsJudgedOnTheFilesMetadata)
{
    writeScopeFixture();
    const QString ownID = Uuid::format(ownPane->id());
    const QString tabID = Uuid::format(tab->id());
    struct Case {
        const char* name;
        AgentControlScope scope;
        std::optional<QString> tab;
        std::optional<QString> pane;
        QStringList spans;
    };
    // Tab scope compares the tab id stored in the file, so the closed pane's file stays visible
    // although the workspace has no such pane. The global file passes a tab or pane selector under
    // global scope, but tab and pane scope leave it out. Selectors match ids in either letter
    // case.
    const Case cases[] = {
        {"global sees everything", AgentControlScope::Global, {}, {}, {"own", "sibling", "closed", "foreign", "global"}},
        {"global with a tab keeps the global file", AgentControlScope::Global, tabID.toLower(), {},
         {"own", "sibling", "closed", "global"}},
        {"global with a pane keeps the global file", AgentControlScope::Global, {}, ownID, {"own", "global"}},
        {"tab sees its tab, closed panes included", AgentControlScope::Tab, {}, {}, {"own", "sibling", "closed"}},
        {"tab with a pane of its tab", AgentControlScope::Tab, {}, Uuid::format(siblingPane->id()).toLower(),
         {"sibling"}},
        {"pane sees its own pane only", AgentControlScope::Pane, {}, {}, {"own"}},
        {"pane with its tab selected", AgentControlScope::Pane, tabID, {}, {"own"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TraceResult result = tracesFor(caller(c.scope), c.tab, c.pane);
        QStringList names = namesOf(result.records);
        EXPECT_EQ(names, c.spans);
        // Each file of the fixture holds one span, so the two counts agree. A file out of scope is
        // not listed and adds nothing to the malformed lines either.
        EXPECT_EQ(result.files.size(), c.spans.size());
        EXPECT_EQ(result.malformedLines, 0);
    }
}

TEST_F(AgentControlTraceReaderTest, SpanLinesAreReadTolerantlyAndBadOnesCounted)
{
    struct Case {
        const char* name;
        QByteArray line;
        bool readable;
        qint64 start = 0;
        qint64 end = 0;
        qint64 duration = 0;
        std::optional<QString> parent = std::nullopt;
        QMap<QString, QString> attributes = {};
    };
    // A numeric durationMs is taken over and truncated: 9.9 gives 9, although 103 - 100 is 3. If
    // it is missing or a string, end minus start is used: 107 - 100 = 7 in place of "5". Times are
    // truncated before subtracting, so 100.9 and 104.2 give 104 - 100 = 4, where 104.2 - 100.9
    // would give 3.
    const Case cases[] = {
        {"complete", R"({"name":"n","traceId":"t","spanId":"s","parentSpanId":"p","startEpochMs":100,"endEpochMs":105,"durationMs":5,"attributes":{"result":"ok"}})",
         true, 100, 105, 5, QString("p"), {{"result", "ok"}}},
        {"duration as a string", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":107,"durationMs":"5"})",
         true, 100, 107, 7},
        {"duration missing", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":103})", true, 100, 103, 3},
        {"duration kept as written", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":103,"durationMs":9.9})",
         true, 100, 103, 9},
        {"fractional times truncated", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100.9,"endEpochMs":104.2})", true, 100, 104, 4},
        {"attribute of another type empties the map", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":100,"attributes":{"a":"x","b":2}})",
         true, 100, 100, 0},
        {"attributes not an object", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":100,"attributes":["a"]})",
         true, 100, 100, 0},
        {"parent of another type", R"({"name":"n","traceId":"t","spanId":"s","parentSpanId":7,"startEpochMs":100,"endEpochMs":100})",
         true, 100, 100, 0},
        {"a huge duration written out is fine", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":-9000000000000000000,"endEpochMs":9000000000000000000,"durationMs":1})",
         true, -9000000000000000000, 9000000000000000000, 1},
        {"start as a string of digits", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":"100","endEpochMs":105})", false},
        {"end missing", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":100})", false},
        {"name missing", R"({"traceId":"t","spanId":"s","startEpochMs":100,"endEpochMs":105})", false},
        {"span id not a string", R"({"name":"n","traceId":"t","spanId":5,"startEpochMs":100,"endEpochMs":105})", false},
        {"start outside 64 bits", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":1e19,"endEpochMs":105})", false},
        {"end minus start overflows", R"({"name":"n","traceId":"t","spanId":"s","startEpochMs":-9000000000000000000,"endEpochMs":9000000000000000000})", false},
        {"not an object", R"([1,2])", false},
        {"spaces", "   ", false},
        {"cut off", R"({"name":"n","traceId":"t","spa)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(trace("Main/own.jsonl"), lines({metadataLine(ownPane, tab), c.line}));
        // The widest window lets a start of -9000000000000000000 through. From there to
        // 9000000000000000000 the difference is 18000000000000000000, above the 64-bit maximum of
        // about 9.22e18, so that line is malformed unless a duration is written out and no
        // subtraction is needed.
        const auto outcome = readTraces(window(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()),
                                        caller(AgentControlScope::Pane));
        ASSERT_TRUE(outcome.result);
        const TraceResult& result = *outcome.result;
        EXPECT_EQ(result.malformedLines, c.readable ? 0 : 1);
        ASSERT_EQ(result.records.size(), c.readable ? 1 : 0);
        if (!c.readable)
            continue;
        const AgentControlTraceDiagnosticRecord& r = result.records.first();
        EXPECT_EQ(r.startEpochMs, c.start);
        EXPECT_EQ(r.endEpochMs, c.end);
        EXPECT_EQ(r.durationMs, c.duration);
        EXPECT_EQ(r.parentSpanID, c.parent);
        // One value that is not a string empties the whole map, dropping "a" along with "b", but
        // the span itself still counts as readable.
        EXPECT_EQ(r.attributes, c.attributes);
    }
}

TEST_F(AgentControlTraceReaderTest, LinesMayEndInCarriageReturnAndLineFeed)
{
    // The carriage return before each line feed belongs to the line ending, and the pair at the
    // very end of the file adds no malformed line.
    writeFile(trace("Main/own.jsonl"),
              metadataLine(ownPane, tab) + "\r\n" + spanLine("a", 10, 11) + "\r\n" + spanLine("b", 12, 13) + "\r\n");
    const TraceResult result = tracesFor(caller(AgentControlScope::Pane));
    EXPECT_EQ(namesOf(result.records), (QStringList{"a", "b"}));
    EXPECT_EQ(result.malformedLines, 0);
}

TEST_F(AgentControlTraceReaderTest, TheWindowIsInclusiveAndJudgedOnTheStartAlone)
{
    // The first span ends inside the window but starts at 999, so it is out; "at the end" runs on
    // to 9000 and is in, since it starts at 2000.
    writeFile(trace("Main/own.jsonl"), lines({metadataLine(ownPane, tab), spanLine("before, ending inside", 999, 1500),
                                              spanLine("at the start", 1000, 1001), spanLine("at the end", 2000, 9000),
                                              spanLine("after", 2001, 2002), spanLine("other name", 1500, 1501)}));
    auto outcome = readTraces(window(1000, 2000), caller(AgentControlScope::Pane));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(namesOf(outcome.result->records), (QStringList{"at the start", "other name", "at the end"}));

    outcome = readTraces(window(1000, 2000), caller(AgentControlScope::Pane), {}, {}, {"at the end", "At the start"});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(namesOf(outcome.result->records), (QStringList{"at the end"}));
    EXPECT_FALSE(outcome.result->limitTruncated); // filtered spans are not counted anywhere
}

TEST_F(AgentControlTraceReaderTest, TheLimitKeepsTheLastMatchesReadThenSortsThemStably)
{
    // Read first, but later in time: the limit follows reading order, not start times.
    QList<QByteArray> first{metadataLine(ownPane, tab)};
    // 75 late spans are read first, then 75 early ones and the tie, 151 in all. A limit of 100
    // pushes out the first 51 read, late 0 to late 50, and leaves 24 late spans and the 76 of the
    // second file, which are then sorted by start.
    for (int i = 0; i < 75; ++i)
        first.append(spanLine(QString("late %1").arg(i), 2000 + i, 2000 + i));
    QList<QByteArray> second{metadataLine(siblingPane, tab)};
    for (int i = 0; i < 75; ++i)
        second.append(spanLine(QString("early %1").arg(i), 1000 + i, 1000 + i));
    second.append(spanLine("tie second", 1000, 1000));
    writeFile(trace("Main/a.jsonl"), lines(first));
    writeFile(trace("Main/b.jsonl"), lines(second));

    auto outcome = readTraces(window(0, 10000, 100), caller(AgentControlScope::Tab));
    ASSERT_TRUE(outcome.result);
    const TraceResult& result = *outcome.result;
    ASSERT_EQ(result.records.size(), 100);
    EXPECT_TRUE(result.limitTruncated);
    EXPECT_EQ(result.records.at(0).name, "early 0");
    EXPECT_EQ(result.records.at(1).name, "tie second"); // same start, read later
    EXPECT_EQ(result.records.at(2).name, "early 1");
    // The tie takes index 1, so from early 1 on, early n sits at n + 1: early 74 is at 75, and the
    // remaining late ones follow from 76.
    EXPECT_EQ(result.records.at(75).name, "early 74");
    EXPECT_EQ(result.records.at(76).name, "late 51"); // the 51 read first were pushed out
    EXPECT_EQ(result.records.last().name, "late 74");

    outcome = readTraces(window(0, 10000, 151), caller(AgentControlScope::Tab));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->records.size(), 151);
    EXPECT_FALSE(outcome.result->limitTruncated);
}

TEST_F(AgentControlTraceReaderTest, AttributesAreRedacted)
{
    // A value of 256 characters stays and one of 257 goes. The last three values are short and go
    // all the same, the path despite the capital in its key.
    writeFile(trace("Main/own.jsonl"),
              lines({metadataLine(ownPane, tab),
                     spanLine("s", 10, 11,
                              {{"pane.id", Uuid::format(ownPane->id())},
                               {"limit.256", QString(256, u'x')},
                               {"limit.257", QString(257, u'x')},
                               {"profile.enabled_env_var.count", "2"},
                               {"worktree.Path", "/secret"},
                               {"error.message", "boom"}})}));
    const TraceResult result = tracesFor(caller(AgentControlScope::Pane));
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records.first().attributes.keys(), (QStringList{"limit.256", "pane.id"}));
}

TEST_F(AgentControlTraceReaderTest, ALargeFileIsCutToItsNewestWholeLinesKeepingItsMetadata)
{
    // Span lines of one length, so the cut point can be computed.
    const QByteArray metadata = metadataLine(ownPane, tab);
    QByteArray text = metadata + '\n';
    // The number in the name is padded to seven digits and the start times have seven digits as
    // well, which is what keeps the lines equally long.
    const auto fixedSpan = [](qint64 i) {
        return spanLine(QString("span %1").arg(i, 7, 10, QLatin1Char('0')), 1000000 + i, 1000000 + i);
    };
    const qint64 lineBytes = fixedSpan(0).size() + 1;
    qint64 count = 0;
    while (text.size() <= TraceFileReader::kMaxReadBytes + 3 * lineBytes)
        text += fixedSpan(count++) + '\n';
    writeFile(trace("Main/own.jsonl"), text);

    // Where the last kMaxReadBytes bytes begin, counted from the first span line, hence without
    // the metadata line and its line feed. A remainder of 0 would mean a cut at a line's start,
    // lineBytes - 1 a cut at its line feed.
    const qint64 tailStart = text.size() - TraceFileReader::kMaxReadBytes - (metadata.size() + 1);
    // The cut falls inside a line's text for this fixture, neither at its start nor at its end.
    ASSERT_NE(tailStart % lineBytes, 0);
    ASSERT_NE(tailStart % lineBytes, lineBytes - 1);
    const qint64 firstWholeLine = tailStart / lineBytes + 1;

    auto outcome = readTraces(window(0, 4000000000000, 200), caller(AgentControlScope::Pane));
    ASSERT_TRUE(outcome.result);
    const TraceResult& result = *outcome.result;
    // The metadata line lies ahead of the tail, so it has to be taken from the head of the file;
    // without it the file could be neither listed nor judged for scope.
    EXPECT_EQ(result.files.size(), 1);
    EXPECT_EQ(result.malformedLines, 0); // the line cut in two is no damage of the file
    EXPECT_TRUE(result.sourceTruncated);
    EXPECT_TRUE(result.limitTruncated);
    ASSERT_EQ(result.records.size(), 200);
    EXPECT_EQ(result.records.last().startEpochMs, 1000000 + count - 1);

    // With room for all: the first whole line after the cut is the oldest, nothing before it.
    outcome = readTraces(window(0, 1000000 + firstWholeLine, 200), caller(AgentControlScope::Pane));
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->records.size(), 1);
    EXPECT_EQ(outcome.result->records.first().startEpochMs, 1000000 + firstWholeLine);
}

TEST_F(AgentControlTraceReaderTest, ACancelledReadGivesTheCancellationAndNoResult)
{
    QList<QByteArray> spans{metadataLine(ownPane, tab)};
    for (int i = 0; i < 1000; ++i)
        spans.append(spanLine("s", 10, 11));
    for (int file = 0; file < 5; ++file)
        writeFile(trace(QString("Main/%1.jsonl").arg(file)), lines(spans));

    // Other work of the loop runs while the read is under way; it cancels the read.
    CancelToken cancel;
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns == 3)
            cancel.cancel();
    });
    // With an interval of 0 the timer fires on each pass of the event loop, so turns can reach 3
    // only if the read gives way in between.
    ticker.start(0);
    const auto outcome = readTraces(window(0, 100, 200), caller(AgentControlScope::Pane), {}, {}, {}, cancel);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.result);
    EXPECT_GE(turns, 3);

    CancelToken already;
    already.cancel();
    EXPECT_TRUE(readTraces(window(0, 100), caller(AgentControlScope::Pane), {}, {}, {}, already).cancelled);
}

TEST_F(AgentControlTraceReaderTest, NoFolderGivesAnEmptyResult)
{
    // The test writes no trace file first; having nothing to read gives an empty result, not a
    // failed read.
    const TraceResult result = tracesFor(caller(AgentControlScope::Global));
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_EQ(result.malformedLines, 0);
    EXPECT_FALSE(result.limitTruncated || result.sourceTruncated);
}

} // namespace
} // namespace zenquil::diagnosticstest
