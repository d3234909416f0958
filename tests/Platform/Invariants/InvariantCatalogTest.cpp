/*
 * Checks the invariant catalog as a table: each sampled rule has to lead to its own row, and the
 * ids and event names across the rows have to be unique and well formed. Sampled rows and two
 * descriptions are compared with literal text, so an edit to such a row has to be repeated here.
 * The last test covers the text form of a severity in both directions. The tests share no state
 * and can run in any order.
 */
#include "Platform/Invariants/InvariantCatalog.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Rule = InvariantCatalog::Rule;
using Severity = Invariant::Severity;

TEST(InvariantCatalog, IdsAndEventNamesAreUniqueAndEveryRuleNamesItsEvent)
{
    const auto& all = InvariantCatalog::all();
    // A rule added to or removed from the catalog has to change this number too.
    ASSERT_EQ(all.size(), 12);
    QSet<QString> ids;
    QSet<QString> events;
    for (const Invariant& inv : all) {
        ids.insert(inv.id);
        // Checked before the dereference below, which is undefined on an empty optional.
        ASSERT_TRUE(inv.traceEventName.has_value()) << inv.id.toStdString();
        events.insert(*inv.traceEventName);
        EXPECT_FALSE(inv.integration.isEmpty());
        EXPECT_TRUE(inv.description.endsWith(QLatin1Char('.'))) << inv.id.toStdString();
        EXPECT_EQ(inv.id, inv.id.toLower());
    }
    // A set drops duplicates, so one repeated id among 12 rows leaves 11 entries and fails.
    EXPECT_EQ(ids.size(), all.size());
    EXPECT_EQ(events.size(), all.size());
}

TEST(InvariantCatalog, RulesReachTheirOwnRows)
{
    struct Case {
        Rule rule;
        const char* id;
        const char* integration;
        Severity severity;
        const char* event;
    };
    const Case cases[] = {
        {Rule::CursorAgentControlBridgeAvailable, "cursor.agent_control.bridge_available", "Cursor", Severity::Error,
         "cursor.agent_control.bridge_missing"},
        {Rule::OpenCodePortMissing, "opencode.port_missing", "OpenCode", Severity::Error,
         "statusline.opencode.port_missing"},
        {Rule::GitHubCliAvailable, "github.cli.available", "GitHub CLI", Severity::Warning,
         "github.cli.missing_executable"},
        {Rule::TerminalClipboardCopyRequiresSelection, "terminal.clipboard.copy_requires_selection", "Terminal",
         Severity::Warning, "terminal.clipboard.copy_without_selection"},
    };
    for (const Case& c : cases) {
        const Invariant& inv = InvariantCatalog::get(c.rule);
        EXPECT_EQ(inv.id, QString::fromUtf8(c.id));
        EXPECT_EQ(inv.integration, QString::fromUtf8(c.integration));
        EXPECT_EQ(inv.severity, c.severity) << c.id;
        EXPECT_EQ(inv.traceEventName, QString::fromUtf8(c.event));
    }
}

TEST(InvariantCatalog, DescriptionsKeepTheirLiteralCharacters)
{
    EXPECT_EQ(InvariantCatalog::get(Rule::OpenCodeTuiEndpointsUnused).description,
              QStringLiteral("The app must not call OpenCode /tui/* endpoints; the terminal is the user surface."));
    EXPECT_EQ(InvariantCatalog::get(Rule::StatusLineLinesSource).description,
              QStringLiteral("Displayed line counts must come from the pane's git diff."));
}

TEST(InvariantSeverity, RawValuesAreExact)
{
    EXPECT_EQ(Invariant::severityRawValue(Severity::Warning), QStringLiteral("warning"));
    EXPECT_EQ(Invariant::severityRawValue(Severity::Error), QStringLiteral("error"));
    EXPECT_EQ(Invariant::severityFromRawValue(u"error"), Severity::Error);
    // Matching is exact: a capital letter, a trailing space, an unknown word and empty text each
    // give an empty optional, with no fallback severity.
    for (const char* raw : {"Error", "fatal", "", "warning "})
        EXPECT_FALSE(Invariant::severityFromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
}

} // namespace
} // namespace zenquil
