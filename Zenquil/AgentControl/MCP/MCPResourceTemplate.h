#pragma once

#include <QString>

#include <optional>

namespace zenquil {

// A URI template of resources addressed by an identifier, as "resources/templates/list"
// describes it.
struct MCPResourceTemplate {
    QString uriTemplate;
    QString name;
    std::optional<QString> description;
    std::optional<QString> mimeType;

    bool operator==(const MCPResourceTemplate&) const = default;
};

} // namespace zenquil
