/*
 * Picks the settings program for the session's desktop and starts it detached, under the
 * open-files limit the app itself began with.
 */
#include "Platform/Process/NotificationSettingsOpener.h"

#include "Platform/Process/OpenFilesLimit.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace zenquil {

std::optional<QStringList> NotificationSettingsOpener::command(const QString& currentDesktop)
{
    for (const QString& entry : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // For "ubuntu:GNOME" the first entry matches neither name and the loop goes on; the second
        // gives gnome-control-center with the argument "notifications".
        const QString name = entry.trimmed();
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("notifications")};
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")};
    }
    return std::nullopt;
}

bool NotificationSettingsOpener::open()
{
    const std::optional<QStringList> argv =
        command(QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP")));
    if (!argv)
        return false;
    QProcess process;
    // The first element is the program and the rest are its arguments, so a list returned by
    // command() must hold at least one element.
    process.setProgram(argv->first());
    process.setArguments(argv->mid(1));
    // A detached start has no say in limits: the program takes the app's while it starts.
    const OpenFilesLimit::SpawnScope startLimit;
    return process.startDetached();
}

} // namespace zenquil
