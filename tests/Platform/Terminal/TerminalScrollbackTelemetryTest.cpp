/*
 * Checks that the telemetry for a scrollback limit reports the line count in effect, not the one
 * asked for, along with the source, result and pane it was built with.
 */
#include "Platform/Terminal/TerminalScrollbackTelemetry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;

TEST(TerminalScrollbackTelemetry, DescribesTheLimitByItsEffectiveLines)
{
    struct Case {
        ScrollbackLimit limit;
        QString mode;
        QString lines;
    };
    // Finite limits are held to 100 to 50000 lines: 50 is reported as 100, 60000 as 50000.
    // Unlimited reports 50000 too, so only the mode tells it from a capped finite limit.
    const std::vector<Case> cases{
        {ScrollbackLimit::finite(5000), "finite", "5000"},
        {ScrollbackLimit::finite(50), "finite", "100"},
        {ScrollbackLimit::finite(60000), "finite", "50000"},
        {ScrollbackLimit::unlimited(), "unlimited", "50000"},
    };
    for (const Case& c : cases) {
        const TerminalScrollbackTelemetry telemetry{c.limit, "global", "P-ID", "Pane", "", "", "applied"};
        const SpanAttributes attributes = telemetry.attributes();
        EXPECT_EQ(attributes.value("scrollback.mode"), c.mode);
        EXPECT_EQ(attributes.value("scrollback.lines"), c.lines);
        EXPECT_EQ(attributes.value("scrollback.source"), "global");
        EXPECT_EQ(attributes.value("result"), "applied");
        EXPECT_EQ(attributes.value("pane.id"), "P-ID");
        EXPECT_EQ(attributes.value("pane.name"), "Pane");
        EXPECT_TRUE(attributes.contains("tab.id")) << "empty, but present";
        // The exact count makes an added or dropped attribute fail here, including the eighth,
        // which no line above looks up.
        EXPECT_EQ(attributes.size(), 8);
    }
}
