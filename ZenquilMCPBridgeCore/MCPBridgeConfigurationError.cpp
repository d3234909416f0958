/*
 * Gives each kind of configuration error a fixed sentence, chosen once at construction and
 * returned as a QString on request.
 */
#include "ZenquilMCPBridgeCore/MCPBridgeConfigurationError.h"

namespace zenquil {

namespace {

// Returns string literals, so the pointer stays valid for the whole run.
const char* text(MCPBridgeConfigurationError::Kind kind)
{
    switch (kind) {
    case MCPBridgeConfigurationError::Kind::MissingEndpoint: return "The Agent Control endpoint is missing.";
    case MCPBridgeConfigurationError::Kind::InvalidEndpoint: return "The Agent Control endpoint is invalid.";
    case MCPBridgeConfigurationError::Kind::MissingToken: return "The Agent Control credential is missing.";
    case MCPBridgeConfigurationError::Kind::InvalidToken: return "The Agent Control credential is invalid.";
    }
    // Reached only by a value outside the listed kinds.
    return "The Agent Control configuration is invalid.";
}

} // namespace

MCPBridgeConfigurationError::MCPBridgeConfigurationError(Kind kind)
    : kind_(kind)
    , what_(text(kind))
{
}

QString MCPBridgeConfigurationError::description() const
{
    return QString::fromUtf8(what_);
}

} // namespace zenquil
