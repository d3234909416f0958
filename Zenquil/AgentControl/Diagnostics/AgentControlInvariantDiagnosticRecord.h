#pragma once

#include "Platform/Invariants/Invariant.h"
#include "Support/Date.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One recorded violation as an agent sees it: the log's fields with the context redacted.
struct AgentControlInvariantDiagnosticRecord {
    QUuid id;
    QString invariantID;
    QString integration;
    Invariant::Severity severity = Invariant::Severity::Warning;
    QString description;
    Date timestamp; // written as seconds since 2001-01-01T00:00:00Z
    QMap<QString, QString> context;

    bool operator==(const AgentControlInvariantDiagnosticRecord&) const = default;

    void writeJson(JsonWriter& w) const;
    // Every key required.
    static std::optional<AgentControlInvariantDiagnosticRecord> fromJson(JsonDecoder& d);
};

} // namespace zenquil
