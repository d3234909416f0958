/*
 * Turns git's porcelain worktree listing into entries in a single pass over its lines. A path and
 * an optional branch are collected until something ends the block, then stored together; lines of
 * other kinds are skipped.
 */
#include "Platform/Git/GitWorktreeListEntry.h"

namespace zenquil {

QList<GitWorktreeListEntry> GitWorktreeListEntry::parseWorktreeListPorcelain(QStringView output)
{
    static constexpr QStringView worktreePrefix = u"worktree ";
    static constexpr QStringView branchPrefix = u"branch ";

    QList<GitWorktreeListEntry> entries;
    std::optional<QString> path;
    std::optional<QString> branch;
    // Does nothing without a path, so repeated blank lines add no entries. It does not clear the
    // state: whoever calls it in the loop must overwrite or reset path and branch, or the next
    // entry would inherit them.
    auto emitCurrent = [&] {
        if (path)
            entries.append(GitWorktreeListEntry{*path, branch});
    };
    for (QStringView line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(worktreePrefix)) {
            emitCurrent();
            path = line.mid(worktreePrefix.size()).toString();
            branch.reset();
        } else if (line.startsWith(branchPrefix)) {
            branch = line.mid(branchPrefix.size()).toString();
        } else if (line.isEmpty()) {
            emitCurrent();
            path.reset();
            branch.reset();
        }
    }
    // Stores a last block that no blank line closed. If one did, path is already empty and nothing
    // is added twice.
    emitCurrent();
    return entries;
}

} // namespace zenquil
