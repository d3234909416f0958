#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace zenquil {

// Turns the lines of an OpenCode event stream into frames of event name and data. Unlike a
// general event-stream reader it trims values at both ends and never yields a frame without
// data; a frame without an "event:" line carries the stream's default name "message". A
// frame whose data would pass the limit is an overflow, which ends the stream.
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
        // The frame's data would pass kMaxDataBytes: nothing of it is kept.
        bool overflowed = false;
    };

    // One line without its terminator; an empty line closes the frame.
    Result feed(const QByteArray& line);
    qsizetype pendingBytes() const { return pendingData_.size(); }

private:
    std::optional<QString> pendingName_;
    QByteArray pendingData_;
};

// Splits a byte stream into lines at LF, CR or CRLF (a CRLF split across two chunks counts
// once), delivering empty lines too. A line longer than its limit is never kept: it is told
// as onOverlong() once it passes the limit, and its bytes are skipped up to its end.
class OpenCodeLineSplitter {
public:
    explicit OpenCodeLineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Takes effect from the line under way on; may be called from onLine.
    void setMaxLineBytes(qsizetype maxLineBytes) { maxLineBytes_ = maxLineBytes; }
    // The part of a line held until its end comes.
    qsizetype pendingBytes() const { return pending_.size(); }

    // Calls onLine for each complete line and onOverlong for each line over the limit, until
    // either returns false.
    template <class OnLine, class OnOverlong>
    void append(QByteArrayView bytes, OnLine&& onLine, OnOverlong&& onOverlong)
    {
        qsizetype start = 0;
        // Line ends found by memchr, each searched again only once passed: a long line is
        // scanned at memory speed, and either kind of end alone costs one pass.
        const char* data = bytes.constData();
        const qsizetype size = bytes.size();
        qsizetype nextLF = -2;
        qsizetype nextCR = -2;
        const auto find = [&](qsizetype& next, char end, qsizetype from) {
            if (next != -1 && next < from) {
                const void* found = std::memchr(data + from, end, std::size_t(size - from));
                next = found ? static_cast<const char*>(found) - data : -1;
            }
            return next == -1 ? size : next;
        };
        const auto nextEnd = [&](qsizetype from) {
            return from >= size ? size : std::min(find(nextLF, '\n', from), find(nextCR, '\r', from));
        };
        for (qsizetype i = nextEnd(0); i < size; i = nextEnd(i + 1)) {
            const char c = data[i];
            if (c == '\n' && i == start && skipLineFeed_) {
                skipLineFeed_ = false;
                start = i + 1;
                continue;
            }
            skipLineFeed_ = c == '\r';
            const qsizetype length = i - start;
            const bool wasSkipping = std::exchange(skipping_, false);
            const bool overlong = !wasSkipping && pending_.size() + length > maxLineBytes_;
            if (!overlong && !wasSkipping)
                pending_.append(bytes.constData() + start, length);
            start = i + 1;
            QByteArray line = std::exchange(pending_, QByteArray());
            if (wasSkipping)
                continue;
            if (overlong ? !onOverlong() : !onLine(line))
                return;
        }
        if (start < bytes.size()) {
            skipLineFeed_ = false;
            if (skipping_)
                return;
            if (pending_.size() + (bytes.size() - start) > maxLineBytes_) {
                skipping_ = true;
                pending_ = QByteArray();
                onOverlong();
                return;
            }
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
