#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// What a pane's status provider prepared for its tool's launch.
struct PaneLaunchFiles {
    // The file the tool is pointed at on its command line (its settings or hook script);
    // empty when the provider has none or no private folder for it.
    QString commandFile;
    // "NAME=value" entries for the tool's environment, read by its hooks.
    QStringList environment;
};

} // namespace zenquil
