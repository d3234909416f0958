#pragma once

#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// A profile's state of one environment variable of its tool.
struct ProfileEnvVar {
    QString id; // the variable's name, as in the tool's environment catalog
    bool isEnabled = false;
    QString value; // may be empty
    bool showOnPaneCreate = false;

    bool operator==(const ProfileEnvVar&) const = default;

    // "id", "isEnabled" and "value" required; "showOnPaneCreate" optional.
    static std::optional<ProfileEnvVar> fromJson(JsonDecoder& d);
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
