#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

class JsonWriter;

// What a "tools/call" answers: text content items, optionally the same result as structured
// content (a JSON object's text, so its members keep the order they were written in), and an
// optional error flag.
struct MCPToolCallResult {
    QList<QString> textContent;
    std::optional<QByteArray> structuredContent;
    std::optional<bool> isError;

    // One text item and the same JSON object as structured content.
    static MCPToolCallResult json(const QByteArray& objectText);

    // {"content":[{"type":"text","text":…},…],"structuredContent":{…},"isError":…}
    void writeJson(JsonWriter& writer) const;

    bool operator==(const MCPToolCallResult&) const = default;
};

} // namespace zenquil
