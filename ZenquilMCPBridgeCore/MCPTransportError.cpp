/*
 * Builds transport errors through named factories that share one private constructor. The
 * constructor stores kind, detail and error number, then renders the text that what() returns.
 */
#include "ZenquilMCPBridgeCore/MCPTransportError.h"

#include "ZenquilMCPBridgeCore/MCPError.h"
#include "ZenquilMCPBridgeCore/SystemError.h"

namespace zenquil {

MCPTransportError::MCPTransportError(Kind kind, QString detail, std::optional<int> errorNumber)
    : kind_(kind)
    , detail_(std::move(detail))
    , errorNumber_(errorNumber)
{
    // Rendered once the other members are set, since description() reads them. Keeping the bytes
    // lets what() return a pointer that lives as long as the error.
    what_ = description().toUtf8();
}

MCPTransportError MCPTransportError::internal(QString detail)
{
    return MCPTransportError(Kind::Internal, std::move(detail), std::nullopt);
}

MCPTransportError MCPTransportError::connectionClosed()
{
    return MCPTransportError(Kind::ConnectionClosed, {}, std::nullopt);
}

MCPTransportError MCPTransportError::transport(int errorNumber)
{
    // The number stays available beside its text; the overload for a ready description leaves it
    // empty.
    return MCPTransportError(Kind::Transport, SystemError::describe(errorNumber), errorNumber);
}

MCPTransportError MCPTransportError::transport(QString wrappedDescription)
{
    return MCPTransportError(Kind::Transport, std::move(wrappedDescription), std::nullopt);
}

QString MCPTransportError::description() const
{
    switch (kind_) {
    case Kind::Internal:
        return MCPError::internalError(detail_).message();
    case Kind::ConnectionClosed:
        return QStringLiteral("Connection closed");
    case Kind::Transport:
        return QStringLiteral("Transport error: ") + detail_;
    }
    return {};
}

} // namespace zenquil
