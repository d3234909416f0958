#include "Platform/Settings/DefaultBranchConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void DefaultBranchConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("isEnabled", isEnabled);
    writer.field("branchName", branchName);
    writer.endObject();
}

std::optional<DefaultBranchConfig> DefaultBranchConfig::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    DefaultBranchConfig config;
    config.isEnabled = decoder.requireBool(u"isEnabled");
    if (decoder.failed())
        return std::nullopt;
    config.branchName = decoder.requireString(u"branchName");
    if (decoder.failed())
        return std::nullopt;
    return config;
}

} // namespace zenquil
