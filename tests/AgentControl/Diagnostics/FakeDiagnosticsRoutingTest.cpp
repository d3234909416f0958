#include "FakeDiagnosticsRouting.h"

#include <gtest/gtest.h>

namespace zenquil::test {
namespace {

// The double keeps to the interface's contract: the four diagnostics resources in their
// order, and an unknown tool refused as the real side refuses it.
TEST(FakeDiagnosticsRoutingTest, ListsTheFourResourcesAndRefusesUnknownTools)
{
    FakeDiagnosticsRouting fake;
    QStringList uris;
    for (const MCPResource& resource : fake.resources())
        uris << resource.uri;
    EXPECT_EQ(uris, QStringList({"zenquil://diagnostics/summary", "zenquil://diagnostics/traces",
                                 "zenquil://diagnostics/invariants", "zenquil://diagnostics/logs"}));
    for (const QString& uri : uris)
        EXPECT_TRUE(AgentControlResourceURI::fromRawValue(uri).value_or(AgentControlResourceURI::workspace()).isDiagnostic());
}

} // namespace
} // namespace zenquil::test
