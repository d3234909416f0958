/*
 * Checks how the Claude, Codex and OpenCode adapters add the Zenquil MCP server to the launch of a
 * command-line agent. Each test builds a launch context, passes it to an adapter's prepare and
 * compares the arguments and environment that come back. Claude and Codex get extra arguments and
 * keep their environment; OpenCode keeps its arguments and has a configuration entry in its
 * environment rewritten. The refusal test covers OpenCode configurations that cannot be extended
 * and what the error may say.
 */
#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Injection/ClaudeAgentControlAdapter.h"
#include "AgentControl/Injection/CodexAgentControlAdapter.h"
#include "AgentControl/Injection/OpenCodeAgentControlAdapter.h"
#include "Support/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Endpoint and token variable are fixed, so the tests can spell out the expected texts in full.
// Environment entries have the form NAME=value, and the context carries the token's variable name,
// not a token.
AgentControlHarnessLaunchContext context(QStringList arguments, QStringList environment = {})
{
    AgentControlHarnessLaunchContext c;
    c.endpoint = QUrl(QStringLiteral("http://127.0.0.1:49152/mcp"));
    c.tokenEnvironmentKey = QStringLiteral("ZENQUIL_MCP_TOKEN");
    c.commandArguments = std::move(arguments);
    c.environment = std::move(environment);
    c.paneID = Uuid::create();
    return c;
}

