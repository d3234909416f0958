/*
 * Builds the bytes of HTTP/1.x responses without sending them or keeping any state. A whole
 * response is a head followed by its framed body. A streamed HTTP/1.1 response takes the same
 * head, then one chunk per payload and the last chunk.
 */
#include "ZenquilMCPBridgeCore/HTTPResponseFraming.h"

namespace zenquil {

namespace {

// Only the line breaks go, the rest stays: "a\r\nX: b" becomes "aX: b", still a single field
// value.
QByteArray withoutLineBreaks(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return bytes;
}

} // namespace

QByteArray HTTPResponseFraming::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // The number is still written as given, so 418 yields "HTTP/1.1 418 Unknown".
    default: return "Unknown";
    }
}

QByteArray HTTPResponseFraming::statusLine(Version version, int status)
{
    QByteArray line = version.isHTTP10() ? QByteArrayLiteral("HTTP/1.0 ") : QByteArrayLiteral("HTTP/1.1 ");
    line += QByteArray::number(status);
    line += ' ';
    line += reasonPhrase(status);
    line += "\r\n";
    return line;
}

QByteArray HTTPResponseFraming::head(Version version, int status, const QMap<QString, QString>& headers,
                                     std::optional<qint64> contentLength)
{
    QByteArray out = statusLine(version, status);
    // QMap iterates in key order, so fields come out sorted by name, not in the order they were
    // added.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        out += withoutLineBreaks(it.key());
        out += ": ";
        out += withoutLineBreaks(it.value());
        out += "\r\n";
    }
    if (!version.isHTTP10())
        out += "Transfer-Encoding: chunked\r\n";
    else if (contentLength)
        out += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray HTTPResponseFraming::wholeResponse(Version version, int status, const QMap<QString, QString>& headers,
                                              QByteArrayView body)
{
    // The length is passed for both versions, but head() writes it only for HTTP/1.0.
    QByteArray out = head(version, status, headers, qint64(body.size()));
    if (version.isHTTP10()) {
        out += body;
    } else {
        // An empty body adds nothing here, so the last chunk alone ends the response.
        out += chunk(body);
        out += lastChunk();
    }
    return out;
}

QByteArray HTTPResponseFraming::chunk(QByteArrayView payload)
{
    if (payload.isEmpty())
        return {};
    // The size is in hexadecimal and counts the payload only, not the line break after it: 26
    // bytes give "1a".
    QByteArray out = QByteArray::number(payload.size(), 16);
    out += "\r\n";
    out += payload;
    out += "\r\n";
    return out;
}

} // namespace zenquil
