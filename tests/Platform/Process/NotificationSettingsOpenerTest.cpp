/*
 * Checks which settings command belongs to a desktop name, given as a colon-separated list.
 */
#include "Platform/Process/NotificationSettingsOpener.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(NotificationSettingsOpenerTest, PicksTheSettingsPageOfTheCurrentDesktop)
{
    const QStringList gnome{"gnome-control-center", "notifications"};
    const QStringList kde{"systemsettings", "kcm_notifications"};
    // A name must match whole, so GNOME-Flashback gets nothing, while kde matches in lower case.
    // KDE:GNOME yields the KDE page, and blank lists yield no command.
    const struct {
        const char* desktop;
        std::optional<QStringList> command;
    } cases[] = {
        {"GNOME", gnome},
        {"ubuntu:GNOME", gnome},
        {"kde", kde},
        {"KDE:GNOME", kde},
        {"XFCE", std::nullopt},
        {"GNOME-Flashback", std::nullopt},
        {"", std::nullopt},
        {"::", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationSettingsOpener::command(QString::fromLatin1(c.desktop)), c.command) << c.desktop;
}

} // namespace
} // namespace zenquil
