#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zenquil {

// Server-sent events as the MCP streamable HTTP transport sends them: data lines only, no
// "id:" lines and no priming events.
class SSEEventWriter {
public:
    // One event: "data: <line>\n" for every line of the payload (split at CR, LF or CRLF,
    // so no line break inside the payload can start a new field), then a blank line.
    static QByteArray event(QByteArrayView data);
};

} // namespace zenquil
