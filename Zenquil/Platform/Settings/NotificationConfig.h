#pragma once

#include "Models/SidebarSide.h"

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// "notification-settings.json": the notification switches and the sidebar's side. Every key
// is optional: a missing one reads as the default below, so files of older versions, which
// had fewer switches, turn the newer ones on.
struct NotificationConfig {
    // The keys, equal to the field names.
    struct Key {
        static constexpr const char16_t* sidebarSide = u"sidebarSide";
        static constexpr const char16_t* isPriorityEnabled = u"isPriorityEnabled";
        static constexpr const char16_t* isMacOSBannerEnabled = u"isMacOSBannerEnabled";
        static constexpr const char16_t* isCursorHookAttentionEnabled = u"isCursorHookAttentionEnabled";
        static constexpr const char16_t* isPRMergedNotificationsEnabled = u"isPRMergedNotificationsEnabled";
        static constexpr const char16_t* isPRClosedNotificationsEnabled = u"isPRClosedNotificationsEnabled";
        static constexpr const char16_t* alwaysShowNotificationsSidebar = u"alwaysShowNotificationsSidebar";
        static constexpr const char16_t* isClaudeStopNotificationEnabled = u"isClaudeStopNotificationEnabled";
        static constexpr const char16_t* isOpencodeStopNotificationEnabled = u"isOpencodeStopNotificationEnabled";
    };

    SidebarSide sidebarSide = SidebarSide::Left;
    bool isPriorityEnabled = true;
    bool isMacOSBannerEnabled = true; // desktop banners
    bool isCursorHookAttentionEnabled = true;
    bool isPRMergedNotificationsEnabled = true;
    bool isPRClosedNotificationsEnabled = true;
    bool alwaysShowNotificationsSidebar = true;
    bool isClaudeStopNotificationEnabled = true;
    bool isOpencodeStopNotificationEnabled = true;

    bool operator==(const NotificationConfig&) const = default;

    // All nine keys, in field order.
    void writeJson(JsonWriter& writer) const;
    // A present key of the wrong type, or a side other than "left" and "right", fails.
    static std::optional<NotificationConfig> fromJson(JsonDecoder& decoder);
};

} // namespace zenquil
