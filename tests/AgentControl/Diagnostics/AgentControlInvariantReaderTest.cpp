/*
 * Checks how the diagnostics router reads the log of invariant violations: which lines decode,
 * which count as malformed, which records scope and filters let through, and how limit, size and
 * cancellation shape the answer. The reading tests build violations, turn them into JSON lines,
 * write these to the log and then read it through the router. The scope test also changes the live
 * workspace: it removes a pane before reading and closes the tab last, since the direct checks
 * after that depend on the tab being gone.
 */
#include "DiagnosticsReaderFixture.h"
#include "Platform/Tracing/TraceFileReader.h"

#include "Platform/Invariants/InvariantViolation.h"

#include <QTimer>

namespace zenquil::diagnosticstest {
namespace {

using InvariantResult = DiagnosticFileReadResult<AgentControlInvariantDiagnosticRecord>;

// Tests that alter the date text of a line rely on toJson writing this second as 22:13:20 UTC;
// with another value the texts to replace would not be found.
constexpr qint64 kBaseSeconds = 1700000000; // 2023-11-14T22:13:20Z
const QByteArray kHeader = R"({"_type":"metadata","schemaVersion":1})";
const QByteArray kMarker = "--- [truncated older invariant entries] ---";

class AgentControlInvariantReaderTest : public DiagnosticsReaderFixture {
protected:
    static InvariantViolation violation(const QString& invariantID, qint64 unixSeconds,
                                        QMap<QString, QString> context = {},
                                        Invariant::Severity severity = Invariant::Severity::Warning,
                                        const QString& integration = "Status Line")
    {
        InvariantViolation v;
        v.id = Uuid::create();
        v.invariantID = invariantID;
        v.integration = integration;
        v.severity = severity;
        v.description = "A rule.";
        v.timestamp = Date::fromUnixSeconds(double(unixSeconds));
        v.context = std::move(context);
        return v;
    }
    // Nothing checks that the pane lives in the tab given, so a test can record a pane under a tab
    // it is not in now.
    QMap<QString, QString> of(const std::shared_ptr<Pane>& pane, const std::shared_ptr<Tab>& owner) const
    {
        return {{"pane.id", Uuid::format(pane->id())}, {"tab.id", Uuid::format(owner->id())}};
    }

    void writeLog(const QList<QByteArray>& each) { writeFile(invariantLogPath(), lines(each)); }

    // The window from 0 to 4000000000000 ms holds the times used by its callers, so time decides
    // nothing here. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value; a failed read is reported and gives an empty result.
    InvariantResult invariantsFor(const AgentControlSource& source, std::optional<QString> tabID = std::nullopt,
                                  std::optional<QString> paneID = std::nullopt, QSet<QString> invariantIDs = {},
                                  QSet<QString> integrations = {}, QSet<QString> severities = {})
    {
        auto outcome = readInvariants(window(0, 4000000000000), source, tabID, paneID, invariantIDs, integrations,
                                      severities);
        EXPECT_TRUE(outcome.result);
        return outcome.result.value_or(InvariantResult{});
    }

