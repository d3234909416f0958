#pragma once

#include "Support/Date.h"

#include <QString>

#include <optional>

namespace zenquil {

// What a detector knows about updates, as it reports it to its delegate.
struct UpdateDetectorState {
    bool updateAvailable = false;
    // The release's display version, or the main branch's head commit.
    std::optional<QString> latestVersion;
    // When the last check finished.
    std::optional<Date> lastCheckedAt;
    bool isChecking = false;
    // Why the last check failed, in words; none once a check answers.
    std::optional<QString> lastCheckFailure;

    bool operator==(const UpdateDetectorState&) const = default;
};

} // namespace zenquil
