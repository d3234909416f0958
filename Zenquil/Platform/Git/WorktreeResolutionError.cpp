/*
 * Describes why a typed ref could not be resolved to a worktree, or a worktree not be removed, as
 * an exception with a message meant for the user. Each factory fixes the kind and stores the
 * values that its message needs. The constructor then builds the text once from those fields, so
 * the kind decides how the stored value is read: as a path, a ref or a name.
 */
#include "Platform/Git/WorktreeResolutionError.h"

namespace zenquil {

namespace {

// "/w/main/" gives "main". For "/" nothing follows the last slash, so the path itself is returned
// and the message does not show an empty name.
QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? p : p.mid(slash + 1);
    return name.isEmpty() ? p : name;
}

} // namespace

// what_ comes last because description() already runs here and reads the other fields. Factories
// that pass just a kind and a value leave the branch fields at their defaults.
WorktreeResolutionError::WorktreeResolutionError(Kind kind, QString value, std::optional<QString> existingBranch,
                                                 QString requestedBranch)
    : kind_(kind)
    , value_(std::move(value))
    , existingBranch_(std::move(existingBranch))
    , requestedBranch_(std::move(requestedBranch))
    , what_(description().toStdString())
{
}

// For a directory that is there but that git does not know as a worktree; the message shows the
// path in full.
WorktreeResolutionError WorktreeResolutionError::invalidWorktreeDirectory(const QString& path)
{
    return WorktreeResolutionError(Kind::InvalidWorktreeDirectory, path);
}

WorktreeResolutionError WorktreeResolutionError::pathExistsButNotWorktree(const QString& path)
{
    return WorktreeResolutionError(Kind::PathExistsButNotWorktree, path);
}

// Takes the ref as it should appear in the message, since it is quoted there unchanged.
WorktreeResolutionError WorktreeResolutionError::refNotFound(const QString& ref)
{
    return WorktreeResolutionError(Kind::RefNotFound, ref);
}

// Holds the rejected name rather than the ref it was derived from, so the user sees what the
// derivation produced.
WorktreeResolutionError WorktreeResolutionError::invalidDerivedName(const QString& name)
{
    return WorktreeResolutionError(Kind::InvalidDerivedName, name);
}

// The one kind whose message uses no stored value, hence the null string.
WorktreeResolutionError WorktreeResolutionError::emptyRef()
{
    return WorktreeResolutionError(Kind::EmptyRef, QString());
}

// The one kind that fills the branch fields. An empty existingBranch means that the worktree has a
// detached HEAD, not that its branch is unknown.
WorktreeResolutionError WorktreeResolutionError::worktreeBranchMismatch(const QString& path,
                                                                        const std::optional<QString>& existingBranch,
                                                                        const QString& requestedBranch)
{
    return WorktreeResolutionError(Kind::WorktreeBranchMismatch, path, existingBranch, requestedBranch);
}

WorktreeResolutionError WorktreeResolutionError::worktreeOutsideManagedFolder(const QString& path)
{
    return WorktreeResolutionError(Kind::WorktreeOutsideManagedFolder, path);
}

// There is no default case, so compilers that check switches over enums can warn when a new kind
// has no message.
QString WorktreeResolutionError::description() const
{
    switch (kind_) {
    case Kind::InvalidWorktreeDirectory:
        return QStringLiteral("The directory exists but is not a git worktree: ") + value_;
    case Kind::PathExistsButNotWorktree:
        return QStringLiteral("There is already a non-worktree path at: ") + value_;
    case Kind::RefNotFound:
        return QStringLiteral("Could not find a git ref named “") + value_
            + QStringLiteral("”. Fetch the branch or check the spelling.");
    case Kind::InvalidDerivedName:
        return QStringLiteral("Could not derive a valid worktree folder name from that ref (got “") + value_
            + QStringLiteral("”). Use only letters, digits, dots, underscores, and dashes in branch names.");
    case Kind::EmptyRef:
        return QStringLiteral("Enter a branch name, ref, or existing worktree name.");
    // The braces are needed: without them later case labels would jump past the initialisation of
    // holds, which C++ forbids.
    case Kind::WorktreeBranchMismatch: {
        const QString holds = existingBranch_ ? QStringLiteral("branch “") + *existingBranch_ + QStringLiteral("”")
                                              : QStringLiteral("a detached HEAD");
        // Shows the folder name instead of the whole path. For "/w/login" holding dev when login
        // was asked for, it reads: The worktree folder “login” already holds branch “dev”, not
        // “login”.
        return QStringLiteral("The worktree folder “") + lastComponent(value_) + QStringLiteral("” already holds ")
            + holds + QStringLiteral(", not “") + requestedBranch_ + QStringLiteral("”.");
    }
    case Kind::WorktreeOutsideManagedFolder:
        return QStringLiteral("Only worktrees inside “.zenquil/worktrees” are removed, not: ") + value_;
    }
    // Reached only if kind_ matches none of the cases above; it also gives the function a return
    // value on every path.
    return {};
}

} // namespace zenquil
