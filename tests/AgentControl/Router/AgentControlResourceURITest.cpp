/*
 * Checks how resource URI text is parsed into AgentControlResourceURI values and turned back into
 * text. The first test feeds a table of strings to fromRawValue and expects either a value or no
 * value. The second starts from the factory functions, compares rawValue and kind with fixed
 * strings, and parses the text again to close the loop. Both tables share one UUID constant, held
 * as text and as a parsed QUuid, so a text row and its expected value refer to the same id.
 */
#include "AgentControl/Router/AgentControlResourceURI.h"

#include <gtest/gtest.h>

namespace zenquil {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type and outside the unnamed one. It makes a failed comparison print the URI text instead of raw
// bytes.
void PrintTo(const AgentControlResourceURI& uri, std::ostream* os)
{
    *os << uri.rawValue().toStdString();
}

namespace {

// Lower case with hyphens. The lower case matters: canonical text uses upper case, so the
// round-trip test can tell a reformatted id from one that was copied through.
const char* const kID = "0f0e0d0c-0b0a-4908-8706-050403020100";
const QUuid id = QUuid::fromString(QLatin1String(kID));

// Puts the id between a prefix and an optional suffix, with no separator of its own, so a row
// supplies its own slashes, braces or query text.
QString withID(const char* prefix, const char* suffix = "")
{
    return QString::fromLatin1(prefix) + QString::fromLatin1(kID) + QString::fromLatin1(suffix);
}

TEST(AgentControlResourceURITest, ParsesExactlyTheResourceShapes)
{
    using URI = AgentControlResourceURI;
    struct Case {
        QString text;
        std::optional<URI> expected;
    };
    const std::optional<URI> rejected;
    // Extra slashes, a query, a fragment, user info and a port are ignored, but scheme, host and
    // path words must match in case. Percent escapes are decoded first, so "%6Cogs" reads as
    // "logs". A UUID needs its hyphens: the row without them still has 36 characters and is
    // rejected, as are braces, a missing or extra digit and the letter g.
    const Case cases[] = {
        {"zenquil://workspace", URI::workspace()},
        {"zenquil://workspace/", URI::workspace()},
        {"zenquil://workspace//", URI::workspace()},
        {"zenquil://workspace?x=1#frag", URI::workspace()},
        {"zenquil://workspace#", URI::workspace()},
        {"zenquil://user:pw@workspace:9/", URI::workspace()},
        {"zenquil:workspace", rejected},
        {"zenquil:///workspace", rejected},
        {"ZENQUIL://workspace", rejected},
        {"Zenquil://workspace", rejected},
        {"zenquil://WORKSPACE", rejected},
        {"http://workspace", rejected},
        {"//workspace", rejected},
        {"workspace", rejected},
        {"", rejected},
        {"zenquil://workspace:x", rejected},
        {"zenquil://profiles", URI::profiles()},
        {"zenquil://harnesses", URI::harnesses()},
        {"zenquil://status-lines", URI::statusLines()},
        {"zenquil://notifications", URI::notifications()},
        {"zenquil://notifications/extra", rejected},
        {"zenquil://tabs", rejected},
        {"zenquil://tabs/", rejected},
        {withID("zenquil://tabs/"), URI::tab(id)},
        {withID("zenquil://tabs/").toUpper().replace("ZENQUIL://TABS/", "zenquil://tabs/"), URI::tab(id)},
        {withID("zenquil://tabs//"), URI::tab(id)},
        {withID("zenquil://tabs/", "/"), URI::tab(id)},
        {withID("zenquil://tabs/", "/more"), rejected},
        {withID("zenquil://tabs/", "?limit=x"), URI::tab(id)},
        {withID("zenquil://panes/"), URI::pane(id)},
        {"zenquil://panes/0f0e0d0c0b0a490887060504030201000000", rejected},
        {withID("zenquil://panes/{", "}"), rejected},
        {QString("zenquil://panes/") + QString::fromLatin1(kID).chopped(1), rejected},
        {withID("zenquil://panes/", "0"), rejected},
        {"zenquil://panes/0f0e0d0c-0b0a-4908-8706-05040302010g", rejected},
        {withID("zenquil://profiles/"), URI::profile(id)},
        {withID("zenquil://workspace/"), rejected},
        {withID("zenquil://harnesses/"), rejected},
        {withID("zenquil://elsewhere/"), rejected},
        {"zenquil://status-lines/pane", rejected},
        {withID("zenquil://status-lines/"), rejected},
        {withID("zenquil://status-lines/pane/"), URI::paneStatus(id)},
        {withID("zenquil://status-lines//pane//"), URI::paneStatus(id)},
        {withID("zenquil://status-lines/pane/", "/more"), rejected},
        {withID("zenquil://status-lines/Pane/"), rejected},
        {withID("zenquil://tabs/pane/"), rejected},
        {"zenquil://status-lines/pane/not-a-uuid", rejected},
        {"zenquil://diagnostics", rejected},
        {"zenquil://diagnostics/", rejected},
        {"zenquil://diagnostics/summary", URI::diagnosticSummary()},
        {"zenquil://diagnostics/summary/more", rejected},
        {"zenquil://diagnostics/traces", URI::diagnosticTraces()},
        {"zenquil://diagnostics/invariants", URI::diagnosticInvariants()},
        {"zenquil://diagnostics/logs?limit=5&x", URI::diagnosticLogs()},
        {"zenquil://diagnostics/Logs", rejected},
        {"zenquil://diagnostics/other", rejected},
        {"zenquil://diagnostics/a/b/c", rejected},
        {"zenquil://diagnostics/%6Cogs", URI::diagnosticLogs()},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // text tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(URI::fromRawValue(c.text), c.expected) << c.text.toStdString();
}

TEST(AgentControlResourceURITest, CanonicalTextRoundTripsWithItsKind)
{
    using URI = AgentControlResourceURI;
    const QString upper = QString::fromLatin1(kID).toUpper();
    struct Case {
        URI uri;
        QString rawValue;
        const char* kind;
    };
    // The kind is coarser than the value: one profile and the profile list both give "profiles",
    // and a pane's status and the status-line list both give "status_lines". Code that needs to
    // tell these apart has to compare the URI itself.
    const Case cases[] = {
        {URI::tab(id), "zenquil://tabs/" + upper, "tab"},
        {URI::pane(id), "zenquil://panes/" + upper, "pane"},
        {URI::profile(id), "zenquil://profiles/" + upper, "profiles"},
        {URI::paneStatus(id), "zenquil://status-lines/pane/" + upper, "status_lines"},
        {URI::workspace(), "zenquil://workspace", "workspace"},
        {URI::profiles(), "zenquil://profiles", "profiles"},
        {URI::harnesses(), "zenquil://harnesses", "harnesses"},
        {URI::statusLines(), "zenquil://status-lines", "status_lines"},
        {URI::notifications(), "zenquil://notifications", "notifications"},
        {URI::diagnosticSummary(), "zenquil://diagnostics/summary", "diagnostic_summary"},
        {URI::diagnosticTraces(), "zenquil://diagnostics/traces", "diagnostic_traces"},
        {URI::diagnosticInvariants(), "zenquil://diagnostics/invariants", "diagnostic_invariants"},
        {URI::diagnosticLogs(), "zenquil://diagnostics/logs", "diagnostic_logs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.uri.rawValue(), c.rawValue);
        EXPECT_EQ(c.uri.kind(), QString::fromLatin1(c.kind)) << c.rawValue.toStdString();
        // Parsing the text that was just produced must give an equal value, which ties the two
        // directions together even if both expected strings above were edited.
        EXPECT_EQ(URI::fromRawValue(c.uri.rawValue()), c.uri) << c.rawValue.toStdString();
    }
    // Same case with another id, or another case with the same id, is another value.
    EXPECT_NE(URI::tab(id), URI::tab(QUuid::createUuid()));
    EXPECT_NE(URI::tab(id), URI::pane(id));
}

} // namespace
} // namespace zenquil
