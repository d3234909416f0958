/*
 * Turns an error kind into its JSON-RPC code and text, and serialises both as the error object of
 * an HTTP answer.
 */
#include "ZenquilMCPBridgeCore/MCPError.h"

#include "Support/JsonWriter.h"

namespace zenquil {

int MCPError::code() const
{
    switch (kind) {
    case Kind::ParseError:
        return -32700;
    case Kind::InvalidRequest:
        return -32600;
    case Kind::MethodNotFound:
        return -32601;
    case Kind::InvalidParams:
        return -32602;
    case Kind::InternalError:
        return -32603;
    }
    // Reached only if kind holds a value outside the enumeration; such an error counts as
    // internal.
    return -32603;
}

QString MCPError::description() const
{
    switch (kind) {
    case Kind::ParseError:
        return QStringLiteral("Parse error");
    case Kind::InvalidRequest:
        return QStringLiteral("Invalid Request");
    case Kind::MethodNotFound:
        return QStringLiteral("Method not found");
    case Kind::InvalidParams:
        return QStringLiteral("Invalid params");
    case Kind::InternalError:
        return QStringLiteral("Internal error");
    }
    return QStringLiteral("Internal error");
}

QString MCPError::message() const
{
    // InvalidRequest with the detail "no body" reads "Invalid Request: no body"; a fixed message
    // replaces that whole text, prefix included.
    if (!fixedMessage.isEmpty())
        return fixedMessage;
    return description() + QStringLiteral(": ") + detail;
}

QByteArray MCPError::transportErrorBody() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("jsonrpc", "2.0");
    writer.key("error");
    writer.beginObject();
    writer.field("code", code());
    writer.field("message", message());
    writer.endObject();
    // JSON-RPC wants the id member present even when the error belongs to no known request, hence
    // an explicit null.
    writer.key("id");
    writer.nullValue();
    writer.endObject();
    return writer.take();
}

} // namespace zenquil
