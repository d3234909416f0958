#pragma once

#include "Services/Launch/PaneLauncher.h"
#include "Services/Session/PersistedSession.h"

#include <QString>

#include <functional>
#include <memory>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class Tab;

// Rebuilds the workspace at launch from the session file, once, into the empty AppState:
// the tabs, every stored pane that can still run (launched again in its folder and resumed
// where the tool has a conversation to continue), the active tab and its first running pane
// as the active pane, the pending notifications and the pull-request marks they imply. A file that cannot be read (a permission or I/O error, larger than
// SessionPersistence::maxFileBytes) or does not decode restores nothing and is moved aside to
// "sessions.json.rejected" before the first save of this run writes the file. GUI thread only.
class SessionRestore {
public:
    // Creates, launches and appends one pane; may hand back null (nothing to bind).
    using PaneCreator =
        std::function<std::shared_ptr<Pane>(const std::shared_ptr<Tab>& tab, const PaneLauncher::AddPaneRequest&)>;

    SessionRestore() = delete;

    // Reads `path` (empty: the session file) and restores what it holds. No creator: the
    // shared relaunch support's addPane. Writes the session file back once when a pane had
    // no stored Agent Control decision.
    static void restore(AppState& appState, AppSettings& appSettings, const QString& path = {},
                        const PaneCreator& createPane = {});
    // The same from decoded records. True when the file needs writing back.
    static bool apply(AppState& appState, AppSettings& appSettings, const PersistedSession& session,
                      const PaneCreator& createPane);

    // The folder a stored pane runs in: its stored folder standardised when something is
    // there; for Claude Code without one, the earlier places under the tab's folder
    // (".zenquil/worktrees/<name>", then ".tree/<name>"); none: the pane is dropped.
    static std::optional<QString> workingFolder(const PersistedPane& pane, const QString& tabDirectory);
};

} // namespace zenquil
