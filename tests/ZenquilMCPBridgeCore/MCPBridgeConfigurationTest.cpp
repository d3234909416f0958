/*
 * Pins down which environment values the bridge accepts as its endpoint and credential, and which
 * refusal a bad pair earns. One helper builds a variable map, the other feeds it to the
 * configuration constructor and turns a thrown refusal into a value that the tables can compare.
 * The accepted endpoints are produced by the same function that makes them for the application, so
 * maker and checker are held to identical text.
 */
#include "ZenquilMCPBridgeCore/MCPBridgeConfiguration.h"
#include "ZenquilMCPBridgeCore/MCPBridgeConfigurationError.h"
#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace zenquil {
namespace {

using ErrorKind = MCPBridgeConfigurationError::Kind;

// A disengaged optional leaves its key out of the map, while an engaged empty string inserts the
// key with an empty value, so absent and empty can be tested apart. HOME is an unrelated entry
// that must not disturb the result.
QMap<QString, QString> environment(const std::optional<QString>& endpoint, const std::optional<QString>& token)
{
    QMap<QString, QString> values{{QStringLiteral("HOME"), QStringLiteral("/home/u")}};
    if (endpoint)
        values.insert(QStringLiteral("ZENQUIL_MCP_ENDPOINT"), *endpoint);
    if (token)
        values.insert(QStringLiteral("ZENQUIL_MCP_TOKEN"), *token);
    return values;
}

// An empty result means the constructor accepted the values. Only the configuration error is
// caught, so an exception of another type escapes and fails the calling test instead of passing
// for a refusal.
std::optional<ErrorKind> refusal(const QMap<QString, QString>& values)
{
    try {
        MCPBridgeConfiguration configuration(values);
        return std::nullopt;
    } catch (const MCPBridgeConfigurationError& error) {
        return error.kind();
    }
}

TEST(MCPBridgeEnvironmentTest, TheEndpointRuleIsTheLoopbackTextForPortsInRange)
{
    // The refused ports lie just outside the range and yield no endpoint, rather than one clamped
    // to 1 or 65535.
    EXPECT_EQ(MCPBridgeEnvironment::makeLoopbackEndpoint(0), std::nullopt);
    EXPECT_EQ(MCPBridgeEnvironment::makeLoopbackEndpoint(-1), std::nullopt);
    EXPECT_EQ(MCPBridgeEnvironment::makeLoopbackEndpoint(65536), std::nullopt);
    EXPECT_EQ(MCPBridgeEnvironment::makeLoopbackEndpoint(1)->toString(), "http://127.0.0.1:1/mcp");
    EXPECT_EQ(MCPBridgeEnvironment::makeLoopbackEndpoint(65535)->toString(), "http://127.0.0.1:65535/mcp");
    // The names are spelled out because environment() writes the same literals: changing a
    // constant alone breaks this check.
    EXPECT_EQ(QLatin1String(MCPBridgeEnvironment::endpointKey), "ZENQUIL_MCP_ENDPOINT");
    EXPECT_EQ(QLatin1String(MCPBridgeEnvironment::tokenKey), "ZENQUIL_MCP_TOKEN");
    EXPECT_EQ(QLatin1String(MCPBridgeEnvironment::bundledExecutableRelativePath), "Contents/Helpers/ZenquilMCPBridge");
}

TEST(MCPBridgeConfigurationTest, AcceptsExactlyTheEndpointsTheApplicationMakes)
{
    // Every text the application can hand out is accepted unchanged, whatever its length.
    for (const int port : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 49152, 65535}) {
        // The ports sit on both sides of each change in digit count, such as 9 and 10 or 9999 and
        // 10000.
        const QString text = MCPBridgeEnvironment::makeLoopbackEndpoint(port)->toString();
        SCOPED_TRACE(text.toStdString());
        const MCPBridgeConfiguration configuration(environment(text, QStringLiteral("tok-EN_123")));
        EXPECT_EQ(configuration.endpoint().toString(), text);
        EXPECT_EQ(configuration.bearerToken(), "tok-EN_123");
    }
}

