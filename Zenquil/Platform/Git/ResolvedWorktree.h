#pragma once

#include <QString>

namespace zenquil {

// The checkout a pane runs in after worktree resolution. Both paths are absolute and
// standardised (no "." or ".." components).
struct ResolvedWorktree {
    // The pane's name: the worktree's folder name.
    QString paneTitle;
    // Where the pane's process starts; becomes the pane's worktree folder.
    QString processDirectory;
    // The root of the checkout, to refuse one that another pane of the folder already uses.
    QString checkoutURL;
    // A worktree of the repository outside the managed folder; the caller decides whether the
    // application manages it.
    bool isExternalTakeover = false;
    // This resolution created the worktree.
    bool wasCreated = false;

    bool operator==(const ResolvedWorktree&) const = default;
};

} // namespace zenquil
