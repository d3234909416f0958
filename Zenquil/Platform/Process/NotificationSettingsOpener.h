#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// Opens the desktop's own notification settings, where one is known: GNOME's and KDE's
// settings applications take a page name. Other desktops have no such page to open.
class NotificationSettingsOpener {
public:
    NotificationSettingsOpener() = delete;

    // The program and its arguments for a value of XDG_CURRENT_DESKTOP (a ":"-separated list,
    // matched case-insensitively, first known entry wins); none for an unknown desktop.
    static std::optional<QStringList> command(const QString& currentDesktop);
    // Starts the command for this session's desktop, detached; false when there is none or it
    // could not start.
    static bool open();
};

} // namespace zenquil