TEST(MCPBridgeConfigurationTest, RefusesEveryOtherEndpointText)
{
    // Parsing the port as a number and checking its range would not be enough: 049152 would read
    // as the valid 49152 and +4915 as 4915, yet both must be refused for their spelling.
    const char* invalid[] = {
        "http://127.0.0.1:49152/mcp/",
        "http://localhost:49152/mcp",
        "https://127.0.0.1:49152/mcp",
        "http://127.0.0.1/mcp",
        "http://127.0.0.1:/mcp",
        "http://127.0.0.1:0/mcp",
        "http://127.0.0.1:65536/mcp",
        "http://127.0.0.1:049152/mcp",
        "http://127.0.0.1:49152/mcp?x=1",
        "http://127.0.0.1:49152/mcp#f",
        " http://127.0.0.1:49152/mcp",
        "http://127.0.0.1:49152/mcp\n",
        "HTTP://127.0.0.1:49152/mcp",
        "http://127.0.0.1:+4915/mcp",
        "http://user@127.0.0.1:49152/mcp",
        "http://127.0.0.1:49152/MCP",
        "http://127.0.0.1:99999999999/mcp",
        "http://127.0.0.1:４９１５２/mcp", // full-width digits
        "not a url",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        // The token is acceptable in each case, so the refusal can only come from the endpoint.
        EXPECT_EQ(refusal(environment(QString::fromUtf8(text), QStringLiteral("token"))), ErrorKind::InvalidEndpoint);
    }
}

TEST(MCPBridgeConfigurationTest, ChecksTheEndpointFullyBeforeTheCredential)
{
    const QString valid = QStringLiteral("http://127.0.0.1:49152/mcp");
    struct Case {
        std::optional<QString> endpoint;
        std::optional<QString> token;
        ErrorKind expected;
    };
    // Rows that are wrong in both values fix the order of the checks: a bad endpoint without a
    // token reports InvalidEndpoint, not MissingToken. The later rows show that whitespace and
    // line separators are refused at the start, in the middle or at the end of a token, including
    // non-ASCII ones such as U+00A0.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("token"), ErrorKind::MissingEndpoint},
        {QString(), QStringLiteral("token"), ErrorKind::MissingEndpoint},
        {std::nullopt, std::nullopt, ErrorKind::MissingEndpoint},
        {QStringLiteral("http://localhost:1/mcp"), std::nullopt, ErrorKind::InvalidEndpoint},
        {valid, std::nullopt, ErrorKind::MissingToken},
        {valid, QString(), ErrorKind::MissingToken},
        {valid, QStringLiteral("a b"), ErrorKind::InvalidToken},
        {valid, QStringLiteral("a\tb"), ErrorKind::InvalidToken},
        {valid, QStringLiteral("token\n"), ErrorKind::InvalidToken},
        {valid, QStringLiteral(" token"), ErrorKind::InvalidToken},
        {valid, QStringLiteral("to\rken"), ErrorKind::InvalidToken},
        {valid, QString::fromUtf8("to\u2028ken"), ErrorKind::InvalidToken},
        {valid, QString::fromUtf8("to\u00A0ken"), ErrorKind::InvalidToken},
        {valid, QString::fromUtf8("to\u0085ken"), ErrorKind::InvalidToken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.value_or(QStringLiteral("<absent>")).toStdString() + " / "
                     + c.token.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(refusal(environment(c.endpoint, c.token)), c.expected);
    }
}

TEST(MCPBridgeConfigurationTest, EachRefusalHasItsOwnSentence)
{
    struct Case {
        ErrorKind kind;
        const char* description;
    };
    const Case cases[] = {
        {ErrorKind::MissingEndpoint, "The Agent Control endpoint is missing."},
        {ErrorKind::InvalidEndpoint, "The Agent Control endpoint is invalid."},
        {ErrorKind::MissingToken, "The Agent Control credential is missing."},
        {ErrorKind::InvalidToken, "The Agent Control credential is invalid."},
    };
    for (const Case& c : cases) {
        const MCPBridgeConfigurationError error(c.kind);
        EXPECT_EQ(error.description(), c.description);
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), c.description);
        EXPECT_EQ(error, MCPBridgeConfigurationError(c.kind));
        // Equal errors must hash alike, or lookups in Qt's hash containers would miss them.
        EXPECT_EQ(qHash(error), qHash(MCPBridgeConfigurationError(c.kind)));
    }
    // The loop compares only equal kinds, so an equality that held for any two errors would get
    // past it; this line catches that.
    EXPECT_FALSE(MCPBridgeConfigurationError(ErrorKind::MissingToken) == MCPBridgeConfigurationError(ErrorKind::InvalidToken));
}

} // namespace
} // namespace zenquil
