/*
 * Pins the exact bytes and fields of the bridge core's wire formats: JSON-RPC error bodies, HTTP
 * responses as values, server-sent events and HTTP/1.x framing. Each test calls the pure building
 * functions and compares their results, with no socket or event loop involved. Most comparisons
 * are of whole byte strings, so a change in header order, spacing or line ends fails here even
 * when a lenient client would accept it.
 */
#include "ZenquilMCPBridgeCore/HTTPResponseFraming.h"
#include "ZenquilMCPBridgeCore/MCPError.h"
#include "ZenquilMCPBridgeCore/MCPHTTPResponse.h"
#include "ZenquilMCPBridgeCore/SSEEventWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(MCPErrorTest, TransportBodyIsCompactJsonRpcErrorWithNullId)
{
    // The message pairs the kind's fixed prefix with the detail given to the error, so each row
    // checks the prefix and the code together.
    struct Case {
        MCPError error;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {MCPError::invalidRequest(QStringLiteral("Request body exceeds the configured limit")), -32600,
         "Invalid Request: Request body exceeds the configured limit"},
        {MCPError::internalError(QStringLiteral("Request timed out")), -32603, "Internal error: Request timed out"},
        {MCPError{MCPError::Kind::ParseError, QStringLiteral("Empty request body")}, -32700,
         "Parse error: Empty request body"},
        {MCPError{MCPError::Kind::MethodNotFound, QStringLiteral("x")}, -32601, "Method not found: x"},
        {MCPError{MCPError::Kind::InvalidParams, QStringLiteral("y")}, -32602, "Invalid params: y"},
    };
    for (const Case& c : cases) {
        const QByteArray body = c.error.transportErrorBody();
        // Compact JSON has no line feed, so the body also fits a transport that sends one message
        // per line.
        EXPECT_FALSE(body.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        EXPECT_EQ(object.value("jsonrpc").toString(), "2.0");
        EXPECT_TRUE(object.value("id").isNull());
        EXPECT_TRUE(object.contains("id"));
        EXPECT_EQ(object.value("error").toObject().value("code").toInt(), c.code);
        EXPECT_EQ(object.value("error").toObject().value("message").toString(), QString::fromUtf8(c.message));
    }
}

TEST(MCPHTTPResponseTest, StatusHeadersAndBodyPerKind)
{
    const MCPHTTPResponse::Headers session{{QStringLiteral("MCP-Session-Id"), QStringLiteral("S")}};
    EXPECT_EQ(MCPHTTPResponse::accepted(session).status(), 202);
    // An absent body is tested here, which is not the same as a present but empty one.
    EXPECT_FALSE(MCPHTTPResponse::accepted(session).body());
    EXPECT_EQ(MCPHTTPResponse::ok().status(), 200);
    EXPECT_FALSE(MCPHTTPResponse::ok().body());
    EXPECT_EQ(MCPHTTPResponse::withData("abc", session).body(), QByteArray("abc"));
    EXPECT_EQ(MCPHTTPResponse::withData("abc", session).headerFields(), session);

    // The session id and the extra fields come in as separate arguments, and both must end up
    // beside the JSON content type in one header map.
    const auto error = MCPHTTPResponse::withError(404, MCPError::invalidRequest(QStringLiteral("gone")),
                                                  QStringLiteral("S1"), {{QStringLiteral("Allow"), QStringLiteral("GET")}});
    EXPECT_EQ(error.status(), 404);
    const auto fields = error.headerFields();
    EXPECT_EQ(fields.value("Content-Type"), "application/json");
    EXPECT_EQ(fields.value("MCP-Session-Id"), "S1");
    EXPECT_EQ(fields.value("Allow"), "GET");
    // Without a session id the field must be missing altogether, not present with an empty value.
    EXPECT_FALSE(MCPHTTPResponse::withError(500, MCPError::internalError("x")).headerFields().contains("MCP-Session-Id"));
}

TEST(SSEEventWriterTest, EveryLineOfThePayloadIsADataLine)
{
    EXPECT_EQ(SSEEventWriter::event(R"({"a":1})"), QByteArray("data: {\"a\":1}\n\n"));
    // LF, CRLF and a lone CR each count as one break. The three breaks here make four data lines,
    // and the blank line after them ends the event.
    EXPECT_EQ(SSEEventWriter::event("a\nb\r\nc\rd"), QByteArray("data: a\ndata: b\ndata: c\ndata: d\n\n"));
    EXPECT_EQ(SSEEventWriter::event(""), QByteArray("data: \n\n"));
    // A payload with n breaks gives n + 1 data lines, so a trailing break leaves an empty last
    // line. In "\r\r\n" the first CR stands alone and the CRLF is one break, which makes two
    // breaks and three lines. In "\n\ra" LF followed by CR is no pair, so it is two breaks as
    // well.
    const struct {
        const char* payload;
        const char* event;
    } edges[] = {
        {"a\n", "data: a\ndata: \n\n"},
        {"a\r\n", "data: a\ndata: \n\n"},
        {"a\r", "data: a\ndata: \n\n"},
        {"\n\n", "data: \ndata: \ndata: \n\n"},
        {"\r\r\n", "data: \ndata: \ndata: \n\n"},
        {"\n\ra", "data: \ndata: \ndata: a\n\n"},
    };
    for (const auto& edge : edges)
        EXPECT_EQ(SSEEventWriter::event(edge.payload), QByteArray(edge.event)) << edge.payload;
}

TEST(HTTPResponseFramingTest, HTTP11IsChunkedAndHTTP10HasContentLength)
{
    const QMap<QString, QString> headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    // The 5 is the length of "hello" in hex, and the zero-length chunk marks the end of the body.
    EXPECT_EQ(HTTPResponseFraming::wholeResponse({1, 1}, 200, headers, "hello"),
              QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "5\r\nhello\r\n0\r\n\r\n"));
    // With an empty body only the ending chunk is left after the head.
    EXPECT_EQ(HTTPResponseFraming::wholeResponse({1, 1}, 202, {}, ""),
              QByteArray("HTTP/1.1 202 Accepted\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"));
    // HTTP/1.0 has no chunked coding, so the two bytes of "xy" are announced by Content-Length.
    EXPECT_EQ(HTTPResponseFraming::wholeResponse({1, 0}, 504, headers, "xy"),
              QByteArray("HTTP/1.0 504 Gateway Timeout\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\nxy"));
    // With no length known, an HTTP/1.0 head names none, and the client takes the end of the
    // connection as the end of the body.
    EXPECT_EQ(HTTPResponseFraming::head({1, 0}, 200, {}, std::nullopt), QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
    // Chunk sizes are lower-case hex: 26 is 1a.
    EXPECT_EQ(HTTPResponseFraming::chunk(QByteArray(26, 'x')).left(4), QByteArray("1a\r\n"));
    // An empty chunk must produce no bytes, because a chunk of size zero would end the body early.
    EXPECT_TRUE(HTTPResponseFraming::chunk("").isEmpty());
}

TEST(HTTPResponseFramingTest, LineBreaksInHeaderValuesCannotAddFields)
{
    // The CR and LF are dropped and the rest of the value is kept, so "Set-Cookie: x" stays text
    // inside the session id's value and starts no line of its own.
    const QByteArray head = HTTPResponseFraming::head(
        {1, 1}, 200, {{QStringLiteral("MCP-Session-Id"), QStringLiteral("a\r\nSet-Cookie: x")}}, std::nullopt);
    EXPECT_EQ(head, QByteArray("HTTP/1.1 200 OK\r\nMCP-Session-Id: aSet-Cookie: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
}

TEST(HTTPResponseFramingTest, ReasonPhrases)
{
    const std::pair<int, const char*> cases[] = {{400, "Bad Request"}, {413, "Payload Too Large"},
                                                 {431, "Request Header Fields Too Large"},
                                                 {500, "Internal Server Error"}, {504, "Gateway Timeout"}};
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(HTTPResponseFraming::reasonPhrase(status), QByteArray(phrase));
}

} // namespace
} // namespace zenquil
