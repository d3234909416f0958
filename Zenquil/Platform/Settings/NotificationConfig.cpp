#include "Platform/Settings/NotificationConfig.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

namespace {

struct Switch {
    const char16_t* key;
    bool NotificationConfig::*field;
};

// The Boolean keys in the order they are read and written.
constexpr Switch kSwitches[] = {
    {NotificationConfig::Key::isPriorityEnabled, &NotificationConfig::isPriorityEnabled},
    {NotificationConfig::Key::isMacOSBannerEnabled, &NotificationConfig::isMacOSBannerEnabled},
    {NotificationConfig::Key::isCursorHookAttentionEnabled, &NotificationConfig::isCursorHookAttentionEnabled},
    {NotificationConfig::Key::isPRMergedNotificationsEnabled, &NotificationConfig::isPRMergedNotificationsEnabled},
    {NotificationConfig::Key::isPRClosedNotificationsEnabled, &NotificationConfig::isPRClosedNotificationsEnabled},
    {NotificationConfig::Key::alwaysShowNotificationsSidebar, &NotificationConfig::alwaysShowNotificationsSidebar},
    {NotificationConfig::Key::isClaudeStopNotificationEnabled, &NotificationConfig::isClaudeStopNotificationEnabled},
    {NotificationConfig::Key::isOpencodeStopNotificationEnabled,
     &NotificationConfig::isOpencodeStopNotificationEnabled},
};

} // namespace

void NotificationConfig::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field(QStringView(Key::sidebarSide), sidebarSideRawValue(sidebarSide));
    for (const Switch& s : kSwitches)
        writer.field(QStringView(s.key), this->*s.field);
    writer.endObject();
}

std::optional<NotificationConfig> NotificationConfig::fromJson(JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    NotificationConfig config;
    const std::optional<QString> side = decoder.optionalString(Key::sidebarSide);
    if (decoder.failed())
        return std::nullopt;
    if (side) {
        const std::optional<SidebarSide> parsed = sidebarSideFromRawValue(*side);
        if (!parsed) {
            decoder.failCorrupted(Key::sidebarSide, QStringLiteral("Not a sidebar side."));
            return std::nullopt;
        }
        config.sidebarSide = *parsed;
    }
    for (const Switch& s : kSwitches) {
        const std::optional<bool> value = decoder.optionalBool(s.key);
        if (decoder.failed())
            return std::nullopt;
        config.*s.field = value.value_or(true);
    }
    return config;
}

} // namespace zenquil
