#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"

namespace zenquil {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trimmed of Unicode white space at both ends, as QString::trimmed() does, and invalid UTF-8
// replaced as QString::fromUtf8() does. A value with ASCII ends is trimmed as bytes: an event's
// data may be a mebibyte, and converting it there and back costs more than the rest of its
// framing and decoding together.
QByteArray trimmedValue(const QByteArray& line, qsizetype prefixLength)
{
    QByteArrayView value(line.constData() + prefixLength, line.size() - prefixLength);
    while (!value.isEmpty() && isAsciiSpace(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isAsciiSpace(value.back()))
        value.chop(1);
    const bool asciiEnds = value.isEmpty() || (uchar(value.front()) < 0x80 && uchar(value.back()) < 0x80);
    if (asciiEnds && value.isValidUtf8())
        return value.toByteArray();
    return QString::fromUtf8(value).trimmed().toUtf8();
}

} // namespace

OpenCodeEventFraming::Result OpenCodeEventFraming::feed(const QByteArray& line)
{
    Result result;
    if (line.isEmpty()) {
        // The real server sends data-only frames; they take the default name, as any reader of
        // an event stream would.
        if (!pendingData_.isEmpty())
            result.frame = Frame{pendingName_.value_or(QStringLiteral("message")), pendingData_};
        pendingName_.reset();
        pendingData_ = QByteArray();
        return result;
    }
    if (line.startsWith("event:")) {
        pendingName_ = QString::fromUtf8(trimmedValue(line, 6));
        return result;
    }
    if (line.startsWith("data:")) {
        const QByteArray value = trimmedValue(line, 5);
        if (pendingData_.size() + value.size() > kMaxDataBytes) {
            pendingName_.reset();
            pendingData_ = QByteArray();
            result.overflowed = true;
            return result;
        }
        if (!pendingData_.isEmpty())
            pendingData_.append('\n');
        pendingData_.append(value);
    }
    return result;
}

} // namespace zenquil
