#include "Platform/Settings/FocusModeConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void FocusModeConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("tabSwitchBehavior", focusModeTabSwitchBehaviorRawValue(tabSwitchBehavior));
    writer.field("hideNotificationSidebar", hideNotificationSidebar);
    writer.endObject();
}

std::optional<FocusModeConfig> FocusModeConfig::fromJson(
    JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    FocusModeConfig config;
    const QString behavior = decoder.requireString(u"tabSwitchBehavior");
    if (decoder.failed())
        return std::nullopt;
    const std::optional<FocusModeTabSwitchBehavior> parsed = focusModeTabSwitchBehaviorFromRawValue(behavior);
    if (!parsed) {
        decoder.failCorrupted(u"tabSwitchBehavior", QStringLiteral("Not a focus-mode tab switch behaviour."));
        return std::nullopt;
    }
    config.tabSwitchBehavior = *parsed;
    config.hideNotificationSidebar = decoder.requireBool(u"hideNotificationSidebar");
    if (decoder.failed())
        return std::nullopt;
    return config;
}

} // namespace zenquil
