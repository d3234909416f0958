/*
 * Picks the channel from the explicit dictionary entry, and falls back to the branch in
 * BuildProvenance only when that entry is missing or not a string.
 */
#include "Platform/Build/DistributionChannel.h"

#include "Platform/Build/BuildInfo.h"
#include "Platform/Build/BuildProvenance.h"

namespace zenquil {

DistributionChannel distributionChannelFromInfoDictionary(const QVariantMap& infoDictionary)
{
    const auto it = infoDictionary.constFind(QString::fromLatin1(BuildInfo::kDistributionChannelKey));
    if (it != infoDictionary.constEnd() && it->typeId() == QMetaType::QString) {
        // Case matters: "DMG" in a build from main ends as Unknown, not SourceMain.
        const QString raw = it->toString();
        if (raw == u"dmg")
            return DistributionChannel::Dmg;
        if (raw == u"sourceMain")
            return DistributionChannel::SourceMain;
        // An explicit entry is never overridden by the branch.
        return DistributionChannel::Unknown;
    }
    // Provenance needs a commit too, so a branch "main" recorded without one gives Unknown.
    const auto provenance = BuildProvenance::from(infoDictionary);
    if (provenance && provenance->branch == u"main")
        return DistributionChannel::SourceMain;
    return DistributionChannel::Unknown;
}

} // namespace zenquil
