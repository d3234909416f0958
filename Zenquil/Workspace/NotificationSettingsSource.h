#pragma once

#include "Platform/Settings/NotificationConfig.h"

#include <optional>

namespace zenquil {

// Where the workspace reads which notifications are on. Read at every use: the settings page
// writes the file without telling the workspace. None when there is nothing readable, which
// callers count as everything on. GUI thread.
class NotificationSettingsSource {
public:
    virtual ~NotificationSettingsSource() = default;
    virtual std::optional<NotificationConfig> read() = 0;
};

} // namespace zenquil
