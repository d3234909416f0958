#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// A JSON-RPC error of the MCP layer: its kind and one sentence of detail.
struct MCPError {
    enum class Kind {
        ParseError,     // -32700 "Parse error"
        InvalidRequest, // -32600 "Invalid Request"
        MethodNotFound, // -32601 "Method not found"
        InvalidParams,  // -32602 "Invalid params"
        InternalError,  // -32603 "Internal error"
    };

    Kind kind = Kind::InternalError;
    QString detail;

    static MCPError invalidRequest(QString detail) { return {Kind::InvalidRequest, std::move(detail)}; }
    static MCPError internalError(QString detail) { return {Kind::InternalError, std::move(detail)}; }

    int code() const;
    // The kind's text, e.g. "Invalid Request".
    QString description() const;
    // The description, ": " and the detail.
    QString message() const;
    // The transport-level error object, compact:
    // {"jsonrpc":"2.0","error":{"code":C,"message":M},"id":null}
    QByteArray transportErrorBody() const;

    bool operator==(const MCPError&) const = default;
};

} // namespace zenquil
