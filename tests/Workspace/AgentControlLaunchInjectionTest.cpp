/*
 * Checks that the filter over a list of NAME=value strings removes the endpoint and token entries
 * and keeps the other five in their order.
 */
#include "Workspace/AgentControlLaunchInjection.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(AgentControlLaunchInjectionTest, RemovingControlEnvironmentDropsExactlyTheEndpointAndTokenEntries)
{
    const QStringList environment{
        "HOME=/h",
        "ZENQUIL_MCP_TOKEN=t1",
        "ZENQUIL_MCP_ENDPOINT=http://127.0.0.1:1/mcp",
        "ZENQUIL_MCP_TOKEN_FILE=/keep",   // another variable that merely starts alike
        "ZENQUIL_MCP_ENDPOINT",           // no "=": not an entry of that variable
        "zenquil_mcp_token=lower",
        "ZENQUIL_PANE_ID=P",
        "ZENQUIL_MCP_TOKEN=t2",
    };
    // Both token entries go, "t1" and "t2", so the search must not stop at the first hit; names
    // are compared with their case.
    EXPECT_EQ(AgentControlLaunchInjection::removingControlEnvironment(environment),
              (QStringList{"HOME=/h", "ZENQUIL_MCP_TOKEN_FILE=/keep", "ZENQUIL_MCP_ENDPOINT", "zenquil_mcp_token=lower",
                           "ZENQUIL_PANE_ID=P"}));
}

} // namespace
} // namespace zenquil
