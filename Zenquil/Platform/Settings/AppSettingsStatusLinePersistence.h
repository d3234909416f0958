#pragma once

#include "Models/StatusLinePersistence.h"

namespace zenquil {

class AppSettings;

// Writes the status-line layouts of one settings object to their settings files.
class AppSettingsStatusLinePersistence final : public StatusLinePersistence {
public:
    // `settings` must outlive this object.
    explicit AppSettingsStatusLinePersistence(AppSettings& settings);

    bool saveStatusLine() override;
    bool saveProfiles() override;

private:
    AppSettings& settings_;
};

} // namespace zenquil
