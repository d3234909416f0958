#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One legacy diagnostic file as agents are told about it: its name only, never a full path.
struct AgentControlDiagnosticFileInfo {
    QString logicalPath;
    bool exists = false;
    qint64 byteCount = 0; // 0 when absent or unreadable

    bool operator==(const AgentControlDiagnosticFileInfo&) const = default;

    static std::optional<AgentControlDiagnosticFileInfo> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
