/*
 * Vets refs before git resolves a worktree and the resulting checkout afterwards, throwing on
 * refusal and returning normally otherwise. The ref check tries an existing folder first, then
 * git's worktree list, and asks git about the branch name only when neither answers. The later
 * check takes the resolved worktree and picks its test by whether that worktree was just created.
 */
#include "AgentControl/Router/AgentControlWorktreeGuard.h"

#include "AgentControl/Router/AgentControlMutationErrors.h"
#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitWorktreeListEntry.h"
#include "Platform/Git/WorktreeNaming.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "Platform/Git/WorktreeResolver.h"

#include <QFileInfo>

namespace zenquil {

namespace {

using Errors = AgentControlMutationErrors;

// A GitCommandError counts as "no", while other exception types pass on to the caller. The name is
// copied into the argument list before the first suspension and must not be read after it, since
// checkRefs passes a temporary.
QCoro::Task<bool> isBranchName(const GitCommandRunner& git, const QString& name, const CancelToken& cancel)
{
    QCoro::Task<void> check = git.runGit({QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name}, cancel);
    try {
        co_await std::move(check);
    } catch (const GitCommandError&) {
        co_return false;
    }
    co_return true;
}

} // namespace

void AgentControlWorktreeGuard::refuseOptionLike(const QString& text, const QString& sentence)
{
    // Only the first character counts: "-x" is refused, while "feature-x" and empty text pass.
    if (text.startsWith(QLatin1Char('-')))
        throw Errors::invalidParams(sentence);
}

QString AgentControlWorktreeGuard::prospectiveFolder(const QString& tabDirectory, const QString& ref)
{
    // The folder name is derived from the ref here, whereas checkRefs tries the ref itself as a
    // folder name.
    return WorktreeResolver(tabDirectory).worktreeDirectory(WorktreeNaming::derivedWorktreeName(ref));
}

QCoro::Task<void> AgentControlWorktreeGuard::checkRefs(GitCommandRunner git, QString ref,
                                                       std::optional<QString> defaultBranch, CancelToken cancel)
{
    refuseOptionLike(ref, QStringLiteral("Worktree reference must not begin with \"-\""));
    if (defaultBranch)
        refuseOptionLike(*defaultBranch, QStringLiteral("Default branch must not begin with \"-\""));

    const WorktreeResolver resolver(git.directory());
    // The name test comes first, so a ref that is no valid worktree name is not looked up as a
    // folder; a hit also saves the git listing.
    bool answered = WorktreeNaming::isValidWorktreeName(ref) && QFileInfo::exists(resolver.worktreeDirectory(ref));
    if (!answered) {
        QCoro::Task<QString> listing = git.runGitOutput(WorktreeResolver::worktreeListArguments(), cancel);
        const QString listed = co_await std::move(listing);
        answered = WorktreeNaming::preferWorktreeEntry(
                       ref, GitWorktreeListEntry::parseWorktreeListPorcelain(listed)).has_value();
    }
    if (!answered) {
        QCoro::Task<bool> check = isBranchName(git, WorktreeNaming::canonicalBranchName(ref), cancel);
        const bool valid = co_await std::move(check);
        if (!valid)
            throw Errors::invalidParams(QStringLiteral("Worktree reference is not a valid branch name"));
    }
    if (defaultBranch) {
        QCoro::Task<bool> check = isBranchName(git, *defaultBranch, cancel);
        const bool valid = co_await std::move(check);
        if (!valid)
            throw Errors::invalidParams(QStringLiteral("Default branch is not a valid branch name"));
    }
    // With a folder hit and no default branch, no git command has run, so this is the only look at
    // the token.
    cancel.throwIfCancelled();
}

QCoro::Task<void> AgentControlWorktreeGuard::checkResolved(GitCommandRunner git, ResolvedWorktree resolved,
                                                           CancelToken cancel)
{
    const WorktreeResolver resolver(git.directory());
    if (resolved.wasCreated) {
        if (!resolver.managedWorktreeName(resolved.checkoutURL))
            throw WorktreeResolutionError::worktreeOutsideManagedFolder(resolved.checkoutURL);
        co_return;
    }
    QCoro::Task<QString> listing = git.runGitOutput(WorktreeResolver::worktreeListArguments(), cancel);
    const QString listed = co_await std::move(listing);
    for (const GitWorktreeListEntry& entry : GitWorktreeListEntry::parseWorktreeListPorcelain(listed)) {
        if (WorktreeResolver::isSamePath(entry.path, resolved.checkoutURL))
            co_return;
    }
    // Reached when no entry matched, an empty listing included.
    throw WorktreeResolutionError::invalidWorktreeDirectory(resolved.checkoutURL);
}

} // namespace zenquil
