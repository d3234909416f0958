#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

class AppSettings;

// What a refresh relaunches a pane's tool with: the workspace decides it, the relaunch
// support carries it out in a fresh terminal.
struct PaneToolRelaunch {
    // The folder the tool works in.
    QString workingDirectory;
    // The tool's options, a continuation already included.
    QStringList extraArgs;
    QMap<QString, QString> extraEnvVars;
    // Agent Control's settings (null: the pane's own) and, for a new terminal place, the
    // preferred shell (null: none).
    AppSettings* settings = nullptr;

    // Where the new terminal starts when it keeps the running terminal's place.
    struct TerminalPlace {
        std::optional<QString> directory;
        std::optional<QString> shell;
    };
    // Absent: the tool's folder and the settings' shell.
    std::optional<TerminalPlace> keptPlace;
};

} // namespace zenquil
