#pragma once

#include "Models/Harness.h"
#include "Models/ProfileCLIOption.h"
#include "Models/ProfileEnvVar.h"
#include "Models/StatusLineConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// A named, saved launch configuration for one agent tool.
struct Profile {
    QUuid id; // stays the same when the profile is edited
    QString name;
    Harness harness = Harness::Claude;
    QList<ProfileCLIOption> cliOptions; // in the tool's catalog order when built from drafts
    QList<ProfileEnvVar> envVars;
    // The profile's own layout; absent means its panes use the global one.
    std::optional<StatusLineConfig> statusLineConfig;

    bool operator==(const Profile&) const = default;

    // "id" (a UUID in either case), "name", "harness", "cliOptions" and "envVars" are required;
    // a bad option, variable or layout fails the whole profile. An absent or null
    // "statusLineConfig" gives no layout; a stored one is read (and migrated) as any layout.
    static std::optional<Profile> fromJson(JsonDecoder& d);
    static std::optional<Profile> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    // The id in upper case; "statusLineConfig" only when the profile has a layout.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
