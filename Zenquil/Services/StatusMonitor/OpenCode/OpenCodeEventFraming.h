#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace zenquil {

// Turns the lines of an OpenCode event stream into frames of event name and data. Unlike a
// general event-stream reader it trims values at both ends and never yields a frame without
// data; a frame without an "event:" line carries the stream's default name "message".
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
        // The frame's data would pass kMaxDataBytes: the stream must end.
        bool overflow = false;
    };

    // One line without its terminator; an empty line closes the frame.
    Result feed(const QByteArray& line);

private:
    std::optional<QString> pendingName_;
    QByteArray pendingData_;
};

// Splits a byte stream into lines at LF, CR or CRLF (a CRLF split across two chunks counts
// once), delivering empty lines too. A partial line longer than its limit is an overflow.
class OpenCodeLineSplitter {
public:
    explicit OpenCodeLineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Calls onLine for each complete line; returns false once the pending line is too long.
    template <class OnLine>
    bool append(const QByteArray& bytes, OnLine&& onLine)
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
            pending_.append(bytes.constData() + start, i - start);
            skipLineFeed_ = c == '\r';
            start = i + 1;
            QByteArray line = std::exchange(pending_, QByteArray());
            if (!onLine(line))
                return true;
        }
        if (start < bytes.size()) {
            skipLineFeed_ = false;
            pending_.append(bytes.constData() + start, bytes.size() - start);
        }
        return pending_.size() <= maxLineBytes_;
    }

private:
    qsizetype maxLineBytes_;
    QByteArray pending_;
    bool skipLineFeed_ = false;
};

} // namespace zenquil
