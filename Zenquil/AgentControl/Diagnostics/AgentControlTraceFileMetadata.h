#pragma once

#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// The first line of one trace file as an agent sees it: the five texts exactly as the file
// holds them. The file spells the keys "paneId" and "tabId"; the record "paneID" and "tabID".
struct AgentControlTraceFileMetadata {
    QString paneID; // a pane UUID text, or "_global" for the file of pane-less spans
    QString paneName;
    QString tabID;
    QString tabName;
    QString createdAt; // passed through unparsed

    bool operator==(const AgentControlTraceFileMetadata&) const = default;

    void writeJson(JsonWriter& w) const;
    // Every key required.
    static std::optional<AgentControlTraceFileMetadata> fromJson(JsonDecoder& d);
};

} // namespace zenquil
