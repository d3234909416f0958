#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The window and limit a diagnostic query was actually run with.
struct AgentControlResolvedDiagnosticQuery {
    qint64 sinceEpochMs = 0;
    qint64 untilEpochMs = 0;
    qint64 limit = 0;

    bool operator==(const AgentControlResolvedDiagnosticQuery&) const = default;

    // All three keys are required.
    static std::optional<AgentControlResolvedDiagnosticQuery> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
