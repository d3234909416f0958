#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace zenquil {

// Turns the lines of an OpenCode event stream into frames of event name and data. Unlike a
// general event-stream reader it trims values at both ends and never yields a frame without
// data; a frame without an "event:" line carries the stream's default name "message". A
// frame over the limit is dropped and the stream goes on: the provider reads none of the
// events that grow that large.
class OpenCodeEventFraming {
public:
    static constexpr qsizetype kMaxDataBytes = 1048576;

    struct Frame {
        QString name;
        QByteArray data; // UTF-8
        bool operator==(const Frame&) const = default;
    };
    struct Result {
        std::optional<Frame> frame;
        // A frame whose data passed kMaxDataBytes ended here and was dropped whole.
        bool dropped = false;
    };

    // One line without its terminator; an empty line closes the frame.
    Result feed(const QByteArray& line);
    // A line too long to keep came in place of the next one: its frame is dropped.
    void spoil();

private:
    std::optional<QString> pendingName_;
    QByteArray pendingData_;
    bool spoiled_ = false;
};

// Splits a byte stream into lines at LF, CR or CRLF (a CRLF split across two chunks counts
// once), delivering empty lines too. A line longer than its limit is never kept: its bytes
// are skipped up to its end, which is told as onOverlong() in place of the line.
class OpenCodeLineSplitter {
public:
    explicit OpenCodeLineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Calls onLine for each complete line until it returns false.
    template <class OnLine, class OnOverlong>
    void append(const QByteArray& bytes, OnLine&& onLine, OnOverlong&& onOverlong)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes.at(i);
            if (c != '\n' && c != '\r')
                continue;
            if (c == '\n' && i == start && skipLineFeed_) {
                skipLineFeed_ = false;
                start = i + 1;
                continue;
            }
            skipLineFeed_ = c == '\r';
            const qsizetype length = i - start;
            const bool overlong = skipping_ || pending_.size() + length > maxLineBytes_;
            if (!overlong)
                pending_.append(bytes.constData() + start, length);
            start = i + 1;
            skipping_ = false;
            QByteArray line = std::exchange(pending_, QByteArray());
            if (overlong) {
                onOverlong();
                continue;
            }
            if (!onLine(line))
                return;
        }
        if (start < bytes.size()) {
            skipLineFeed_ = false;
            if (!skipping_ && pending_.size() + (bytes.size() - start) > maxLineBytes_) {
                skipping_ = true;
                pending_ = QByteArray();
            }
            if (!skipping_)
                pending_.append(bytes.constData() + start, bytes.size() - start);
        }
    }

private:
    qsizetype maxLineBytes_;
    QByteArray pending_;
    bool skipLineFeed_ = false;
    bool skipping_ = false;
};

} // namespace zenquil
