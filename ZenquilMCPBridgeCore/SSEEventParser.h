#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace zenquil {

// Reads a server-sent event stream as the HTML event-stream rules have it: lines end at CR,
// LF or CRLF (also across chunks), a leading byte-order mark is skipped, ":" lines are
// comments, one space after the colon is dropped, "data" lines are joined with "\n", an "id"
// holding NUL is ignored, "retry" takes digits only, and a blank line dispatches the event
// unless its data is empty. An event still open when the stream ends is dropped.
// Bytes stay bytes: payloads are passed on exactly as received.
class SSEEventParser {
public:
    struct Event {
        QByteArray type; // empty: the default "message"
        QByteArray data;
        std::optional<QByteArray> lastEventID; // the stream's id after this event, if any was set
    };

    // A line or an event's data past maximumEventBytes makes feed() fail: the stream is
    // refused rather than held in memory.
    explicit SSEEventParser(qsizetype maximumEventBytes);

    // The events completed by the chunk, in order; false once a line or an event grew past the
    // limit (nothing more is parsed after that).
    bool feed(QByteArrayView chunk, std::vector<Event>& events);

    const std::optional<QByteArray>& lastEventID() const { return lastEventID_; }
    // The last valid "retry" value, in milliseconds.
    std::optional<qint64> retryMilliseconds() const { return retry_; }
    bool hasFailed() const { return failed_; }

private:
    bool processLine(QByteArrayView line, std::vector<Event>& events);

    qsizetype maximumEventBytes_;
    QByteArray line_;
    bool sawBOMCheck_ = false;
    bool pendingCR_ = false; // the last chunk ended with CR: an LF next belongs to it
    bool failed_ = false;
    QByteArray type_;
    QByteArray data_;
    bool hasData_ = false;
    std::optional<QByteArray> lastEventID_;
    std::optional<qint64> retry_;
};

} // namespace zenquil
