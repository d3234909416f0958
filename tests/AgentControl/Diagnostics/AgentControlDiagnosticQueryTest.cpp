/*
 * Pins down how a diagnostic query's optional window and limit are parsed, checked and resolved,
 * and how the argument and result records translate to and from JSON. Tables of cases run through
 * invalidParamsDetail, which turns a thrown MCPException into its text, so success and refusal are
 * compared in the same way, with an empty string for success. Argument records go through
 * decodeArguments, which hands back the decoder's verdict beside the record. The tests share
 * constants but no changing state, and the clock is passed in as a fixed instant.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticAvailability.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQuery.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticQueryMetadata.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticResourceQuery.h"
#include "AgentControl/Diagnostics/AgentControlInvariantQueryArguments.h"
#include "AgentControl/Diagnostics/AgentControlLogQueryArguments.h"
#include "AgentControl/Diagnostics/AgentControlTraceQueryArguments.h"
#include "AgentControl/MCP/MCPException.h"
#include "Support/JsonDecoder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace zenquil {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// The ends of the signed 64-bit range, used to show that filling in a missing start does not wrap
// around.
constexpr qint64 lowest = std::numeric_limits<qint64>::min();
constexpr qint64 highest = std::numeric_limits<qint64>::max();

// Builds an instant from a millisecond count, so that "now" is a plain number and the expected
// window can be written out.
system_clock::time_point at(qint64 epochMs)
{
    return system_clock::time_point(milliseconds(epochMs));
}

// The detail of the invalid-params error the call throws; empty when it throws nothing.
template <class F>
std::string invalidParamsDetail(F&& call)
{
    // An exception of another type is not caught here; it reaches GoogleTest, which fails the
    // running test.
    try {
        call();
    } catch (const MCPException& e) {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // A wrong kind is reported and the detail is still returned.
        EXPECT_EQ(e.error().kind, MCPError::Kind::InvalidParams);
        // -32602 is the JSON-RPC code for invalid params.
        EXPECT_EQ(e.error().code(), -32602);
        return e.error().detail.toStdString();
    }
    // Callers take this empty string to mean that the call went through, so a case that expects a
    // refusal has to name its full text.
    return {};
}

TEST(AgentControlDiagnosticQueryTest, ResolvingFillsTheWindowAndBoundsTheLimit)
{
    // Not a whole second, to show that the window keeps its milliseconds: with nothing given it
    // runs from 1'699'996'523'456 to this value.
    const qint64 now = 1'700'000'123'456;
    // The query lists start, end and limit in that order; the expected result has the same three
    // with nothing left open.
    struct Case {
        const char* name;
        AgentControlDiagnosticQuery query;
        qint64 defaultLimit;
        qint64 maximumLimit;
        AgentControlResolvedDiagnosticQuery expected;
    };
    // A missing end becomes now, and a missing start becomes the end less 3'600'000 ms, so an end
    // of 1'700'000'000'000 alone gives a start of 1'699'996'400'000. The limit, given or default,
    // is then held between 1 and the maximum: -5 gives 1 and 10'000 gives 200. An end of lowest +
    // 5 has no full hour before it, so the start stops at lowest.
    const Case cases[] = {
        {"nothing given: the hour ending now", {}, 100, 200, {now - 3'600'000, now, 100}},
        {"only an end", {std::nullopt, 1'700'000'000'000, std::nullopt}, 100, 200,
         {1'699'996'400'000, 1'700'000'000'000, 100}},
        {"only a start", {now - 5, std::nullopt, std::nullopt}, 100, 200, {now - 5, now, 100}},
        {"start equal to end", {42, 42, 3}, 100, 200, {42, 42, 3}},
        {"negative window kept", {-7'200'000, -5, std::nullopt}, 20, 50, {-7'200'000, -5, 20}},
        {"limit 0 becomes 1", {1, 2, 0}, 100, 200, {1, 2, 1}},
        {"negative limit becomes 1", {1, 2, -5}, 100, 200, {1, 2, 1}},
        {"lowest limit becomes 1", {1, 2, lowest}, 100, 200, {1, 2, 1}},
        {"limit above the maximum capped", {1, 2, 10'000}, 100, 200, {1, 2, 200}},
        {"limit within the maximum kept", {1, 2, 7}, 100, 50, {1, 2, 7}},
        {"a default above the maximum capped too", {1, 2, std::nullopt}, 100, 50, {1, 2, 50}},
        {"extreme end without start clamps the start", {std::nullopt, lowest + 5, std::nullopt}, 100, 200,
         {lowest, lowest + 5, 100}},
        {"lowest end without start", {std::nullopt, lowest, std::nullopt}, 100, 200, {lowest, lowest, 100}},
        {"end exactly an hour above the lowest", {std::nullopt, lowest + 3'600'000, std::nullopt}, 100, 200,
         {lowest, lowest + 3'600'000, 100}},
        {"full 64-bit window", {lowest, highest, highest}, 100, highest, {lowest, highest, highest}},
    };
    for (const Case& c : cases) {
        AgentControlResolvedDiagnosticQuery resolved;
        // The empty detail shows that nothing was refused, before the value itself is compared.
        EXPECT_EQ(invalidParamsDetail([&] { resolved = c.query.resolved(at(now), c.defaultLimit, c.maximumLimit); }),
                  "")
            << c.name;
        EXPECT_EQ(resolved, c.expected) << c.name;
    }
}

TEST(AgentControlDiagnosticQueryTest, AStartAfterTheEndIsRefused)
{
    const qint64 now = 1'700'000'000'000;
    // The first query has no end, so its start of now + 1 is held against now: the check comes
    // after the window is filled in. The last one runs backwards over the whole 64-bit range,
    // where comparing the two by subtraction would overflow.
    const AgentControlDiagnosticQuery queries[] = {
        {now + 1, std::nullopt, std::nullopt},
        {10, 9, std::nullopt},
        {highest, lowest, 5},
    };
    for (const AgentControlDiagnosticQuery& query : queries)
        EXPECT_EQ(invalidParamsDetail([&] { query.resolved(at(now), 100, 200); }),
                  "Diagnostic query start must not be later than its end");
}

TEST(AgentControlDiagnosticQueryTest, NowIsTruncatedToWholeMilliseconds)
{
    // 999 microseconds past the whole millisecond: rounding to the nearest would give
    // 1'700'000'000'001, truncation gives 1'700'000'000'000.
    const system_clock::time_point instant = at(1'700'000'000'000) + std::chrono::microseconds(999);
    EXPECT_EQ(AgentControlDiagnosticQuery::epochMilliseconds(instant), 1'700'000'000'000);
    // A missing end takes the truncated now, so the resolved window drops the 999 microseconds as
    // well.
    const AgentControlResolvedDiagnosticQuery resolved = AgentControlDiagnosticQuery().resolved(instant, 1, 1);
    EXPECT_EQ(resolved.untilEpochMs, 1'700'000'000'000);
}

TEST(AgentControlDiagnosticQueryTest, ResourceQueryItemsParseByTheirRules)
{
    using Items = QList<UriQueryItem>;
    // An item with no value at all, as opposed to one whose value is the empty string. Both get
    // the same refusal.
    const std::optional<QString> none;
    struct Case {
        const char* name;
        Items items;
        std::string error; // empty: parses
        AgentControlDiagnosticResourceQuery expected;
    };
    // Sets the three fields directly, without the parser under test, so an expected value cannot
    // share a parsing mistake.
    auto query = [](std::optional<qint64> since, std::optional<qint64> until, std::optional<qint64> limit) {
        AgentControlDiagnosticResourceQuery q;
        q.sinceEpochMs = since;
        q.untilEpochMs = until;
        q.limit = limit;
        return q;
    };
    const std::string missing = "Diagnostic resource query value is missing";
    // A malformed value and a repeated name share one text for each parameter; the cases tell them
    // apart by their input.
    const std::string badSince = "Diagnostic resource sinceEpochMs is invalid or duplicated";
    const std::string badUntil = "Diagnostic resource untilEpochMs is invalid or duplicated";
    const std::string badLimit = "Diagnostic resource limit is invalid or duplicated";
    // The mixed cases fix the order of the checks: foo with an empty value reports the missing
    // value, not the unknown name, and a bad sinceEpochMs ahead of foo reports sinceEpochMs.
    // Numbers are decimal digits with one optional sign, so 007 reads as 7 while 1e3 and 0x10 are
    // refused. 9223372036854775807 still fits; one more does not.
    const Case cases[] = {
        {"no items", {}, "", query({}, {}, {})},
        {"all three", {{"sinceEpochMs", "1"}, {"untilEpochMs", "2"}, {"limit", "3"}}, "", query(1, 2, 3)},
        {"signs", {{"sinceEpochMs", "+5"}, {"untilEpochMs", "-5"}}, "", query(5, -5, {})},
        {"64-bit bounds", {{"sinceEpochMs", "-9223372036854775808"}, {"untilEpochMs", "9223372036854775807"}}, "",
         query(lowest, highest, {})},
        {"leading zeros", {{"limit", "007"}}, "", query({}, {}, 7)},
        {"limit without a value", {{"limit", none}}, missing, {}},
        {"limit with an empty value", {{"limit", ""}}, missing, {}},
        {"unknown name with an empty value: value first", {{"foo", ""}}, missing, {}},
        {"unknown name", {{"foo", "1"}}, "Unknown diagnostic resource query parameter: foo", {}},
        {"names are case-sensitive", {{"Limit", "1"}}, "Unknown diagnostic resource query parameter: Limit", {}},
        {"letters", {{"limit", "abc"}}, badLimit, {}},
        {"fraction", {{"limit", "1.5"}}, badLimit, {}},
        {"leading blank", {{"limit", " 5"}}, badLimit, {}},
        {"trailing blank", {{"limit", "5 "}}, badLimit, {}},
        {"sign alone", {{"limit", "-"}}, badLimit, {}},
        {"double sign", {{"limit", "+-5"}}, badLimit, {}},
        {"exponent", {{"limit", "1e3"}}, badLimit, {}},
        {"hexadecimal", {{"limit", "0x10"}}, badLimit, {}},
        {"non-ASCII digit", {{"limit", QString::fromUtf8("\u0665")}}, badLimit, {}},
        {"duplicate even when equal", {{"limit", "5"}, {"limit", "5"}}, badLimit, {}},
        {"since beyond 64 bits", {{"sinceEpochMs", "9223372036854775808"}}, badSince, {}},
        {"since below 64 bits", {{"sinceEpochMs", "-9223372036854775809"}}, badSince, {}},
        {"until duplicated", {{"untilEpochMs", "1"}, {"untilEpochMs", "2"}}, badUntil, {}},
        {"first failure wins", {{"sinceEpochMs", "x"}, {"foo", "1"}}, badSince, {}},
        {"missing value after a good item", {{"limit", "1"}, {"sinceEpochMs", none}}, missing, {}},
    };
    for (const Case& c : cases) {
        AgentControlDiagnosticResourceQuery parsed;
        // The constructor does the parsing, so a refusal leaves parsed as it was declared.
        EXPECT_EQ(invalidParamsDetail([&] { parsed = AgentControlDiagnosticResourceQuery(c.items); }), c.error)
            << c.name;
        // After a refusal there is no parsed value to compare, so the expected field of such a
        // case is not looked at.
        if (c.error.empty()) {
            EXPECT_EQ(parsed, c.expected) << c.name;
        }
    }
}

// Returns the record together with the decoder's verdict, because decode hands back a record even
// when a type is wrong. Malformed text gives a null QJsonDocument whose object is empty, so a typo
// in a test's JSON would decode like {}.
template <class Record>
std::pair<Record, bool> decodeArguments(const char* json)
{
    JsonDecoder d(QJsonDocument::fromJson(json).object());
    Record r = Record::decode(d);
    // The errors gather in the decoder, so ok() has its meaning once decode has run.
    return {r, d.ok()};
}

TEST(AgentControlDiagnosticQueryTest, ArgumentRecordsIgnoreUnknownKeysButCheckTypes)
{
    {
        // A null limit counts as absent and leaves no key when the record is written again; the
        // unknown key extra vanishes too. 9223372036854775807 must come through exactly, which a
        // detour over a double would not allow.
        const auto [r, ok] = decodeArguments<AgentControlTraceQueryArguments>(
            R"({"sinceEpochMs":-1,"untilEpochMs":9223372036854775807,"limit":null,"tabID":"xyz",
                "eventNames":["a","b"],"extra":{"x":1}})");
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.sinceEpochMs, -1);
        EXPECT_EQ(r.untilEpochMs, highest);
        EXPECT_EQ(r.limit, std::nullopt);
        EXPECT_EQ(r.tabID, "xyz");
        EXPECT_EQ(r.paneID, std::nullopt);
        EXPECT_EQ(r.eventNames, QStringList({"a", "b"}));
        EXPECT_EQ(r.toJson(), R"({"sinceEpochMs":-1,"untilEpochMs":9223372036854775807,"tabID":"xyz","eventNames":["a","b"]})");
    }
    {
        // An empty list is kept apart from an absent one: invariantIDs comes back as [], while the
        // tabID that was not given is left out. The severity fatal passes because decoding checks
        // types, not allowed values.
        const auto [r, ok] = decodeArguments<AgentControlInvariantQueryArguments>(
            R"({"paneID":"p","invariantIDs":[],"integrations":["codex"],"severities":["fatal"]})");
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.severities, QStringList({"fatal"}));
        EXPECT_EQ(r.toJson(), R"({"paneID":"p","invariantIDs":[],"integrations":["codex"],"severities":["fatal"]})");
    }
    {
        const auto [r, ok] = decodeArguments<AgentControlLogQueryArguments>(
            R"({"categories":["agentControl"],"levels":["error"],"eventNames":["x"],"tabID":5})");
        ASSERT_TRUE(ok); // "tabID" is not a log argument, so its type does not matter
        EXPECT_EQ(r.toJson(), R"({"categories":["agentControl"],"levels":["error"],"eventNames":["x"]})");
        // With nothing given, the record writes an empty object, without nulls or empty lists.
        EXPECT_EQ(decodeArguments<AgentControlLogQueryArguments>("{}").first.toJson(), "{}");
    }

    // A number in quotes, a fraction and 1e30, which is beyond 64 bits, are not accepted as
    // integers. A list fails as a whole when one element is not a string, null included.
    const char* wrongTypes[] = {
        R"({"limit":"5"})", R"({"limit":1.5})", R"({"sinceEpochMs":true})", R"({"untilEpochMs":1e30})",
        R"({"tabID":5})", R"({"paneID":["x"]})", R"({"eventNames":"a"})", R"({"eventNames":["a",1]})",
        R"({"eventNames":[null]})",
    };
    for (const char* json : wrongTypes)
        EXPECT_FALSE(decodeArguments<AgentControlTraceQueryArguments>(json).second) << json;
    // The other two records check list elements and containers in the same way.
    EXPECT_FALSE(decodeArguments<AgentControlInvariantQueryArguments>(R"({"severities":[2]})").second);
    EXPECT_FALSE(decodeArguments<AgentControlLogQueryArguments>(R"({"levels":{}})").second);
}

TEST(AgentControlDiagnosticQueryTest, ResultRecordsWriteEveryKeyAndReadBack)
{
    // sourceTruncated stays at its default to show that false is written out too, unlike an absent
    // argument, which leaves no key.
    AgentControlDiagnosticQueryMetadata metadata;
    metadata.query = {-5, 10, 20};
    metadata.returnedCount = 3;
    metadata.limitTruncated = true;
    metadata.malformedLines = 2;
    metadata.legacyFiles = {{"debug-trace.log", false, 0}, {"traces.jsonl", true, 1234}};
    const QByteArray text = metadata.toJson();
    // Comparing the text fixes the order of the keys as well as their values.
    EXPECT_EQ(text, R"({"query":{"sinceEpochMs":-5,"untilEpochMs":10,"limit":20},"returnedCount":3,)"
                    R"("limitTruncated":true,"sourceTruncated":false,"malformedLines":2,"legacyFiles":[)"
                    R"({"logicalPath":"debug-trace.log","exists":false,"byteCount":0},)"
                    R"({"logicalPath":"traces.jsonl","exists":true,"byteCount":1234}]})");
    JsonDecoder d(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(AgentControlDiagnosticQueryMetadata::fromJson(d), metadata);

    // A resolved query has no optional parts, so without its limit nothing is read at all.
    JsonDecoder withoutLimit(QJsonDocument::fromJson(R"({"sinceEpochMs":1,"untilEpochMs":2})").object());
    EXPECT_EQ(AgentControlResolvedDiagnosticQuery::fromJson(withoutLimit), std::nullopt);

    // Two flags are set; the other five prove that false is written and not left out.
    AgentControlDiagnosticAvailability availability;
    availability.tracesReadable = true;
    availability.unscopedRecordsRequireGlobalScope = true;
    EXPECT_EQ(availability.toJson(),
              R"({"debugModeEnabled":false,"tracesReadable":true,"invariantsReadable":false,"tracesCapturing":false,)"
              R"("invariantsCapturing":false,"unifiedLogsAlwaysOn":false,"unscopedRecordsRequireGlobalScope":true})");
    JsonDecoder a(QJsonDocument::fromJson(availability.toJson()).object());
    EXPECT_EQ(AgentControlDiagnosticAvailability::fromJson(a), availability);
}

} // namespace
} // namespace zenquil
