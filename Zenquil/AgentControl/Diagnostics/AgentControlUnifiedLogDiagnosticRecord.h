#pragma once

#include "Support/Date.h"

#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One application log entry as an agent sees it: when, where and at which level, and the
// first word of its message. Nothing else of the message leaves the process.
struct AgentControlUnifiedLogDiagnosticRecord {
    Date timestamp; // written as seconds since 2001-01-01T00:00:00Z, with fraction
    QString subsystem;
    QString category;
    QString level;
    std::optional<QString> eventName; // the key is left out when the message has no word

    bool operator==(const AgentControlUnifiedLogDiagnosticRecord&) const = default;

    void writeJson(JsonWriter& w) const;
    // Every key but "eventName" required.
    static std::optional<AgentControlUnifiedLogDiagnosticRecord> fromJson(JsonDecoder& d);
};

} // namespace zenquil
