#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// One command-line option: the first nine members describe it as a catalogue entry, the last
// four carry a profile's setting of it and are absent in a tool's catalogue.
struct AgentControlCLIOptionSnapshot {
    QString id; // the flag as stored
    QString label;
    QString description;
    bool isAvailable = false;
    bool isDefaultEnabled = false;
    bool isUserAdded = false;
    bool customIsStringType = false;
    QStringList presetValues;
    bool allowsMultipleValues = false;
    std::optional<bool> isEnabled;
    std::optional<QString> value;
    std::optional<QStringList> values;
    std::optional<bool> showOnPaneCreate;

    bool operator==(const AgentControlCLIOptionSnapshot&) const = default;

    // Strict reading of what writeJson writes; nothing when a required key is missing.
    static std::optional<AgentControlCLIOptionSnapshot> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
