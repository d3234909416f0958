/*
 * Checks what OpenCodeLaunch makes of a port, the pane's options and variables, and a session to
 * resume: the command, the environment entries, the monitor's environment, and the spans and
 * invariant reports. Most calls go through the local build(), which adds a fixed identity and
 * password so results can be compared as exact text. Tests that read spans or reports create a
 * LaunchFixture first, because it turns on capture and clears old records. No OpenCode process is
 * started.
 */
#include "Services/Launch/OpenCodeLaunch.h"

#include "LaunchTestDoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

using testing::LaunchFixture;

const QUuid kPane = QUuid(QStringLiteral("{6f1c2a4e-0000-4000-8000-00000000000a}"));
const QUuid kLaunchTab = QUuid(QStringLiteral("{6f1c2a4e-0000-4000-8000-00000000000b}"));
// The form in which kPane must appear in entries and spans: upper case and without braces,
// although the constant above is written in lower case.
const QString kPaneText = QStringLiteral("6F1C2A4E-0000-4000-8000-00000000000A");
// Compared as text, so the order of the keys and the lack of spaces matter, not just the JSON
// meaning.
const QString kConfig = QStringLiteral(R"({"share":"manual","autoupdate":false,"permission":{"*":"ask"}})");

OpenCodeLaunch::Identity identity()
{
    return {kPane, QStringLiteral("oc"), kLaunchTab, QStringLiteral("web")};
}

OpenCodeLaunch::Result build(std::optional<int> port, const QStringList& args, const QMap<QString, QString>& vars,
                             const std::optional<QString>& session = std::nullopt)
{
    // The password comes from a callback that returns the fixture's constant, so a test can search
    // for that exact text in the results.
    return OpenCodeLaunch::build(identity(), port, args, vars, session, [] { return LaunchFixture::kPassword; });
}

