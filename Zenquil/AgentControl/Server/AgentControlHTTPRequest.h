#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zenquil {

// One HTTP request as the Agent Control server's admission and MCP layers see it: method,
// headers in arrival order, the body if one came and the path. The connection layer fills it
// from the parsed request; nothing here parses bytes off the wire.
struct AgentControlHTTPRequest {
    using Header = std::pair<QString, QString>;

    QString method;
    QList<Header> headers;
    std::optional<QByteArray> body;
    std::optional<QString> path;

    // The value of a header, its name matched without regard to case. Several headers of that
    // name, however each is spelled, are one value joined with ", " in arrival order, as HTTP
    // reads repeated fields; nothing when the request has none.
    std::optional<QString> header(QStringView name) const;

    bool operator==(const AgentControlHTTPRequest&) const = default;
};

} // namespace zenquil
