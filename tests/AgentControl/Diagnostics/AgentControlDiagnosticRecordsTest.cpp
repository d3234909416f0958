/*
 * Checks the JSON form of trace and invariant records and of the query results that hold them. A
 * record is encoded, its text compared, then decoded and held against the original; refusals are
 * shown by cutting or changing a piece of that valid text. The helpers encoded and decoded use the
 * program's own writer and reader, and traceRecord gives a fresh copy of one sample.
 */
#include "AgentControl/Diagnostics/AgentControlInvariantQueryResult.h"
#include "AgentControl/Diagnostics/AgentControlTraceQueryResult.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

template <class T>
QByteArray encoded(const T& record)
{
    JsonWriter w;
    record.writeJson(w);
    return w.take();
}

// Gives nothing both when the text is not JSON and when the record cannot be read from it. A test
// that cuts text must therefore leave valid JSON behind to prove its point.
template <class T>
std::optional<T> decoded(const QByteArray& text)
{
    const auto value = JsonReader::parse(text);
    if (!value)
        return std::nullopt;
    JsonDecoder d(*value);
    return T::fromJson(d);
}

// The end lies 5 ms after the start, in step with durationMs. parentSpanID stays unset, which
// makes this a root span.
AgentControlTraceDiagnosticRecord traceRecord()
{
    AgentControlTraceDiagnosticRecord r;
    r.file = {"0A0B", "Main", "0C0D", "Repo/x", "2026-12-15T03:22:49Z"};
    r.name = "pane.created";
    r.traceID = "t1";
    r.spanID = "s1";
    r.startEpochMs = 1700000000000;
    r.endEpochMs = 1700000000005;
    r.durationMs = 5;
    r.attributes = {{"pane.id", "0A0B"}, {"result", "ok"}};
    return r;
}

TEST(AgentControlDiagnosticRecordsTest, ATraceRecordIsWrittenInItsOwnKeysAndReadBack)
{
    AgentControlTraceDiagnosticRecord root = traceRecord();
    // The slash in Repo/x is written as \/, and a root span gets no parentSpanID key.
    EXPECT_EQ(encoded(root),
              QByteArray(R"({"file":{"paneID":"0A0B","paneName":"Main","tabID":"0C0D","tabName":"Repo\/x",)"
                         R"("createdAt":"2026-12-15T03:22:49Z"},"name":"pane.created","traceID":"t1","spanID":"s1",)"
                         R"("startEpochMs":1700000000000,"endEpochMs":1700000000005,"durationMs":5,)"
                         R"("attributes":{"pane.id":"0A0B","result":"ok"}})"));
    EXPECT_EQ(decoded<AgentControlTraceDiagnosticRecord>(encoded(root)), root);

    // With a parent, the key stands between spanID and startEpochMs. An empty attribute map is
    // written as {} and not left out.
    AgentControlTraceDiagnosticRecord child = traceRecord();
    child.parentSpanID = "p1";
    child.attributes.clear();
    EXPECT_TRUE(encoded(child).contains(R"("spanID":"s1","parentSpanID":"p1","startEpochMs")"));
    EXPECT_TRUE(encoded(child).endsWith(R"("attributes":{}})"));
    EXPECT_EQ(decoded<AgentControlTraceDiagnosticRecord>(encoded(child)), child);
}

TEST(AgentControlDiagnosticRecordsTest, DecodingATraceRecordRequiresEveryKeyButTheParent)
{
    const QByteArray text = encoded(traceRecord());
    for (const char* key : {"\"durationMs\":5,", "\"name\":\"pane.created\",", "\"createdAt\":\"2026-12-15T03:22:49Z\""}) {
        SCOPED_TRACE(key);
        QByteArray without = text;
        without.replace(key, "");
        // createdAt is the last key of its object, so cutting it leaves a comma before the brace.
        // Without this repair the text would be refused as bad JSON and not for the missing key.
        without.replace(",}", "}");
        EXPECT_FALSE(decoded<AgentControlTraceDiagnosticRecord>(without));
    }
    QByteArray wrongType = text;
    // Attribute values must be strings; a number is refused, not converted.
    wrongType.replace(R"("result":"ok")", R"("result":1)");
    EXPECT_FALSE(decoded<AgentControlTraceDiagnosticRecord>(wrongType));
}