TEST(OpenCodeLaunchTest, CommandAndEntriesPerLaunch)
{
    const QString password = "OPENCODE_SERVER_PASSWORD=" + LaunchFixture::kPassword;
    // The entries every case with port 4242 starts with, in the order build() must return them.
    // Cases append the history entry first and the password last.
    const QStringList base{"ZENQUIL_PANE_ID=" + kPaneText, "ZENQUIL_OPENCODE_PORT=4242",
                           "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM=true", "OPENCODE_CONFIG_CONTENT=" + kConfig};
    struct Case {
        const char* name;
        std::optional<int> port;
        QStringList args;
        QMap<QString, QString> vars;
        std::optional<QString> session;
        QStringList command;
        QStringList entries;
    };
    // Lists are compared in exact order. In the fourth case "--port" is followed by another
    // option, so it goes alone, the trailing "--hostname" goes too, and "--model m" is left; the
    // session is then put in front of it. As a session, "--port" is rejected, so it cannot slip in
    // as an option. Without a port the command has no "--port", yet "ZENQUIL_OPENCODE_PORT=" stays
    // in the entries with an empty value. The password "mine" is not repeated in the entries,
    // while a single space counts as no password.
    const std::vector<Case> cases = {
        {"port, no options", 4242, {}, {}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242"}, base + QStringList{password}},
        {"user network options never get through", 4242,
         {"--hostname", "0.0.0.0", "--mdns=true", "--port", "1", "--model", "m"}, {}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--model", "m"},
         base + QStringList{password}},
        {"resumed session comes right after the port", 4242, {"--model", "m"}, {}, QStringLiteral("ses_abc"),
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--session", "ses_abc", "--model", "m"},
         base + QStringList{"OPENCODE_DISABLE_PRUNE=true", password}},
        {"the session is added after the pane's options are sanitised, and kept whole", 4242,
         {"--port", "--model", "m", "--hostname"}, {}, QStringLiteral("ses_abc"),
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--session", "ses_abc", "--model", "m"},
         base + QStringList{"OPENCODE_DISABLE_PRUNE=true", password}},
        {"a session not in OpenCode's form is left out", 4242, {"--model", "m"}, {}, QStringLiteral("--port"),
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--model", "m"},
         base + QStringList{password}},
        {"user session option also keeps history", 4242, {"--session", "s1"}, {}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242", "--session", "s1"},
         base + QStringList{"OPENCODE_DISABLE_PRUNE=true", password}},
        {"no port", std::nullopt, {"--model", "m"}, {}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--model", "m"},
         QStringList{"ZENQUIL_PANE_ID=" + kPaneText, "ZENQUIL_OPENCODE_PORT=", "OPENCODE_EXPERIMENTAL_EVENT_SYSTEM=true",
                     "OPENCODE_CONFIG_CONTENT=" + kConfig, password}},
        {"the pane's own password is used, none is added", 4242, {}, {{"OPENCODE_SERVER_PASSWORD", "mine"}}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242"}, base},
        {"a blank password of the pane is replaced", 4242, {}, {{"OPENCODE_SERVER_PASSWORD", " "}}, std::nullopt,
         {"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "4242"}, base + QStringList{password}},
    };
    for (const Case& c : cases) {
        // A new fixture per row, so spans and reports of one case do not pile up in the next.
        LaunchFixture fixture;
        const OpenCodeLaunch::Result result = build(c.port, c.args, c.vars, c.session);
        EXPECT_EQ(result.commandArgs, c.command) << c.name;
        EXPECT_EQ(result.environmentEntries, c.entries) << c.name;
        EXPECT_EQ(result.port, c.port) << c.name;
    }
}

TEST(OpenCodeLaunchTest, TheMonitorGetsTheSamePasswordAsTheProcessButNoSpanDoes)
{
    LaunchFixture fixture;
    const QMap<QString, QString> vars{{"OPENCODE_PERMISSION", "{}"}, {"MY_VAR", "1"}};
    // The inputs are picked to produce many records: no port gives a failure span and a policy
    // report, the session gives a resume span, and OPENCODE_PERMISSION gives a report of an
    // overridden variable.
    const OpenCodeLaunch::Result result = build(std::nullopt, {}, vars, QStringLiteral("ses_0123456789abcdef"));

    EXPECT_EQ(result.serverPassword, LaunchFixture::kPassword);
    // The monitor gets all of the pane's variables plus the password, including
    // OPENCODE_PERMISSION, which the process entries leave out.
    QMap<QString, QString> expectedMonitor = vars;
    expectedMonitor.insert("OPENCODE_SERVER_PASSWORD", LaunchFixture::kPassword);
    EXPECT_EQ(result.monitorEnvironment, expectedMonitor);

    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(fixture.events().isEmpty());
    for (const auto& event : fixture.events()) {
        for (auto it = event.attributes.cbegin(); it != event.attributes.cend(); ++it)
            EXPECT_FALSE(it.value().contains(LaunchFixture::kPassword)) << event.name.toStdString();
    }
    for (const InvariantViolation& violation : fixture.violations()) {
        // Iterating the context yields its values, so the keys are not searched.
        for (const QString& value : violation.context)
            EXPECT_FALSE(value.contains(LaunchFixture::kPassword));
    }
}

TEST(OpenCodeLaunchTest, SpansDescribeTheLaunch)
{
    {
        // Each block has a fixture of its own, whose destructor empties the records before the
        // next block builds another launch.
        LaunchFixture fixture;
        build(4242, {"--continue"}, {});
        // The whole list is compared, which fixes the order and also proves that no resume span
        // appears when no session is given.
        EXPECT_EQ(fixture.eventNames(), (QStringList{"opencode.port.allocated", "opencode.command.built",
                                                     "opencode.config_content.injected"}));
        EXPECT_EQ(fixture.event("opencode.port.allocated")->attributes.value("port"), "4242");
        const SpanAttributes built = fixture.event("opencode.command.built")->attributes;
        EXPECT_EQ(built.value("pane.id"), kPaneText);
        EXPECT_EQ(built.value("tab.name"), "web");
        EXPECT_EQ(built.value("has_port"), "true");
        EXPECT_EQ(built.value("has_session_arg"), "false");
        // "--continue" resumes without naming a session, so it sets this flag and leaves
        // has_session_arg false.
        EXPECT_EQ(built.value("has_continue_flag"), "true");
        const SpanAttributes injected = fixture.event("opencode.config_content.injected")->attributes;
        // Counted in UTF-8 bytes, not in characters; for the present text that is 62.
        EXPECT_EQ(injected.value("bytes"), QString::number(kConfig.toUtf8().size()));
        EXPECT_EQ(injected.value("keys"), "2");
        EXPECT_TRUE(fixture.violations().isEmpty());
    }
    {
        LaunchFixture fixture;
        build(std::nullopt, {}, {}, QStringLiteral("ses_0123456789abcdef"));
        EXPECT_TRUE(fixture.event("opencode.port_allocation.failed").has_value());
        EXPECT_FALSE(fixture.event("opencode.port.allocated").has_value());
        // The span carries just the first 12 characters: "ses_" and eight more of
        // "ses_0123456789abcdef". The complete identifier is not recorded.
        EXPECT_EQ(fixture.event("opencode.session.resumed")->attributes.value("session_id_prefix"), "ses_01234567");
        EXPECT_EQ(fixture.event("opencode.command.built")->attributes.value("has_session_arg"), "true");
        // Stops the test when the list is empty, because first() needs an element.
        ASSERT_EQ(fixture.violations().size(), 1);
        const InvariantViolation policy = fixture.violations().first();
        EXPECT_EQ(policy.invariantID, "opencode.port.policy");
        EXPECT_EQ(policy.context.value("has_hostname"), "true");
        EXPECT_EQ(policy.context.value("has_mdns_off"), "true");
        // The missing port is what triggers the report; the host name and the mDNS switch are in
        // the command even so.
        EXPECT_EQ(policy.context.value("has_port"), "false");
    }
    {
        LaunchFixture fixture;
        build(4242, {}, {}, QStringLiteral("ses_short"));
        // At nine characters this identifier is shorter than the 12-character limit, so it is kept
        // whole, with no padding.
        EXPECT_EQ(fixture.event("opencode.session.resumed")->attributes.value("session_id_prefix"), "ses_short");
    }
}

TEST(OpenCodeLaunchTest, OverriddenAppVariablesAreReportedSortedAndOnlyConfigContentLoses)
{
    LaunchFixture fixture;
    const QMap<QString, QString> vars{
        {"OPENCODE_PERMISSION", "{\"*\":\"allow\"}"}, {"OPENCODE_CONFIG_CONTENT", "{}"}, {"OTHER", "1"}};
    const OpenCodeLaunch::Result result = build(4242, {}, vars);

    ASSERT_EQ(fixture.violations().size(), 1);
    const InvariantViolation violation = fixture.violations().first();
    EXPECT_EQ(violation.invariantID, "opencode.config_content.app_controlled");
    // The keys are joined in sorted order, with C before P, and OTHER is left out because the
    // application does not control it.
    EXPECT_EQ(violation.context.value("overridden_keys"), "OPENCODE_CONFIG_CONTENT,OPENCODE_PERMISSION");
    EXPECT_EQ(violation.context.value("pane.name"), "oc");
    // The application's configuration comes after the pane's; its permission variable is not set.
    EXPECT_TRUE(result.environmentEntries.contains("OPENCODE_CONFIG_CONTENT=" + kConfig));
    // Looks for the name with its "=", so any value would be caught, be it the pane's or the
    // application's.
    for (const QString& entry : result.environmentEntries)
        EXPECT_FALSE(entry.startsWith("OPENCODE_PERMISSION=")) << entry.toStdString();
}

TEST(OpenCodeLaunchTest, BuildOpenCodeCommandSanitizesWhatItIsGiven)
{
    // Called directly, without build() before it, the command still drops "--port=9" and uses 7.
    // The 9 is inline, so "run" is not taken for its value and stays.
    EXPECT_EQ(OpenCodeLaunch::buildOpenCodeCommand(7, {"--port=9", "run"}),
              (QStringList{"opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port", "7", "run"}));
    EXPECT_EQ(OpenCodeLaunch::buildOpenCodeConfigContent(), kConfig);
}

} // namespace
} // namespace zenquil
