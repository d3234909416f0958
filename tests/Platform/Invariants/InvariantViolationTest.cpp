/*
 * Pins down the one-line JSON form of a violation record from both sides. A fixed sample built
 * from a catalog rule is written and compared byte for byte, then the same sample, or an object
 * parsed from it, goes back through the decoders. Writing fixes the key order and the UUID case,
 * while reading is lenient about both but rejects a line whose fields are missing, null or of the
 * wrong form. A rejection comes back as an empty optional.
 */
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantViolation.h"

#include "Support/Uuid.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// 2026-03-01T09:30:00Z plus three quarters of a second.
constexpr double kUnixSample = 1772357400.75;

// The rule's fields are copied from the catalog entry, so editing that entry's text also breaks
// the exact line expected below. The context lists path before method, the reverse of the written
// order.
InvariantViolation sampleViolation()
{
    const Invariant& inv = InvariantCatalog::get(InvariantCatalog::Rule::OpenCodeTuiEndpointsUnused);
    InvariantViolation v;
    v.id = *Uuid::parse(u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    v.invariantID = inv.id;
    v.integration = inv.integration;
    v.severity = inv.severity;
    v.description = inv.description;
    v.timestamp = Date::fromUnixSeconds(kUnixSample);
    v.context = {{QStringLiteral("path"), QStringLiteral("/tui/open")}, {QStringLiteral("method"), QStringLiteral("GET")}};
    return v;
}

TEST(InvariantViolationJson, WritesTheExactCompactLine)
{
    // The sample's 0.75 s is cut off, not rounded: 1772357400.75 becomes 09:30:00Z, where rounding
    // would give 09:30:01Z. The lower-case UUID comes out in upper case, the context keys are
    // sorted and slashes are escaped.
    EXPECT_EQ(sampleViolation().toJson(),
              QByteArray(R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","invariantID":"opencode.tui.endpoints_unused",)"
                         R"("integration":"OpenCode","severity":"error","description":"The app must not call OpenCode )"
                         R"(\/tui\/* endpoints; the terminal is the user surface.","timestamp":"2026-03-01T09:30:00Z",)"
                         R"("context":{"method":"GET","path":"\/tui\/open"}})"));
}

TEST(InvariantViolationJson, RoundTripKeepsEverythingButTheFractionOfASecond)
{
    const InvariantViolation original = sampleViolation();
    const auto decoded = InvariantViolation::fromJsonLine(original.toJson());
    ASSERT_TRUE(decoded.has_value());
    // The written text holds whole seconds, so the expected copy has to lose the 0.75 s before the
    // two values are compared.
    InvariantViolation expected = original;
    expected.timestamp = Date::fromUnixSeconds(1772357400.0);
    EXPECT_EQ(*decoded, expected);
}

TEST(InvariantViolationJson, EmptyContextIsAnEmptyObject)
{
    InvariantViolation v = sampleViolation();
    v.context.clear();
    const QByteArray json = v.toJson();
    // The key stays in the line even with nothing in it, because the reader treats a missing
    // context as a broken record.
    EXPECT_TRUE(json.endsWith(R"("context":{}})")) << json.constData();
    const auto decoded = InvariantViolation::fromJsonLine(json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->context.isEmpty());
}

TEST(InvariantViolationJson, ReadersAcceptAnyKeyOrderAndEitherUuidCase)
{
    // 10:30 at +01:00 is 09:30 UTC, the same instant as 1772357400, so the offset has to be
    // applied and not just skipped.
    const QByteArray line = R"({"context":{"pane.id":"x"},"timestamp":"2026-03-01T10:30:00+01:00","severity":"warning",)"
                            R"("description":"d","integration":"i","invariantID":"a.b","id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})";
    const auto decoded = InvariantViolation::fromJsonLine(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->severity, Invariant::Severity::Warning);
    EXPECT_EQ(decoded->timestamp, Date::fromUnixSeconds(1772357400.0));
    EXPECT_EQ(Uuid::format(decoded->id), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    EXPECT_EQ(decoded->context.value(QStringLiteral("pane.id")), QStringLiteral("x"));
}

TEST(InvariantViolationJson, RejectsIncompleteOrMalformedLines)
{
    const QJsonObject valid = QJsonDocument::fromJson(sampleViolation().toJson()).object();
    ASSERT_FALSE(valid.isEmpty());
    // Every key the writer emits is required, and a null counts as no value. Each round starts
    // from fresh copies of the valid object, so one fault at a time is tested.
    for (const QString& key : valid.keys()) {
        QJsonObject missing = valid;
        missing.remove(key);
        EXPECT_FALSE(InvariantViolation::fromJson(missing).has_value()) << "without " << key.toStdString();
        QJsonObject nulled = valid;
        nulled.insert(key, QJsonValue::Null);
        EXPECT_FALSE(InvariantViolation::fromJson(nulled).has_value()) << "null " << key.toStdString();
    }

    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"unknown severity", "severity", QStringLiteral("fatal")},
        {"capitalised severity", "severity", QStringLiteral("Error")},
        {"uuid in braces", "id", QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")},
        {"timestamp as a number", "timestamp", 794050200.0},
        {"timestamp with fraction", "timestamp", QStringLiteral("2026-03-01T09:30:00.5Z")},
        {"timestamp without zone", "timestamp", QStringLiteral("2026-03-01T09:30:00")},
        {"context not an object", "context", QStringLiteral("pane")},
        {"context value not a string", "context", QJsonObject{{QStringLiteral("count"), 3}}},
    };
    for (const Case& c : cases) {
        QJsonObject broken = valid;
        broken.insert(QString::fromUtf8(c.key), c.value);
        // Declared inside the loop, so a detail left by one case cannot satisfy the check of the
        // next.
        DecodeError error;
        EXPECT_FALSE(InvariantViolation::fromJson(broken, &error).has_value()) << c.name;
        EXPECT_FALSE(error.detail.isEmpty()) << c.name;
    }
}

TEST(InvariantViolationJson, MetadataAndMarkerLinesAreNotViolations)
{
    // The first line is valid JSON without the fields of a violation, the others are no JSON at
    // all; a caller can skip all three by testing the optional.
    for (const char* line : {R"({"_type":"metadata","schemaVersion":1})", "--- [truncated older invariant entries] ---", ""})
        EXPECT_FALSE(InvariantViolation::fromJsonLine(QByteArray(line)).has_value()) << line;
}

} // namespace
} // namespace zenquil
