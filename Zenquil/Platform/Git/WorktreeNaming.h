#pragma once

#include "Platform/Git/GitWorktreeListEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

// How typed refs become worktree folder names and branch names, and which listed worktree
// answers a typed text. "Trimmed" is white space and line breaks at both ends; an allowed
// character is a Unicode letter, mark or digit, ".", "_" or "-". Stateless.
class WorktreeNaming {
public:
    // Not empty, not "." or "..", only allowed characters (no trimming). The New Pane sheet
    // checks typed names with it too.
    static bool isValidWorktreeName(QStringView name);
    // "/" becomes "-", then every character that is not allowed is dropped; may be empty.
    static QString sanitizeBranchName(QStringView text);
    // Trimmed; the first of "refs/heads/", "refs/remotes/origin/", "refs/remotes/" dropped;
    // only the part after the last "/"; sanitised; "worktree" when nothing is left.
    static QString derivedWorktreeName(QStringView ref);
    // Trimmed; the first of "refs/heads/", "refs/remotes/origin/", "refs/remotes/", "origin/"
    // dropped.
    static QString canonicalBranchName(QStringView ref);
    // Whether a worktree's full branch ref answers the typed text.
    static bool refMatches(QStringView userRef, QStringView branchRef);
    // The first entry whose folder name is the trimmed text, else the first whose branch
    // matches it.
    static std::optional<GitWorktreeListEntry> preferWorktreeEntry(QStringView userRef,
                                                                   const QList<GitWorktreeListEntry>& entries);
    // The last component of a path as git prints it (trailing "/" ignored; "/" stays "/").
    static QString folderName(QStringView path);
};

} // namespace zenquil
