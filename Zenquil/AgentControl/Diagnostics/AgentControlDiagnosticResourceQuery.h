#pragma once

#include "Support/UriComponents.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace zenquil {

// The window and limit given in the query of a diagnostics resource URI
// ("zenquil://diagnostics/traces?sinceEpochMs=...&limit=...").
struct AgentControlDiagnosticResourceQuery {
    std::optional<qint64> sinceEpochMs;
    std::optional<qint64> untilEpochMs;
    std::optional<qint64> limit;

    // No items: everything absent.
    AgentControlDiagnosticResourceQuery() = default;
    // Reads the items in their order; the first bad one throws MCPException (invalid params).
    // Every item needs a non-empty value, checked before its name; each known name may appear
    // once with a plain decimal integer ("+" or "-" allowed, nothing else); any other name
    // is refused.
    explicit AgentControlDiagnosticResourceQuery(const QList<UriQueryItem>& queryItems);

    bool operator==(const AgentControlDiagnosticResourceQuery&) const = default;
};

} // namespace zenquil
