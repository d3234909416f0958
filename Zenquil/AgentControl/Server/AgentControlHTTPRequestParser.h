#pragma once

#include "AgentControl/Server/AgentControlHTTPRequest.h"
#include "AgentControl/Server/AgentControlLimits.h"
#include "ZenquilMCPBridgeCore/HTTPResponseFraming.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <llhttp.h>

#include <utility>

namespace zenquil {

// Turns the bytes of one connection into requests, one at a time (llhttp, strict). Parsing
// stops at the end of each request; the bytes after it stay buffered until restart(), so a
// pipelined request is read only once the one before has been answered. The body is kept up
// to maxRequestBodyBytes; past that the rest is read and dropped and the request is marked,
// unless the head already declared a longer Content-Length, which is refused at once.
class AgentControlHTTPRequestParser {
public:
    enum class Outcome {
        NeedMore,     // no whole request yet
        Request,      // takeRequest() gives it
        Malformed,    // answer 400 and close
        HeadTooLarge, // answer 431 and close
        // The head declares a Content-Length over maxRequestBodyBytes: answer 413 and close
        // without waiting for a body that would only be dropped.
        DeclaredBodyTooLarge,
    };

    struct Parsed {
        AgentControlHTTPRequest request;
        bool bodyTooLarge = false;
        HTTPResponseFraming::Version version;
        // An upgrade request or one asking for "Connection: close": answered as any other,
        // then the connection is closed.
        bool closeAfterResponse = false;
    };

    explicit AgentControlHTTPRequestParser(AgentControlLimits limits);
    AgentControlHTTPRequestParser(const AgentControlHTTPRequestParser&) = delete;
    AgentControlHTTPRequestParser& operator=(const AgentControlHTTPRequestParser&) = delete;

    void append(QByteArrayView bytes) { pending_.append(bytes.data(), bytes.size()); }
    // Parses what is buffered. After Request, parse() gives NeedMore until restart().
    Outcome parse();
    Parsed takeRequest() { return std::move(parsed_); }
    // Ready for the next request; the bytes kept after the last one are parsed next.
    void restart();

    // The head of the request being read is complete.
    bool headComplete() const { return headComplete_; }
    // That head as a request without body; only while headComplete().
    AgentControlHTTPRequest head() const;
    bool hasPending() const { return !pending_.isEmpty(); }

private:
    static const llhttp_settings_t& settings();
    static AgentControlHTTPRequestParser* from(llhttp_t* parser);
    static int onMessageBegin(llhttp_t* parser);
    static int onURL(llhttp_t* parser, const char* at, size_t length);
    static int onHeaderField(llhttp_t* parser, const char* at, size_t length);
    static int onHeaderValue(llhttp_t* parser, const char* at, size_t length);
    static int onHeaderValueComplete(llhttp_t* parser);
    static int onHeadersComplete(llhttp_t* parser);
    static int onBody(llhttp_t* parser, const char* at, size_t length);
    static int onMessageComplete(llhttp_t* parser);
    bool countHeadBytes(size_t length);
    Outcome failure() const;
    AgentControlHTTPRequest makeRequest() const;

    AgentControlLimits limits_;
    llhttp_t parser_;
    QByteArray pending_;
    bool waiting_ = false; // a request was handed out and restart() has not come yet
    bool failed_ = false;

    QByteArray target_;
    QList<std::pair<QByteArray, QByteArray>> rawHeaders_;
    QByteArray field_;
    QByteArray value_;
    qint64 headBytes_ = 0;
    bool headTooLarge_ = false;
    bool headComplete_ = false;
    QByteArray body_;
    bool bodyTooLarge_ = false;
    bool messageComplete_ = false;
    bool upgrade_ = false;
    bool connectionClose_ = false;
    bool declaredTooLarge_ = false;
    Parsed parsed_;
};

} // namespace zenquil
