#include "ZenquilMCPBridgeCore/SSEEventWriter.h"

#include <cstring>

namespace zenquil {

namespace {

// Where the next CR or LF is at or after `from`, or `n`. memchr: answers are mostly one long line.
qsizetype nextLineBreak(const char* data, qsizetype from, qsizetype n)
{
    const auto* lf = static_cast<const char*>(std::memchr(data + from, '\n', size_t(n - from)));
    const qsizetype lfAt = lf ? lf - data : n;
    const auto* cr = static_cast<const char*>(std::memchr(data + from, '\r', size_t(lfAt - from)));
    return cr ? cr - data : lfAt;
}

} // namespace

QByteArray SSEEventWriter::event(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + 8);
    const char* bytes = data.data();
    const qsizetype n = data.size();
    qsizetype start = 0;
    while (true) {
        const qsizetype i = start < n ? nextLineBreak(bytes, start, n) : n;
        out += "data: ";
        out += data.sliced(start, i - start);
        out += '\n';
        if (i == n)
            break;
        start = (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? i + 2 : i + 1;
    }
    out += '\n';
    return out;
}

} // namespace zenquil
