#pragma once

#include <QHashFunctions>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zenquil {

// How this build is distributed, which decides how it looks for updates.
enum class DistributionChannel {
    SourceMain, // "sourceMain": built from the main branch; the main-branch detector
    Dmg,        // "dmg": our packaged release, updated through the signed feed
    Unknown,    // "unknown": any other build; no update checking
};

QString distributionChannelRawValue(DistributionChannel channel);
// Exactly the three raw values, case-sensitive.
std::optional<DistributionChannel> distributionChannelFromRawValue(QStringView raw);

// A string "ZNQDistributionChannel" decides alone: "dmg", "sourceMain", anything else unknown.
// Without one (missing, or not a string), a build from the branch exactly "main" is sourceMain
// and every other build, or one without provenance, unknown.
DistributionChannel distributionChannelFromInfoDictionary(const QVariantMap& infoDictionary);

inline size_t qHash(DistributionChannel channel, size_t seed = 0) noexcept { return ::qHash(int(channel), seed); }

} // namespace zenquil
