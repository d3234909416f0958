#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zenquil {

// Why the OpenCode client refused a request or its answer. Transport failures are
// OpenCodeTransportError instead.
class OpenCodeServerClientError : public std::exception {
public:
    enum class Kind { UnexpectedStatus, DecodingFailed, ForbiddenTUIEndpoint, MissingPort, InvalidURL, AnswerTooLarge };

    static OpenCodeServerClientError unexpectedStatus(int status);
    // underlying: the decoder's message, which never quotes the body.
    static OpenCodeServerClientError decodingFailed(const QString& underlying);
    static OpenCodeServerClientError forbiddenTUIEndpoint(const QString& path);
    static OpenCodeServerClientError missingPort();
    static OpenCodeServerClientError invalidURL();
    // The answer would pass limitBytes; it was abandoned unread.
    static OpenCodeServerClientError answerTooLarge(qint64 limitBytes);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    qint64 limitBytes() const { return limitBytes_; }
    const QString& text() const { return text_; }

    // The case name with its payload: "unexpectedStatus(401)", "missingPort".
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const OpenCodeServerClientError& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && text_ == other.text_
               && limitBytes_ == other.limitBytes_;
    }

private:
    OpenCodeServerClientError(Kind kind, int status, QString text, qint64 limitBytes = 0);

    Kind kind_;
    int status_;
    qint64 limitBytes_;
    QString text_;
    std::string what_;
};

// The connection failed: refused, timed out, broken. The message names the address, which
// never holds credentials.
class OpenCodeTransportError : public std::exception {
public:
    OpenCodeTransportError(int networkError, QString message);

    int networkError() const { return networkError_; }
    const QString& description() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int networkError_;
    QString message_;
    std::string what_;
};

// The text a span records for a failure of the client (or of anything awaited with it).
QString openCodeErrorDescription(const std::exception_ptr& error);

} // namespace zenquil
