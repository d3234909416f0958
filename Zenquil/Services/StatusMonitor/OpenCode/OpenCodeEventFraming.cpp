#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"

namespace zenquil {

namespace {

// Horizontal white space only: lines carry no terminators.
QByteArray trimmedValue(const QByteArray& line, qsizetype prefixLength)
{
    return QString::fromUtf8(line.constData() + prefixLength, line.size() - prefixLength).trimmed().toUtf8();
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
