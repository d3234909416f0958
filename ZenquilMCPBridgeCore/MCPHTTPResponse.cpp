/*
 * Builds the answers of the MCP layer and derives their status, header fields and body from the
 * kind. Each factory fills only the members its kind uses and leaves the others at their defaults,
 * so a reader has to go by kind before trusting a member. An error's JSON body is not stored but
 * written anew on each call.
 */
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"

namespace zenquil {

MCPHTTPResponse MCPHTTPResponse::accepted(Headers headers)
{
    MCPHTTPResponse r;
    r.kind = Kind::Accepted;
    r.headers = std::move(headers);
    return r;
}

MCPHTTPResponse MCPHTTPResponse::ok(Headers headers)
{
    MCPHTTPResponse r;
    r.kind = Kind::Ok;
    r.headers = std::move(headers);
    return r;
}

MCPHTTPResponse MCPHTTPResponse::withData(QByteArray bytes, Headers headers)
{
    MCPHTTPResponse r;
    r.kind = Kind::Data;
    r.data = std::move(bytes);
    r.headers = std::move(headers);
    return r;
}

MCPHTTPResponse MCPHTTPResponse::withStream(std::shared_ptr<MCPByteStream> stream, Headers headers)
{
    MCPHTTPResponse r;
    r.kind = Kind::Stream;
    r.stream = std::move(stream);
    r.headers = std::move(headers);
    return r;
}

MCPHTTPResponse MCPHTTPResponse::withError(int status, MCPError error, std::optional<QString> sessionID,
                                           Headers extraHeaders)
{
    MCPHTTPResponse r;
    r.kind = Kind::Error;
    r.errorStatus = status;
    r.error = std::move(error);
    r.sessionID = std::move(sessionID);
    r.headers = std::move(extraHeaders);
    return r;
}

int MCPHTTPResponse::status() const
{
    switch (kind) {
    case Kind::Accepted:
        return 202;
    case Kind::Ok:
    case Kind::Data:
    case Kind::Stream:
        return 200;
    case Kind::Error:
        return errorStatus;
    }
    // Only a kind outside the enumeration gets here.
    return 500;
}

MCPHTTPResponse::Headers MCPHTTPResponse::headerFields() const
{
    // For other kinds the map goes out as given, so a content type for data or a stream must come
    // from the caller.
    if (kind != Kind::Error)
        return headers;
    Headers fields;
    fields.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (sessionID)
        fields.insert(QStringLiteral("MCP-Session-Id"), *sessionID);
    // Inserted last, so an extra header replaces a default with the same key. The keys compare
    // case-sensitively.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

std::optional<QByteArray> MCPHTTPResponse::body() const
{
    switch (kind) {
    case Kind::Data:
        return data;
    case Kind::Error:
        return error.transportErrorBody();
    // A stream has no whole body to return; its chunks are read from the stream member instead.
    default:
        return std::nullopt;
    }
}

} // namespace zenquil
