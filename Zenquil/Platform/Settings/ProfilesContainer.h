#pragma once

#include "Models/Profile.h"
#include "Platform/Settings/SettingsPersistence.h"

#include <QList>

#include <optional>

namespace zenquil {

// "profiles.json": {"profiles": [...]}, the launch profiles in the user's order.
struct ProfilesContainer {
    QList<Profile> profiles;

    bool operator==(const ProfilesContainer&) const = default;

    void writeJson(JsonWriter& writer) const;
    // "profiles" required; one profile that does not decode fails the whole container.
    static std::optional<ProfilesContainer> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
