#pragma once

#include "Models/ProfileOptionDraft.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct CLIOptionConfig;

// A profile's state of one command-line option of its tool.
struct ProfileCLIOption {
    QString id; // the flag, as in the tool's catalog
    bool isEnabled = false;
    std::optional<QString> value;      // the single value, absent when none
    std::optional<QStringList> values; // the values of a multi-value option, absent when none
    bool showOnPaneCreate = false;

    bool operator==(const ProfileCLIOption&) const = default;

    // The values a multi-value editor starts with: the stored list when it has any element,
    // else (for a multi-value option) the single value trimmed of spaces and tabs, unsplit.
    QStringList seededValues(bool allowsMultipleValues) const;
    // The editing state of this option; `entry` is its catalog entry, if the catalog has one.
    ProfileOptionDraft draft(const CLIOptionConfig* entry) const;

    // "id" and "isEnabled" required; "value", "values" and "showOnPaneCreate" optional.
    static std::optional<ProfileCLIOption> fromJson(JsonDecoder& d);
    // Writes "value" and "values" only when present.
    void writeJson(JsonWriter& w) const;
};

} // namespace zenquil
