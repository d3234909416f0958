#pragma once

#include "Support/Date.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zenquil {

// Where this build came from, as its information dictionary records it.
struct BuildProvenance {
    QString commit; // never empty
    QString branch; // never empty
    std::optional<Date> commitDate;

    // Present when "ZNQSourceCommit" and "ZNQSourceBranch" are non-empty strings, kept exactly
    // as stored. "ZNQSourceCommitDate" counts only as internet date-time text; anything else
    // leaves the date out. A value of another type (a number) counts as missing.
    static std::optional<BuildProvenance> from(const QVariantMap& infoDictionary);

    bool operator==(const BuildProvenance&) const = default;
};

} // namespace zenquil
