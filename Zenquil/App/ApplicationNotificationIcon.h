#pragma once

#include "Services/Notifications/NotificationBackend.h"

namespace zenquil {

// The application's own icon for desktop notifications: the installed icon-theme name when
// the theme has it, else the built-in resource's pixels.
class ApplicationNotificationIcon {
public:
    ApplicationNotificationIcon() = delete;

    static constexpr int kImageSize = 64;

    static NotificationIcon current();
};

} // namespace zenquil
