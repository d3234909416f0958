/*
 * Keeps everything known about the settings sections in one table, and answers each lookup by
 * scanning it. The ordered list, the raw values, the titles and the symbol names are all derived
 * from its rows, so they cannot drift apart.
 */
#include "Views/Settings/SettingsSection.h"

namespace zenquil {

namespace {

struct SectionInfo {
    SettingsSection section;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Row order is the order allSettingsSections returns. Raw values and titles are independent: Tools
// is "tools" as a raw value but "Harnesses" on screen. The texts are read as Latin-1, so other
// characters would come out garbled.
constexpr SectionInfo kSections[] = {
    {SettingsSection::Panes, "panes", "Panes", "square.split.2x1"},
    {SettingsSection::Profiles, "profiles", "Profiles", "person.crop.rectangle.stack"},
    {SettingsSection::Tools, "tools", "Harnesses", "wrench.and.screwdriver"},
    {SettingsSection::Shortcuts, "shortcuts", "Shortcuts", "keyboard"},
    {SettingsSection::StatusLine, "status-line", "Status Line", "chart.bar"},
    {SettingsSection::Notifications, "notifications", "Notifications", "bell"},
    {SettingsSection::Debug, "debug", "Debug", "ladybug"},
    {SettingsSection::About, "about", "About", "info.circle"},
};

// Every enum value needs a row in the table; reaching the end of the loop is undefined behaviour,
// not a fallback.
const SectionInfo& infoFor(SettingsSection section)
{
    for (const SectionInfo& info : kSections) {
        if (info.section == section)
            return info;
    }
    Q_UNREACHABLE();
}

} // namespace

const QList<SettingsSection>& allSettingsSections()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<SettingsSection> sections = [] {
        QList<SettingsSection> list;
        for (const SectionInfo& info : kSections)
            list.append(info.section);
        return list;
    }();
    return sections;
}

QString settingsSectionRawValue(SettingsSection section) { return QString::fromLatin1(infoFor(section).raw); }

std::optional<SettingsSection> settingsSectionFromRawValue(QStringView raw)
{
    for (const SectionInfo& info : kSections) {
        if (raw == QLatin1String(info.raw))
            return info.section;
    }
    return std::nullopt;
}

QString settingsSectionTitle(SettingsSection section) { return QString::fromLatin1(infoFor(section).title); }

QString settingsSectionSymbolName(SettingsSection section) { return QString::fromLatin1(infoFor(section).symbol); }

} // namespace zenquil