// Returns a value, so it can only EXPECT. Broken JSON, or JSON that is no object, gives an empty
// object, and the caller's own comparisons go on from there.
QJsonObject objectOf(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

QJsonObject openCodeConfiguration(const AgentControlHarnessLaunchContext& c, qsizetype index)
{
    const QString entry = c.environment.at(index);
    EXPECT_TRUE(entry.startsWith("OPENCODE_CONFIG_CONTENT="));
    // 24 is the length of "OPENCODE_CONFIG_CONTENT=" with its equals sign, so what remains is the
    // bare JSON.
    return objectOf(entry.mid(24));
}

// An empty result means that prepare accepted the entry. The error is returned as a copy, since
// the caught one ends with the handler; exceptions of other types pass through to the test.
std::optional<AgentControlHarnessInjectionError> openCodeFailure(const QString& entry)
{
    try {
        OpenCodeAgentControlAdapter().prepare(context({"opencode"}, {"A=1", entry}));
        return std::nullopt;
    } catch (const AgentControlHarnessInjectionError& error) {
        return error;
    }
}

TEST(AgentControlAdaptersTest, ClaudeCodeGetsOneHTTPServerThatNamesTheTokenVariable)
{
    const AgentControlHarnessLaunchContext given = context({"claude", "--settings", "/s.json"}, {"HOME=/h"});
    const AgentControlHarnessLaunchContext done = ClaudeAgentControlAdapter().prepare(given);
    // Three given arguments plus the flag and its JSON make five. It has to be an ASSERT, because
    // at(3) and at(4) below require that many.
    ASSERT_EQ(done.commandArguments.size(), 5);
    EXPECT_EQ(done.commandArguments.mid(0, 3), given.commandArguments);
    EXPECT_EQ(done.commandArguments.at(3), "--mcp-config");
    const QJsonObject servers = objectOf(done.commandArguments.at(4)).value("mcpServers").toObject();
    ASSERT_EQ(servers.keys(), QStringList{"zenquil"});
    const QJsonObject server = servers.value("zenquil").toObject();
    EXPECT_EQ(server.value("type").toString(), "http");
    EXPECT_EQ(server.value("url").toString(), "http://127.0.0.1:49152/mcp");
    // The header holds a placeholder with the variable's name, so the token's value does not
    // appear on the command line, where other processes could read it.
    EXPECT_EQ(server.value("headers").toObject(), (QJsonObject{{"Authorization", "Bearer ${ZENQUIL_MCP_TOKEN}"}}));
    EXPECT_EQ(done.environment, given.environment);
}

TEST(AgentControlAdaptersTest, CodexGetsThreeOverridesAfterItsOwnArguments)
{
    const AgentControlHarnessLaunchContext done =
        CodexAgentControlAdapter().prepare(context({"codex", "-c", "model=\"o3\""}, {"HOME=/h"}));
    // Codex reads the value behind each -c as TOML, so the two strings need their inner quotes
    // while true stands bare. The user's own override stays in front, untouched.
    EXPECT_EQ(done.commandArguments,
              (QStringList{"codex", "-c", "model=\"o3\"", "-c", "mcp_servers.zenquil.url=\"http://127.0.0.1:49152/mcp\"",
                           "-c", "mcp_servers.zenquil.bearer_token_env_var=\"ZENQUIL_MCP_TOKEN\"", "-c",
                           "mcp_servers.zenquil.enabled=true"}));
    EXPECT_EQ(done.environment, QStringList{"HOME=/h"});
}

TEST(AgentControlAdaptersTest, OpenCodeMergesItsEntryIntoTheConfigurationThatTakesEffect)
{
    const QJsonObject expected{{"type", "remote"},
                               {"url", "http://127.0.0.1:49152/mcp"},
                               {"headers", QJsonObject{{"Authorization", "Bearer {env:ZENQUIL_MCP_TOKEN}"}}},
                               {"oauth", false},
                               {"enabled", true}};
    struct Case {
        const char* name;
        QString given;
        QStringList otherServers;
    };
    // The three cases cover an mcp object that is missing, one that must keep its other servers,
    // and one whose zenquil entry is out of date.
    const Case cases[] = {
        {"without mcp", R"({"permission":{"edit":"ask"},"model":"m"})", {}},
        {"with other servers", R"({"mcp":{"docs":{"type":"local","command":["d"]}},"model":"m"})", {"docs"}},
        {"replacing an older zenquil entry",
         R"({"mcp":{"zenquil":{"type":"remote","url":"http://127.0.0.1:1/mcp"},"docs":{}},"model":"m"})", {"docs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spawn lets the last entry of a name win: that one is rewritten, an earlier one stays.
        const QStringList environment{"A=1", "OPENCODE_CONFIG_CONTENT={\"earlier\":true}", "B=2",
                                      "OPENCODE_CONFIG_CONTENT=" + c.given};
        const AgentControlHarnessLaunchContext done =
            OpenCodeAgentControlAdapter().prepare(context({"opencode", "--port", "4"}, environment));
        EXPECT_EQ(done.commandArguments, (QStringList{"opencode", "--port", "4"}));
        // The entry is rewritten in place: the count stays at four and the configuration is still
        // at index 3. Appending a fifth entry would fail here.
        ASSERT_EQ(done.environment.size(), 4);
        EXPECT_EQ(done.environment.at(0), "A=1");
        EXPECT_EQ(done.environment.at(1), environment.at(1));
        EXPECT_EQ(done.environment.at(2), "B=2");
        const QJsonObject configuration = openCodeConfiguration(done, 3);
        const QJsonObject given = objectOf(c.given);
        // Where the given configuration lacks a key, both sides are undefined and equal, so this
        // also shows that no permission was added.
        EXPECT_EQ(configuration.value("model"), given.value("model"));
        EXPECT_EQ(configuration.value("permission"), given.value("permission"));
        const QJsonObject servers = configuration.value("mcp").toObject();
        QStringList names = c.otherServers;
        names << "zenquil";
        // QJsonObject lists its keys sorted, so the expected names have to be sorted too.
        names.sort();
        EXPECT_EQ(servers.keys(), names);
        // Compares the whole object, so nothing of the older entry, such as its port 1 address,
        // may survive the merge.
        EXPECT_EQ(servers.value("zenquil").toObject(), expected);
        for (const QString& other : c.otherServers)
            EXPECT_EQ(servers.value(other), given.value("mcp").toObject().value(other));
    }
}

TEST(AgentControlAdaptersTest, OpenCodeRefusesConfigurationsItCannotExtend)
{
    const QString invalid = "Zenquil could not prepare the OpenCode control configuration.";
    struct Case {
        const char* name;
        std::optional<QString> entry; // none: no configuration entry at all
        QString message;
    };
    // JSON that parses but has the wrong shape gets the general message, while text that does not
    // parse gets a position. The position counts from the start of the value, after the equals
    // sign: the broken text is 38 bytes long and is reported at 38, just behind the brace that
    // follows the stray comma; the cut one ends after 23 bytes, and the empty one stops at 0.
    const Case cases[] = {
        {"no entry", std::nullopt, invalid},
        {"an array", "OPENCODE_CONFIG_CONTENT=[1,2]", invalid},
        {"a bare string", "OPENCODE_CONFIG_CONTENT=\"x\"", invalid},
        {"mcp as a string", R"(OPENCODE_CONFIG_CONTENT={"mcp":"zenquil"})", invalid},
        {"mcp as null", R"(OPENCODE_CONFIG_CONTENT={"mcp":null})", invalid},
        {"broken JSON", R"(OPENCODE_CONFIG_CONTENT={"provider":{"key":"sk-live-SECRET"},})",
         "The OpenCode configuration in OPENCODE_CONFIG_CONTENT is not valid JSON (at byte 38)."},
        {"cut short", R"(OPENCODE_CONFIG_CONTENT={"key":"sk-live-SECRET")",
         "The OpenCode configuration in OPENCODE_CONFIG_CONTENT is not valid JSON (at byte 23)."},
        {"empty", "OPENCODE_CONFIG_CONTENT=",
         "The OpenCode configuration in OPENCODE_CONFIG_CONTENT is not valid JSON (at byte 0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentControlHarnessInjectionError> failure =
            openCodeFailure(c.entry.value_or(QStringLiteral("OTHER=1")));
        // An accepted configuration ends the test here, because the lines below dereference the
        // failure.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->description(), c.message) << failure->description().toStdString();
        // The configuration may carry API keys: nothing of it is ever quoted.
        EXPECT_FALSE(failure->description().contains("SECRET"));
    }
}

} // namespace
} // namespace zenquil
