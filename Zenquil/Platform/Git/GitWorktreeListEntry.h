#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// One worktree of `git worktree list --porcelain`.
struct GitWorktreeListEntry {
    // As git prints it.
    QString path;
    // The full ref (refs/heads/main); absent for a detached or bare worktree.
    std::optional<QString> branch;

    bool operator==(const GitWorktreeListEntry&) const = default;

    // The entries in git's order (the main checkout first). Only "worktree " and "branch "
    // lines are read; an empty line or the next "worktree " line ends an entry.
    static QList<GitWorktreeListEntry> parseWorktreeListPorcelain(QStringView output);
};

} // namespace zenquil
