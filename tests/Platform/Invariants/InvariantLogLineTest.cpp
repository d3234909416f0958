/*
 * Feeds single log lines to the decoder and checks which kind it assigns to each. Violation lines
 * come from serializing a real record, and two of the damaged ones are made by cutting or altering
 * that text, so these cases follow the serializer's own format.
 */
#include "Platform/Invariants/InvariantLogLine.h"

#include "Support/Iso8601.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

using namespace zenquil;

namespace {

QString violationLine(const char* invariantID)
{
    InvariantViolation v;
    v.id = Uuid::create();
    v.invariantID = QString::fromLatin1(invariantID);
    v.integration = QStringLiteral("App Launch");
    v.severity = Invariant::Severity::Warning;
    v.description = QStringLiteral("d");
    // Whole seconds matter: the fraction case looks for 05Z in the serialized text and turns it
    // into 05.5Z.
    v.timestamp = *Iso8601::parseDate(QStringLiteral("2026-01-02T03:04:05Z"));
    return QString::fromUtf8(v.toJson());
}

TEST(InvariantLogLineTest, TellsViolationsMarkerHeaderAndDamagedLinesApart)
{
    using Kind = InvariantLogLine::Kind;
    const QString whole = violationLine("v1");
    struct Case {
        const char* why;
        QString line;
        Kind kind;
    };
    const Case cases[] = {
        {"a violation", whole, Kind::Violation},
        {"the trimmer's marker", QStringLiteral("--- [truncated older invariant entries] ---"), Kind::TruncationMarker},
        {"more than the marker", QStringLiteral("--- [truncated older invariant entries] --- x"), Kind::Damaged},
        {"the header", QStringLiteral(R"({"_type":"metadata","schemaVersion":1})"), Kind::Header},
        {"a partly written violation", whole.first(whole.size() / 2), Kind::Damaged},
        {"a fraction of a second", QString(whole).replace(QStringLiteral("05Z"), QStringLiteral("05.5Z")), Kind::Damaged},
        {"not JSON", QStringLiteral("hello"), Kind::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const InvariantLogLine decoded = InvariantLogLine::decode(c.line);
        EXPECT_EQ(decoded.kind, c.kind);
        // Holds in both directions: a violation without a decoded record fails, and so does any
        // other kind that carries one.
        EXPECT_EQ(decoded.violation.has_value(), c.kind == Kind::Violation);
    }
    EXPECT_EQ(InvariantLogLine::decode(violationLine("v2")).violation->invariantID, QStringLiteral("v2"));
}

} // namespace
