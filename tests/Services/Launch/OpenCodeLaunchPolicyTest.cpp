#include "Services/Launch/OpenCodeLaunchPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

TEST(OpenCodeLaunchPolicyTest, SanitizeDropsControlledOptionsWithTheirValues)
{
    struct Case {
        QStringList args;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {{"--port", "9000", "--model", "x"}, {"--model", "x"}},
        {{"--port=9000", "--model", "x"}, {"--model", "x"}},
        {{"--hostname", "0.0.0.0"}, {}},
        {{"--mdns=true", "--mdns-domain", "local"}, {}},
        // The next option is no value.
        {{"--port", "--model", "x"}, {"--model", "x"}},
        // A value that is a short option or a plain word goes with it.
        {{"--port", "-1", "--agent", "a"}, {"--agent", "a"}},
        // Leading "=" is skipped before the name is read.
        {{"==--port=1", "keep"}, {"keep"}},
        // An inline value means the next argument is the user's own.
        {{"--hostname=0.0.0.0", "prompt"}, {"prompt"}},
        // Look-alikes and other case stay.
        {{"--portal", "1", "--PORT", "2", "--mdnsx"}, {"--portal", "1", "--PORT", "2", "--mdnsx"}},
        // Trailing controlled flag without a value.
        {{"--model", "x", "--port"}, {"--model", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenCodeLaunchPolicy::sanitize(c.args), c.expected) << c.args.join(' ').toStdString();
}

} // namespace
} // namespace zenquil
