#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

namespace zenquil {

// HTTP/1.x response framing. HTTP/1.1 bodies always go chunked; HTTP/1.0 has no chunking, so a
// whole body there carries "Content-Length" and a stream ends with the close of the connection.
class HTTPResponseFraming {
public:
    struct Version {
        int major = 1;
        int minor = 1;
        bool isHTTP10() const { return major == 1 && minor == 0; }
        bool operator==(const Version&) const = default;
    };

    // The standard reason phrase of a status, "Unknown" for a code we never send.
    static QByteArray reasonPhrase(int status);
    // "HTTP/<major>.<minor> <status> <reason>\r\n"; a version other than 1.0 is written as 1.1.
    static QByteArray statusLine(Version version, int status);

    // Status line, every header field, then the framing field and the blank line. Over
    // HTTP/1.1 the framing is "Transfer-Encoding: chunked"; over HTTP/1.0 it is
    // "Content-Length" when contentLength is given and nothing otherwise. CR and LF in names
    // and values are dropped so that no value can add a field.
    static QByteArray head(Version version, int status, const QMap<QString, QString>& headers,
                           std::optional<qint64> contentLength);
    // A whole response: the head and, over HTTP/1.1, the body as one chunk plus the last chunk.
    static QByteArray wholeResponse(Version version, int status, const QMap<QString, QString>& headers,
                                    QByteArrayView body);

    // One chunk; an empty payload gives nothing, since a zero-size chunk ends the body.
    static QByteArray chunk(QByteArrayView payload);
    // "0\r\n\r\n".
    static QByteArray lastChunk() { return QByteArrayLiteral("0\r\n\r\n"); }
};

} // namespace zenquil
