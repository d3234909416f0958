/*
 * Feeds a connection's buffered bytes to llhttp, whose callbacks collect target, headers and body
 * piece by piece for makeRequest() to assemble. A head or declared length over its limit sets a
 * flag and stops llhttp with an error, which failure() turns into an outcome. A finished request
 * pauses llhttp, and parse() hands out nothing more until restart(). A failure is final: later
 * calls of parse() return the same outcome.
 */
#include "AgentControl/Server/AgentControlHTTPRequestParser.h"

#include <algorithm>

namespace zenquil {

namespace {

// Request line and header lines cost their separators too.
constexpr qint64 kHeaderLineOverhead = 4;

// Whether a "Connection" value lists the "close" option (a comma-separated token list).
bool listsClose(const QByteArray& value)
{
    // Whole options are compared, so "keep-alive, Close" counts and "closed" does not.
    for (const QByteArray& option : value.split(','))
        if (option.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

AgentControlHTTPRequestParser::AgentControlHTTPRequestParser(AgentControlLimits limits)
    : limits_(limits)
{
    // llhttp_init clears the struct, so data is set after it; llhttp keeps the settings pointer,
    // which is why settings() hands out a static.
    llhttp_init(&parser_, HTTP_REQUEST, &settings());
    parser_.data = this;
}

const llhttp_settings_t& AgentControlHTTPRequestParser::settings()
{
    static const llhttp_settings_t settings = [] {
        llhttp_settings_t s;
        llhttp_settings_init(&s);
        s.on_message_begin = &AgentControlHTTPRequestParser::onMessageBegin;
        s.on_url = &AgentControlHTTPRequestParser::onURL;
        s.on_header_field = &AgentControlHTTPRequestParser::onHeaderField;
        s.on_header_value = &AgentControlHTTPRequestParser::onHeaderValue;
        s.on_header_value_complete = &AgentControlHTTPRequestParser::onHeaderValueComplete;
        s.on_headers_complete = &AgentControlHTTPRequestParser::onHeadersComplete;
        s.on_body = &AgentControlHTTPRequestParser::onBody;
        s.on_message_complete = &AgentControlHTTPRequestParser::onMessageComplete;
        return s;
    }();
    return settings;
}

AgentControlHTTPRequestParser* AgentControlHTTPRequestParser::from(llhttp_t* parser)
{
    return static_cast<AgentControlHTTPRequestParser*>(parser->data);
}

// A head of exactly the limit passes. On false the callback must return an error, or parsing would
// go on.
bool AgentControlHTTPRequestParser::countHeadBytes(size_t length)
{
    headBytes_ += qint64(length);
    if (headBytes_ > limits_.maxRequestHeadBytes) {
        headTooLarge_ = true;
        return false;
    }
    return true;
}

// Clears what belongs to one request. headTooLarge_ and declaredTooLarge_ stay, since failure()
// reads them after parsing has ended for good.
int AgentControlHTTPRequestParser::onMessageBegin(llhttp_t* parser)
{
    auto* self = from(parser);
    self->target_.clear();
    self->rawHeaders_.clear();
    self->field_.clear();
    self->value_.clear();
    self->headBytes_ = kHeaderLineOverhead + 16; // method and version
    self->headComplete_ = false;
    self->body_.clear();
    self->bodyTooLarge_ = false;
    self->messageComplete_ = false;
    self->upgrade_ = false;
    self->connectionClose_ = false;
    return 0;
}

int AgentControlHTTPRequestParser::onURL(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (!self->countHeadBytes(length))
        return HPE_USER;
    self->target_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPRequestParser::onHeaderField(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    // llhttp may deliver a name in pieces, and field_ is empty only at the first, so the overhead
    // counts once a line: "Host" with the value "a" costs 4 + 4 + 1 = 9.
    if (!self->countHeadBytes(length + (self->field_.isEmpty() ? kHeaderLineOverhead : 0)))
        return HPE_USER;
    self->field_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPRequestParser::onHeaderValue(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    if (!self->countHeadBytes(length))
        return HPE_USER;
    self->value_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPRequestParser::onHeaderValueComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    // The same spelling again joins the earlier entry; other spellings stay apart.
    auto same = std::find_if(self->rawHeaders_.begin(), self->rawHeaders_.end(),
                             [self](const auto& entry) { return entry.first == self->field_; });
    if (same != self->rawHeaders_.end())
        same->second += ", " + self->value_;
    else
        self->rawHeaders_.append({self->field_, self->value_});
    if (self->field_.compare("Connection", Qt::CaseInsensitive) == 0 && listsClose(self->value_))
        self->connectionClose_ = true;
    self->field_.clear();
    self->value_.clear();
    return 0;
}

int AgentControlHTTPRequestParser::onHeadersComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    self->headComplete_ = true;
    self->upgrade_ = parser->upgrade != 0;
    // Only a Content-Length can be judged here; a chunked body is measured in onBody(). The max
    // keeps a negative limit from turning into a huge unsigned one, and a length equal to the
    // limit passes.
    if ((parser->flags & F_CONTENT_LENGTH) != 0
        && parser->content_length > quint64(std::max<qint64>(self->limits_.maxRequestBodyBytes, 0))) {
        self->declaredTooLarge_ = true;
        return -1;
    }
    return 0;
}

int AgentControlHTTPRequestParser::onBody(llhttp_t* parser, const char* at, size_t length)
{
    auto* self = from(parser);
    // Without this check a later piece could fit again into the emptied body_.
    if (self->bodyTooLarge_)
        return 0;
    // With a limit of 10, pieces of 8 and 5 reach 13, so the 8 already kept go too.
    if (qint64(self->body_.size()) + qint64(length) > self->limits_.maxRequestBodyBytes) {
        // The rest of this body is read and dropped, so that the 413 follows its request.
        self->bodyTooLarge_ = true;
        self->body_.clear();
        return 0;
    }
    self->body_.append(at, qsizetype(length));
    return 0;
}

int AgentControlHTTPRequestParser::onMessageComplete(llhttp_t* parser)
{
    auto* self = from(parser);
    if (!self->headComplete_)
        return 0;
    self->messageComplete_ = true;
    // Stops llhttp at the end of this request, so that the bytes of a pipelined one behind it stay
    // unparsed.
    return HPE_PAUSED;
}

AgentControlHTTPRequestParser::Outcome AgentControlHTTPRequestParser::parse()
{
    if (failed_)
        return failure();
    if (waiting_ || pending_.isEmpty())
        return Outcome::NeedMore;
    const char* data = pending_.constData();
    const llhttp_errno_t result = llhttp_execute(&parser_, data, size_t(pending_.size()));
    // llhttp keeps its place between calls and the callbacks have copied what they need, so the
    // bytes of a partial request can go.
    if (result == HPE_OK) {
        pending_.clear();
        return Outcome::NeedMore;
    }
    if ((result == HPE_PAUSED || result == HPE_PAUSED_UPGRADE) && messageComplete_) {
        const char* stop = llhttp_get_error_pos(&parser_);
        // Worked out before remove() changes the buffer that stop points into: with 100 bytes
        // buffered and stop 60 in, 40 stay for the next request.
        const qsizetype used = stop ? qsizetype(stop - data) : pending_.size();
        pending_.remove(0, std::clamp<qsizetype>(used, 0, pending_.size()));
        parsed_.request = makeRequest();
        parsed_.bodyTooLarge = bodyTooLarge_;
        parsed_.version = {parser_.http_major, parser_.http_minor};
        parsed_.closeAfterResponse = upgrade_ || connectionClose_ || result == HPE_PAUSED_UPGRADE;
        body_.clear();
        headComplete_ = false;
        messageComplete_ = false;
        waiting_ = true;
        return Outcome::Request;
    }
    pending_.clear();
    failed_ = true;
    return failure();
}

AgentControlHTTPRequestParser::Outcome AgentControlHTTPRequestParser::failure() const
{
    if (headTooLarge_)
        return Outcome::HeadTooLarge;
    return declaredTooLarge_ ? Outcome::DeclaredBodyTooLarge : Outcome::Malformed;
}

// Leaves pending_ alone, so the next parse() goes on with the kept bytes. llhttp_reset keeps the
// callbacks and the data pointer, and onMessageBegin() clears the fields of the last request.
void AgentControlHTTPRequestParser::restart()
{
    waiting_ = false;
    // A fresh start rather than a resume: the parser would refuse anything after a request
    // that did not ask to keep the connection (HTTP/1.0), yet the connection stays open.
    llhttp_reset(&parser_);
}

AgentControlHTTPRequest AgentControlHTTPRequestParser::head() const
{
    AgentControlHTTPRequest request = makeRequest();
    request.body.reset();
    return request;
}

AgentControlHTTPRequest AgentControlHTTPRequestParser::makeRequest() const
{
    AgentControlHTTPRequest request;
    request.method = QString::fromLatin1(llhttp_method_name(llhttp_method_t(parser_.method)));
    for (const auto& [name, value] : rawHeaders_)
        request.headers.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    // An empty body and one dropped for its size both leave the body unset; only bodyTooLarge
    // tells them apart.
    if (!body_.isEmpty())
        request.body = body_;
    // The first non-empty piece becomes the path, so "/mcp?x=1" gives "/mcp"; a target of only "?"
    // leaves it unset.
    for (const QByteArray& piece : target_.split('?')) {
        if (!piece.isEmpty()) {
            request.path = QString::fromUtf8(piece);
            break;
        }
    }
    return request;
}

} // namespace zenquil
