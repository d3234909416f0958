#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// Names, prepares, recognises and removes the per-pane Cursor plugin folders. They live in the
// private runtime folder as "zenquil-cursor-mcp-<pane uuid in lower case>", so every launch of
// a pane reuses the same folder. Nothing here ever follows a link.
class CursorAgentControlPlugin {
public:
    // The pane's plugin folder, without a trailing "/"; empty without a runtime folder.
    static QString directory(const QUuid& paneID);
    // Whether a path names one of these folders: its standardised parent is the runtime folder
    // and its name carries a pane UUID in canonical lower case.
    static bool isAppOwned(const QString& path);
    // Makes `path` and its ".cursor-plugin" folder (0700), or accepts them when they are real
    // folders (no link) owned by us, set to 0700. False when anything else is in the way.
    static bool prepareFolder(const QString& path);
    // Removes an app-owned folder with its contents; a link in its place is unlinked, never
    // followed. Anything else, and every failure, is left alone.
    static void remove(const std::optional<QString>& path);

    CursorAgentControlPlugin() = delete;
};

} // namespace zenquil