TEST(AgentControlDiagnosticRecordsTest, AnInvariantRecordWritesAnUpperCaseIdAndAReferenceDate)
{
    AgentControlInvariantDiagnosticRecord r;
    // Parsed from lower case, so the upper case in the expected text must come from the writer.
    r.id = *Uuid::parse(u"0a1b2c3d-0000-4000-8000-00000000abcd");
    r.invariantID = "statusline.lines.source";
    r.integration = "Status Line";
    r.severity = Invariant::Severity::Error;
    r.description = "Lines come from one source.";
    // 1700000000 Unix seconds less 978307200, the seconds from 1970 to the start of 2001, gives
    // the 721692800 written below.
    r.timestamp = Date::fromUnixSeconds(1700000000.0);
    r.context = {{"pane.id", "P"}};
    EXPECT_EQ(encoded(r),
              QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","invariantID":"statusline.lines.source",)"
                         R"("integration":"Status Line","severity":"error","description":"Lines come from one source.",)"
                         R"("timestamp":721692800,"context":{"pane.id":"P"}})"));
    EXPECT_EQ(decoded<AgentControlInvariantDiagnosticRecord>(encoded(r)), r);

    QByteArray badSeverity = encoded(r);
    // Severity names are matched in their exact case.
    badSeverity.replace("\"error\"", "\"Error\"");
    EXPECT_FALSE(decoded<AgentControlInvariantDiagnosticRecord>(badSeverity));
    QByteArray noContext = encoded(r);
    // The comma ahead of the key goes with it, which keeps the rest valid JSON.
    noContext.replace(R"(,"context":{"pane.id":"P"})", "");
    EXPECT_FALSE(decoded<AgentControlInvariantDiagnosticRecord>(noContext));
}

TEST(AgentControlDiagnosticRecordsTest, QueryResultsWriteEveryKeyInOrderAndReadBack)
{
    AgentControlTraceQueryResult traces;
    traces.availability.tracesReadable = true;
    traces.metadata.query = {10, 20, 5};
    traces.metadata.returnedCount = 1;
    traces.metadata.legacyFiles = {{"debug-trace.log", false, 0}};
    traces.files = {traceRecord().file};
    traces.records = {traceRecord()};
    const QByteArray text = encoded(traces);
    EXPECT_TRUE(text.startsWith(R"({"availability":{"debugModeEnabled":false,"tracesReadable":true,)"));
    const qsizetype metadata = text.indexOf(R"(,"metadata":{"query":{"sinceEpochMs":10,"untilEpochMs":20,"limit":5})");
    const qsizetype files = text.indexOf(R"(,"files":[{"paneID":"0A0B")");
    const qsizetype records = text.indexOf(R"(,"records":[{"file":)");
    // indexOf gives -1 for a pattern that is not found, and then one of these comparisons fails,
    // so the line checks presence as well as order.
    EXPECT_TRUE(metadata > 0 && files > metadata && records > files) << text.constData();
    EXPECT_EQ(decoded<AgentControlTraceQueryResult>(text), traces);

    AgentControlTraceQueryResult empty;
    EXPECT_TRUE(encoded(empty).endsWith(R"("files":[],"records":[]})"));
    QByteArray withoutFiles = encoded(empty);
    // An empty list is still written, and reading insists on the key: empty is not the same as
    // missing.
    withoutFiles.replace(R"("files":[],)", "");
    EXPECT_FALSE(decoded<AgentControlTraceQueryResult>(withoutFiles));

    AgentControlInvariantQueryResult invariants;
    AgentControlInvariantDiagnosticRecord record;
    // The severity and timestamp keep their defaults, so the round trip covers those too.
    record.id = Uuid::create();
    record.invariantID = "x";
    invariants.records = {record};
    const QByteArray invariantText = encoded(invariants);
    // Invariant results have no files key; records follows straight after a closing brace.
    EXPECT_FALSE(invariantText.contains("\"files\""));
    EXPECT_TRUE(invariantText.contains(R"(},"records":[{"id":")"));
    EXPECT_EQ(decoded<AgentControlInvariantQueryResult>(invariantText), invariants);
}

} // namespace
} // namespace zenquil
