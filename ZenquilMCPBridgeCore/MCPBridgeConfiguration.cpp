/*
 * Turns two environment values into a checked endpoint and credential, or throws at the first one
 * that fails. With both wrong, the endpoint is the one reported.
 */
#include "ZenquilMCPBridgeCore/MCPBridgeConfiguration.h"

#include "ZenquilMCPBridgeCore/MCPBridgeConfigurationError.h"
#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

#include <QChar>

namespace zenquil {

namespace {

// Unicode white space and line breaks anywhere, the ends included: nothing is trimmed.
bool containsWhiteSpace(const QString& text)
{
    // Goes by whole code points, so a character stored as a surrogate pair is judged as one.
    for (const char32_t codePoint : text.toUcs4()) {
        if (QChar::isSpace(codePoint))
            return true;
    }
    return false;
}

} // namespace

MCPBridgeConfiguration::MCPBridgeConfiguration(const QMap<QString, QString>& environment)
{
    using Kind = MCPBridgeConfigurationError::Kind;
    const QString endpoint = environment.value(QLatin1String(MCPBridgeEnvironment::endpointKey));
    if (endpoint.isEmpty())
        throw MCPBridgeConfigurationError(Kind::MissingEndpoint);
    const std::optional<int> port = MCPBridgeEnvironment::loopbackPort(endpoint);
    if (!port)
        throw MCPBridgeConfigurationError(Kind::InvalidEndpoint);

    const QString token = environment.value(QLatin1String(MCPBridgeEnvironment::tokenKey));
    if (token.isEmpty())
        throw MCPBridgeConfigurationError(Kind::MissingToken);
    if (containsWhiteSpace(token))
        throw MCPBridgeConfigurationError(Kind::InvalidToken);

    // Rebuilt from the port number alone, so no other part of the given text reaches endpoint_.
    // The dereference relies on a port accepted above yielding an endpoint.
    endpoint_ = *MCPBridgeEnvironment::makeLoopbackEndpoint(*port);
    bearerToken_ = token;
}

} // namespace zenquil
