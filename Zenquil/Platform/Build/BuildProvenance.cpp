#include "Platform/Build/BuildProvenance.h"

#include "Platform/Build/BuildInfo.h"
#include "Support/Iso8601.h"

namespace zenquil {

namespace {

std::optional<QString> stringEntry(const QVariantMap& dictionary, const char* key)
{
    const auto it = dictionary.constFind(QString::fromLatin1(key));
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

std::optional<BuildProvenance> BuildProvenance::from(const QVariantMap& infoDictionary)
{
    const std::optional<QString> commit = stringEntry(infoDictionary, BuildInfo::kSourceCommitKey);
    if (!commit || commit->isEmpty())
        return std::nullopt;
    const std::optional<QString> branch = stringEntry(infoDictionary, BuildInfo::kSourceBranchKey);
    if (!branch || branch->isEmpty())
        return std::nullopt;
    std::optional<Date> date;
    if (const auto text = stringEntry(infoDictionary, BuildInfo::kSourceCommitDateKey))
        date = Iso8601::parseDate(*text);
    return BuildProvenance{*commit, *branch, date};
}

} // namespace zenquil
