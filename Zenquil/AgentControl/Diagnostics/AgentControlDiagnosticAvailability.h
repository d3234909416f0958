/*
 * Holds independent flags as a plain value that starts with everything off and converts to and
 * from JSON.
 */
#pragma once

#include <QByteArray>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// What the diagnostics can read and what is being captured now.
struct AgentControlDiagnosticAvailability {
    bool debugModeEnabled = false;
    bool tracesReadable = false;
    bool invariantsReadable = false;
    bool tracesCapturing = false;
    bool invariantsCapturing = false;
    bool unifiedLogsAlwaysOn = false;
    bool unscopedRecordsRequireGlobalScope = false;

    // Compares member by member, so a new flag joins the comparison by itself; fromJson and
    // writeJson need it added by hand.
    bool operator==(const AgentControlDiagnosticAvailability&) const = default;

    static std::optional<AgentControlDiagnosticAvailability> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
