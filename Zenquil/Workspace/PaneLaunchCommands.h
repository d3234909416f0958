#pragma once

#include "Models/Harness.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// The command lines and environment entries of a pane's process, as plain values. Nothing
// here touches a pane or a controller; only `continuation` reads files (the tool's store).
//
// An environment is an ordered list of "NAME=value" entries; when the process starts, a later
// entry of a name replaces an earlier one, so launch code only ever appends.
class PaneLaunchCommands {
public:
    PaneLaunchCommands() = delete;

    // The application's own environment as "NAME=value" entries, without the variables whose
    // name begins with "__CF": the base every pane starts from.
    static QStringList hostEnvironmentForChildProcess();
    // The same filter over given entries (in their order).
    static QStringList hostEnvironment(const QStringList& entries);

    // A pane's extra variables as entries, in the map's order. A name that is empty or holds
    // "=" or a NUL character is left out: the process would see another variable than the one
    // the user named.
    static QStringList extraEnvironmentEntries(const QMap<QString, QString>& variables);
    // `environment` (absent: empty) followed by the extra entries.
    static QStringList applyExtraEnvVars(const QMap<QString, QString>& variables,
                                         const std::optional<QStringList>& environment);

    // "claude", "--settings", the settings file, then the options.
    static QStringList claudeCommand(const QString& settingsFilePath, const QStringList& extraArgs);
    // "claude", then the options: a pane without its settings file and hooks.
    static QStringList claudeCommand(const QStringList& extraArgs);
    // "codex", then the options: a pane without its hooks.
    static QStringList codexCommand(const QStringList& extraArgs);
    // "agent", then the options.
    static QStringList cursorCommand(const QStringList& extraArgs);

    // Codex with its hooks enabled and one command hook (python3 running the pane's hook
    // script, 5 s time-out) for each of SessionStart, UserPromptSubmit, Stop and StopFailure;
    // the options follow from the thirteenth element on. The script path is single-quoted for
    // the hook's shell first, then escaped for the double-quoted configuration value.
    static QStringList buildCodexCommand(const QString& hookScriptPath, const QStringList& extraArgs);
    // The same with only the given hook events, in the order given: an installed Codex that
    // does not know an event refuses to start when it is named.
    static QStringList buildCodexCommand(const QString& hookScriptPath, const QStringList& hookEvents,
                                         const QStringList& extraArgs);
    // SessionStart, UserPromptSubmit, Stop and StopFailure.
    static QStringList codexHookEvents();

    // Makes a Claude Code command resume its last conversation: "--continue" first, unless the
    // list already holds "--continue", "--resume" or an element beginning with "--resume=".
    static QStringList injectContinueFlagIntoArgs(const QStringList& args);

    // The options a start that continues the folder's conversation runs Claude Code or Cursor
    // with. A "--continue" with nothing to continue ends the tool at once ("No conversation
    // found to continue"), so it goes along only where the tool's store shows a conversation
    // for the folder: put first when `addFlag`, and any given one dropped where there is none.
    // `environment` goes over the process's own in naming the stores. Other tools, and a start
    // neither adding nor holding the flag, keep their options unread.
    struct Continuation {
        QStringList args;
        // What the store showed; absent when it was not read or cannot tell.
        std::optional<bool> hasConversation;
    };
    static Continuation continuation(Harness harness, const QStringList& args, bool addFlag, const QString& folder,
                                     const QMap<QString, QString>& environment);

    // "shell:" + the source name (also when empty), or "shell" without a source; when that is
    // taken, the first free of base + "-2", base + "-3", … (exact, case-sensitive comparison).
    static QString shellPaneName(const std::optional<QString>& sourcePaneName, const QStringList& existingPaneNames);
};

} // namespace zenquil