    static QStringList idsOf(const QList<AgentControlInvariantDiagnosticRecord>& records)
    {
        QStringList ids;
        for (const auto& r : records)
            ids.append(r.invariantID);
        return ids;
    }
};

TEST_F(AgentControlInvariantReaderTest, LinesAreDecodedStrictlyAndTheHeaderIsNeverCounted)
{
    const InvariantViolation good = violation("good", kBaseSeconds, {{"pane.id", "P"}});
    const auto bad = [&](const char* from, const char* to) {
        QByteArray line = violation("bad", kBaseSeconds).toJson();
        EXPECT_TRUE(line.contains(from)) << from;
        return line.replace(from, to);
    };
    // One hour later on the clock with an offset of one hour is the same instant, so this line is
    // as valid as one with Z.
    const QByteArray zoned = violation("offset zone", kBaseSeconds).toJson().replace("T22:13:20Z", "T23:13:20+01:00");
    QByteArray lowerID = violation("lower id", kBaseSeconds).toJson();
    const QByteArray idText = lowerID.mid(lowerID.indexOf("\"id\":\"") + 6, 36);
    lowerID.replace(idText, idText.toLower());

    // Three lines decode. The malformed ones are the eight made by bad(), the plain text, the line
    // of spaces and the metadata with a space: 8 + 1 + 1 + 1 = 11. The header, the marker and the
    // broken line holding the metadata text fall in neither group.
    writeLog({kHeader,
              kMarker,
              good.toJson(),
              zoned,
              lowerID,
              bad("\"severity\":\"warning\"", "\"severity\":\"Warning\""),
              bad("T22:13:20Z", "T22:13:20.500Z"),
              bad("T22:13:20Z", "T22:13:20"),
              bad("2023-11-14T22:13:20Z", "2023-11-14"),
              bad("\"id\":\"", "\"id\":\"{"),
              bad(",\"context\":{}", ""),
              bad("\"context\":{}", "\"context\":{\"n\":1}"),
              bad("\"description\":\"A rule.\"", "\"description\":null"),
              "not json at all",
              "   ",
              // Holding the metadata text, it is passed over even though it is no header.
              R"({"_type":"metadata","schemaVersion":2,"broken")",
              // With a space the text is not there: counted.
              R"({"_type": "metadata","schemaVersion":1})"});

    const InvariantResult result = invariantsFor(caller(AgentControlScope::Global));
    EXPECT_EQ(idsOf(result.records), (QStringList{"good", "offset zone", "lower id"}));
    EXPECT_EQ(result.malformedLines, 11);
    EXPECT_TRUE(result.sourceTruncated);
    EXPECT_FALSE(result.limitTruncated);
    EXPECT_TRUE(result.files.isEmpty());
    const AgentControlInvariantDiagnosticRecord& first = result.records.first();
    EXPECT_EQ(first.id, good.id);
    EXPECT_EQ(first.description, "A rule.");
    EXPECT_EQ(first.timestamp, good.timestamp);
    EXPECT_EQ(first.context, good.context);
}

TEST_F(AgentControlInvariantReaderTest, AMissingLogGivesAnEmptyResult)
{
    const InvariantResult result = invariantsFor(caller(AgentControlScope::Global));
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_EQ(result.malformedLines, 0);
    EXPECT_FALSE(result.limitTruncated || result.sourceTruncated);
}

TEST_F(AgentControlInvariantReaderTest, TheWindowIsInclusiveAndTheFiltersExact)
{
    // The window counts milliseconds while violation() takes seconds. 60000 ms is 60 s, so the
    // entries at +0 and +60 lie exactly on the two edges, and those at -1 and +61 one second
    // outside.
    const qint64 since = kBaseSeconds * 1000;
    const qint64 until = since + 60000;
    writeLog({kHeader, violation("before", kBaseSeconds - 1).toJson(), violation("at start", kBaseSeconds).toJson(),
              violation("error", kBaseSeconds + 30, {}, Invariant::Severity::Error, "Tabs").toJson(),
              violation("at end", kBaseSeconds + 60).toJson(), violation("after", kBaseSeconds + 61).toJson()});
    const AgentControlSource global = caller(AgentControlScope::Global);

    auto outcome = readInvariants(window(since, until), global);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(idsOf(outcome.result->records), (QStringList{"at start", "error", "at end"}));

    struct Case {
        const char* name;
        QSet<QString> invariantIDs;
        QSet<QString> integrations;
        QSet<QString> severities;
        QStringList ids;
    };
    // An empty set means no filter of that kind. The first case names three ids and gets one back:
    // "after" lies outside the window, and "At start" differs in case from "at start". In the last
    // case "error" passes the id and integration sets but fails on severity, which leaves "at
    // end".
    const Case cases[] = {
        {"ids", {"at end", "after", "At start"}, {}, {}, {"at end"}},
        {"integrations", {}, {"Tabs"}, {}, {"error"}},
        {"severities", {}, {}, {"error"}, {"error"}},
        {"severity in capitals matches nothing", {}, {}, {"Error"}, {}},
        {"all three together", {"error", "at end"}, {"Tabs", "Status Line"}, {"warning"}, {"at end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome = readInvariants(window(since, until), global, {}, {}, c.invariantIDs, c.integrations, c.severities);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(idsOf(outcome.result->records), c.ids);
    }
}

TEST_F(AgentControlInvariantReaderTest, ScopeIsJudgedOnTheContextAndForTabsOnTheLiveWorkspace)
{
    // The pane leaves the tab once its context is recorded, so the log names a pane that the tab
    // no longer has.
    const auto closed = addPane(tab, "Closed");
    const QMap<QString, QString> closedContext = of(closed, tab);
    tab->removePane(closed->id());
    QMap<QString, QString> movedContext = of(foreignPane, tab); // recorded in Main, now in Other
    // The reverse case: the pane is in the caller's tab now, but its entry names the other tab.
    // Tab scope lets it in by the pane's present place, while a tab selector compares the recorded
    // tab.id and leaves it out.
    QMap<QString, QString> siblingRecordedElsewhere = of(siblingPane, otherTab);
    writeLog({kHeader, violation("own", kBaseSeconds, of(ownPane, tab)).toJson(),
              violation("sibling", kBaseSeconds, siblingRecordedElsewhere).toJson(),
              violation("foreign", kBaseSeconds, movedContext).toJson(),
              violation("closed", kBaseSeconds, closedContext).toJson(),
              violation("tab only", kBaseSeconds, {{"tab.id", Uuid::format(tab->id())}}).toJson(),
              violation("pane only", kBaseSeconds, {{"pane.id", Uuid::format(ownPane->id()).toLower()}}).toJson(),
              violation("unscoped", kBaseSeconds).toJson()});
    const QString ownID = Uuid::format(ownPane->id());
    const QString tabID = Uuid::format(tab->id());
    struct Case {
        const char* name;
        AgentControlScope scope;
        std::optional<QString> tab;
        std::optional<QString> pane;
        QStringList ids;
    };
    // Under tab scope "own", "sibling" and "pane only" name panes now in the tab. "foreign" names
    // one living in the other tab and "closed" one that was removed, while "tab only" and
    // "unscoped" name no pane, so they stay out even where tab.id fits. Ids match in either letter
    // case, as the lowered selectors and the lowered pane.id show.
    const Case cases[] = {
        {"global sees all", AgentControlScope::Global, {}, {},
         {"own", "sibling", "foreign", "closed", "tab only", "pane only", "unscoped"}},
        {"global with a pane selector needs pane.id", AgentControlScope::Global, {}, ownID.toLower(),
         {"own", "pane only"}},
        {"global with a tab selector needs tab.id", AgentControlScope::Global, tabID, {},
         {"own", "foreign", "closed", "tab only"}},
        {"tab sees the panes now in its tab", AgentControlScope::Tab, {}, {}, {"own", "sibling", "pane only"}},
        {"tab with its tab selected", AgentControlScope::Tab, tabID.toLower(), {}, {"own"}},
        {"pane sees its own pane", AgentControlScope::Pane, {}, {}, {"own", "pane only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(invariantsFor(caller(c.scope), c.tab, c.pane).records), c.ids);
    }

    // The same question asked directly, and for a tab that is gone from the workspace.
    InvariantViolation own = violation("own", kBaseSeconds, of(ownPane, tab));
    EXPECT_TRUE(router.invariantAllowed(own, caller(AgentControlScope::Tab), {}, {}));
    appState.closeTab(tab);
    EXPECT_FALSE(router.invariantAllowed(own, caller(AgentControlScope::Tab), {}, {}));
    // Pane scope rests on the recorded pane.id matching the caller's pane, so closing the tab
    // takes nothing away.
    EXPECT_TRUE(router.invariantAllowed(own, caller(AgentControlScope::Pane), {}, {}));
}

TEST_F(AgentControlInvariantReaderTest, TheNewestLimitAreReturnedOldestFirst)
{
    // The log gets 31 entries. With a limit of 5 the last five lines are v26 to v29 and the late
    // one; sorting by time then puts the late one, at +25, in front of v26.
    QList<QByteArray> log{kHeader};
    for (int i = 0; i < 30; ++i)
        log.append(violation(QString("v%1").arg(i), kBaseSeconds + i).toJson());
    // Appended later with an earlier time: it is among the newest lines, sorted to the front.
    log.append(violation("late line, early time", kBaseSeconds + 25).toJson());
    writeLog(log);

    auto outcome = readInvariants(window(0, 4000000000000, 5), caller(AgentControlScope::Global));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(idsOf(outcome.result->records), (QStringList{"late line, early time", "v26", "v27", "v28", "v29"}));
    EXPECT_TRUE(outcome.result->limitTruncated);

    // A limit equal to the number of matches leaves nothing out, so the flag stays off.
    outcome = readInvariants(window(0, 4000000000000, 31), caller(AgentControlScope::Global));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->records.size(), 31);
    EXPECT_FALSE(outcome.result->limitTruncated);
    // Equal times keep their order in the file.
    EXPECT_EQ(outcome.result->records.at(25).invariantID, "v25");
    EXPECT_EQ(outcome.result->records.at(26).invariantID, "late line, early time");
}

TEST_F(AgentControlInvariantReaderTest, TheContextIsRedactedAfterTheScopeCheck)
{
    // Length decides at 256: "attempt" has exactly that many characters and stays, while
    // "pane.name" has 257 and goes. The worktree path and the error domain are short and go all
    // the same, the latter despite its capitals.
    QMap<QString, QString> context = of(ownPane, tab);
    context.insert("worktree.path", "/secret");
    context.insert("Error.Domain", "x");
    context.insert("pane.name", QString(257, u'n'));
    context.insert("attempt", QString(256, u'1'));
    writeLog({kHeader, violation("v", kBaseSeconds, context).toJson()});
    const InvariantResult result = invariantsFor(caller(AgentControlScope::Pane));
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records.first().context.keys(), (QStringList{"attempt", "pane.id", "tab.id"}));
}

TEST_F(AgentControlInvariantReaderTest, ALargeLogIsCutToItsNewestWholeLines)
{
    QByteArray text = kHeader + '\n';
    qint64 count = 0;
    // The text ends up more than 4096 bytes over the read limit, so the header and the oldest
    // lines lie outside the part that is read. The entries share one second, so their order in the
    // file decides which is newest.
    while (text.size() <= TraceFileReader::kMaxReadBytes + 4096)
        text += violation(QString("v%1").arg(count++), kBaseSeconds).toJson() + '\n';
    writeFile(invariantLogPath(), text);

    auto outcome = readInvariants(window(0, 4000000000000, 10), caller(AgentControlScope::Global));
    ASSERT_TRUE(outcome.result);
    // The line cut in two is no damage of the log; the cut is told as older entries left out.
    EXPECT_EQ(outcome.result->malformedLines, 0);
    EXPECT_TRUE(outcome.result->sourceTruncated);
    EXPECT_EQ(outcome.result->records.last().invariantID, QString("v%1").arg(count - 1));
}

TEST_F(AgentControlInvariantReaderTest, ACancelledReadGivesTheCancellationAndNoResult)
{
    QList<QByteArray> log{kHeader};
    for (int i = 0; i < 2000; ++i)
        log.append(violation("v", kBaseSeconds).toJson());
    writeLog(log);

    CancelToken cancel;
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns == 3)
            cancel.cancel();
    });
    // A timer of 0 ms fires on each pass of the event loop, so turns can rise only if the read
    // gives way in between. The log is long enough for the read to last beyond the third firing,
    // which cancels it.
    ticker.start(0);
    const auto outcome = readInvariants(window(0, 4000000000000), caller(AgentControlScope::Global), {}, {}, {}, {},
                                        {}, cancel);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.result);
    EXPECT_GE(turns, 3);
}

} // namespace
} // namespace zenquil::diagnosticstest
