#include "ZenquilMCPBridgeCore/SSEEventWriter.h"

namespace zenquil {

QByteArray SSEEventWriter::event(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + 8);
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && data[i] != '\r' && data[i] != '\n')
            continue;
        out += "data: ";
        out += data.sliced(start, i - start);
        out += '\n';
        if (i < n && data[i] == '\r' && i + 1 < n && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    out += '\n';
    return out;
}

} // namespace zenquil
