#pragma once

#include "ZenquilMCPBridgeCore/MCPError.h"

#include <QByteArray>

#include <exception>

namespace zenquil {

// An MCP error thrown by a request handler (a router's read or tool call): the session answers
// the request with it as a JSON-RPC error.
class MCPException final : public std::exception {
public:
    explicit MCPException(MCPError error)
        : error_(std::move(error))
        , what_(error_.message().toUtf8())
    {
    }

    const MCPError& error() const { return error_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    MCPError error_;
    QByteArray what_;
};

} // namespace zenquil
