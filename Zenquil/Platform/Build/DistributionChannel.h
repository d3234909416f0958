#pragma once

#include "Support/RawValueEnum.h"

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

template <>
struct RawValueNames<DistributionChannel> {
    static constexpr RawValueCase<DistributionChannel> cases[] = {
        {DistributionChannel::SourceMain, u"sourceMain"},
        {DistributionChannel::Dmg, u"dmg"},
        {DistributionChannel::Unknown, u"unknown"},
    };
};

inline QString distributionChannelRawValue(DistributionChannel channel) { return rawValueOf(channel); }
// Exactly the three raw values, case-sensitive.
inline std::optional<DistributionChannel> distributionChannelFromRawValue(QStringView raw)
{
    return fromRawValue<DistributionChannel>(raw);
}

// A string "ZNQDistributionChannel" decides alone: "dmg", "sourceMain", anything else unknown.
// Without one (missing, or not a string), a build from the branch exactly "main" is sourceMain
// and every other build, or one without provenance, unknown.
DistributionChannel distributionChannelFromInfoDictionary(const QVariantMap& infoDictionary);

} // namespace zenquil
