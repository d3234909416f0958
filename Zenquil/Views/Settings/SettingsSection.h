#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace zenquil {

// The pages of the settings window, in sidebar order.
enum class SettingsSection { Panes, Profiles, Tools, Shortcuts, StatusLine, Notifications, Debug, About };

// Every section in sidebar order.
const QList<SettingsSection>& allSettingsSections();
// "panes", "profiles", "tools", "shortcuts", "status-line", "notifications", "debug", "about".
QString settingsSectionRawValue(SettingsSection section);
// Exactly the eight raw values, case-sensitive; anything else is no section.
std::optional<SettingsSection> settingsSectionFromRawValue(QStringView raw);
// The sidebar title ("Harnesses" for tools).
QString settingsSectionTitle(SettingsSection section);
// The symbol drawn beside the title.
QString settingsSectionSymbolName(SettingsSection section);

inline size_t qHash(SettingsSection section, size_t seed = 0) noexcept { return ::qHash(int(section), seed); }

} // namespace zenquil
