#pragma once

#include <QString>

#include <optional>

namespace zenquil {

// A static resource as "resources/list" describes it.
struct MCPResource {
    QString uri;
    QString name;
    std::optional<QString> description;
    std::optional<QString> mimeType;

    bool operator==(const MCPResource&) const = default;
};

} // namespace zenquil
