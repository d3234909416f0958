/*
 * Turns the information dictionary into commit, branch and date, giving nothing as soon as the
 * commit or the branch is missing or empty.
 */
#include "Platform/Build/BuildProvenance.h"

#include "Platform/Build/BuildInfo.h"
#include "Support/Iso8601.h"

namespace zenquil {

std::optional<BuildProvenance> BuildProvenance::from(const QVariantMap& infoDictionary)
{
    const std::optional<QString> commit = BuildInfo::stringEntry(infoDictionary, BuildInfo::kSourceCommitKey);
    if (!commit || commit->isEmpty())
        return std::nullopt;
    const std::optional<QString> branch = BuildInfo::stringEntry(infoDictionary, BuildInfo::kSourceBranchKey);
    if (!branch || branch->isEmpty())
        return std::nullopt;
    // Text that does not parse as a date leaves this empty; the commit and branch still count.
    std::optional<Date> date;
    if (const auto text = BuildInfo::stringEntry(infoDictionary, BuildInfo::kSourceCommitDateKey))
        date = Iso8601::parseDate(*text);
    return BuildProvenance{*commit, *branch, date};
}

} // namespace zenquil
