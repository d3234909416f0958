/*
 * Turns what a user typed into a git worktree checkout, and lists and removes worktrees, by
 * driving git through one runner. A resolution asks what exists first: a managed folder of that
 * name, a worktree git lists, then the folder derived from the ref. If none answers, it fetches
 * and runs `git worktree add`. The token is asked again after steps whose errors are swallowed,
 * and a failed add is followed by a second listing before its error is passed on.
 */
#include "Platform/Git/WorktreeResolver.h"

#include "Platform/Git/GitWorktreeListEntry.h"
#include "Platform/Git/WorktreeNaming.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/PathEntry.h"
#include "Support/TextTrim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>
#include <filesystem>
#include <sys/stat.h>

namespace zenquil {

namespace {

const QString kManagedFolder = QStringLiteral(".zenquil");
const QString kRelativeWorktrees = QStringLiteral(".zenquil/worktrees/");

// Text that git would read as an option never reaches it.
void refuseOption(const QString& ref)
{
    if (ref.startsWith(QLatin1Char('-')))
        throw WorktreeResolutionError::refNotFound(ref);
}

// A leading "+" or a ":" would make `git fetch origin <ref>` force or write local refs.
bool isPlainFetchRef(const QString& ref)
{
    return !ref.startsWith(QLatin1Char('+')) && !ref.contains(QLatin1Char(':'));
}

// Shortens refs for the mismatch error: "refs/heads/login" becomes "login", while no value (a
// detached checkout) and a ref outside refs/heads pass through unchanged.
std::optional<QString> shortBranch(const std::optional<QString>& ref)
{
    static const QString heads = QStringLiteral("refs/heads/");
    if (ref && ref->startsWith(heads))
        return ref->mid(heads.size());
    return ref;
}

} // namespace

WorktreeResolver::WorktreeResolver(QString tabDirectory)
    : runner_(std::move(tabDirectory))
{
}

WorktreeResolver::WorktreeResolver(QString tabDirectory, GitCommandRunner::Options options)
    : runner_(std::move(tabDirectory), std::move(options))
{
}

// A relative path is taken against the process's current directory, not the tab folder. Dots are
// removed by text alone: "/repo/a/../b/" becomes "/repo/b", even when "a" is a symbolic link.
QString WorktreeResolver::standardizedPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool WorktreeResolver::isSamePath(const QString& listed, const QString& folder)
{
    if (standardizedPath(listed) == standardizedPath(folder))
        return true;
    const QString canonical = QFileInfo(listed).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; without the empty check two
    // missing folders would count as the same.
    return !canonical.isEmpty() && canonical == QFileInfo(folder).canonicalFilePath();
}

QStringList WorktreeResolver::worktreeListArguments()
{
    return {QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")};
}

QString WorktreeResolver::worktreeDirectory(const QString& name) const
{
    QString root = tabDirectory();
    // Trailing slashes go first so that the join adds exactly one: "/repo/" and "/repo" give the
    // same result, and "/" becomes empty and gives "/.zenquil/worktrees/login" for "login".
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QLatin1Char('/') + kRelativeWorktrees + name;
}

std::optional<QString> WorktreeResolver::managedWorktreeName(const QString& absoluteWorktreePath) const
{
    const QString path = standardizedPath(absoluteWorktreePath);
    // Standardising strips the final slash, so it is put back; it keeps a sibling such as
    // "worktrees-old" from matching as a prefix.
    const QString root = standardizedPath(worktreeDirectory(QString())) + QLatin1Char('/');
    if (!path.startsWith(root))
        return std::nullopt;
    const QString name = path.mid(root.size());
    // With the tab folder "/repo", "/repo/.zenquil/worktrees/login" gives "login"; adding "/src"
    // leaves "login/src" and gives none. The managed root itself already fails the prefix test.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return name;
}

ResolvedWorktree WorktreeResolver::resolvedExternalGitListPath(const QString& path)
{
    const QString folder = standardizedPath(path);
    QString title = QFileInfo(folder).fileName();
    if (title.isEmpty())
        title = folder;
    // The true marks a worktree taken over from outside the managed folder, where reuse passes
    // false; the last value is wasCreated.
    return ResolvedWorktree{title, folder, folder, true, false};
}

bool WorktreeResolver::isWorktreeCheckout(const QString& folder)
{
    const QString gitFile = folder + QStringLiteral("/.git");
    struct stat st;
    // A regular file only: a folder is a repository's own checkout, and a FIFO would block.
    if (::stat(QFile::encodeName(gitFile).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QFile file(gitFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(1 << 20);
    // Stateless makes a character cut off at the end an error too. Decoding happens on the
    // conversion to QString, so hasError is asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError() && text.contains(QLatin1String("gitdir:"));
}

ResolvedWorktree WorktreeResolver::attached(const GitWorktreeListEntry& entry) const
{
    // A managed worktree comes back with the path built from the tab folder, not with the one git
    // printed.
    if (const std::optional<QString> name = managedWorktreeName(entry.path))
        return reuse(*name, false);
    return resolvedExternalGitListPath(entry.path);
}

ResolvedWorktree WorktreeResolver::reuse(const QString& name, bool wasCreated) const
{
    const QString folder = standardizedPath(worktreeDirectory(name));
    return ResolvedWorktree{name, folder, folder, false, wasCreated};
}

// Makes ".zenquil" alone and accepts one that already exists; the folders below it are left to
// `git worktree add`.
void WorktreeResolver::createZenquilFolder() const
{
    QString root = tabDirectory();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // Throws std::filesystem::filesystem_error with the system's reason.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(root + QLatin1Char('/') + kManagedFolder).toStdString()));
}

TracingService& WorktreeResolver::tracing() const
{
    return runner_.options().tracing ? *runner_.options().tracing : TracingService::shared();
}

// Not a coroutine itself: a member coroutine would keep only `this`, and the task could outlive
// the object. Passing *this by value puts a copy in the coroutine's frame; resolveOrAttachWorktree
// and removeManagedWorktree do the same.
QCoro::Task<QList<GitWorktreeListEntry>> WorktreeResolver::listWorktrees(CancelToken token) const
{
    return list(*this, std::move(token));
}

QCoro::Task<QList<GitWorktreeListEntry>> WorktreeResolver::list(WorktreeResolver self, CancelToken token)
{
    const QStringList arguments = worktreeListArguments();
    QCoro::Task<QString> listing = self.runner_.runGitOutput(arguments, std::move(token));
    const QString listed = co_await std::move(listing);
    co_return GitWorktreeListEntry::parseWorktreeListPorcelain(listed);
}

QCoro::Task<ResolvedWorktree> WorktreeResolver::resolveOrAttachWorktree(QString userRef,
                                                                        std::optional<QString> defaultBranch,
                                                                        WorktreeBaseRef baseRef,
                                                                        CancelToken token) const
{
    return resolve(*this, std::move(userRef), std::move(defaultBranch), baseRef, std::move(token));
}

QCoro::Task<ResolvedWorktree> WorktreeResolver::resolve(WorktreeResolver self, QString userRef,
                                                        std::optional<QString> defaultBranch, WorktreeBaseRef baseRef,
                                                        CancelToken token)
{
    const GitCommandRunner& git = self.runner_;
    const QString typed = TextTrim::whitespaceAndNewlines(userRef);
    if (typed.isEmpty())
        throw WorktreeResolutionError::emptyRef();

    // A managed worktree named by the text.
    if (WorktreeNaming::isValidWorktreeName(typed)) {
        const QString folder = self.worktreeDirectory(typed);
        if (PathEntry::exists(folder)) {
            // An existing folder ends the search either way; one that is no checkout is an error
            // and does not fall through to the listing.
            if (isWorktreeCheckout(folder))
                co_return self.reuse(typed, false);
            throw WorktreeResolutionError::invalidWorktreeDirectory(folder);
        }
    }

    // Each task is made in its own statement and then awaited: g++ 12 mishandles non-trivial
    // temporaries inside a co_await expression.

    // Any worktree of the repository that answers the text.
    QCoro::Task<QList<GitWorktreeListEntry>> listing = list(self, token);
    const QList<GitWorktreeListEntry> entries = co_await std::move(listing);
    if (const auto entry = WorktreeNaming::preferWorktreeEntry(typed, entries))
        co_return self.attached(*entry);

    // The managed folder the ref would get.
    const QString derived = WorktreeNaming::derivedWorktreeName(typed);
    if (!WorktreeNaming::isValidWorktreeName(derived))
        throw WorktreeResolutionError::invalidDerivedName(derived);
    const QString branch = WorktreeNaming::canonicalBranchName(typed);
    const QString derivedFolder = self.worktreeDirectory(derived);
    if (PathEntry::exists(derivedFolder)) {
        if (!isWorktreeCheckout(derivedFolder))
            throw WorktreeResolutionError::pathExistsButNotWorktree(derivedFolder);
        // Two refs can derive one folder name (feature/login, bugfix/login): never hand out
        // a checkout of another branch under the requested one.
        for (const GitWorktreeListEntry& entry : entries) {
            if (!isSamePath(entry.path, derivedFolder))
                continue;
            // A detached entry has no branch, which compares unequal to any string, so it is
            // refused as well. With "feature/login" wanted and "refs/heads/bugfix/login" listed,
            // the error names "bugfix/login" as the existing branch.
            if (entry.branch != QString(QStringLiteral("refs/heads/") + branch))
                throw WorktreeResolutionError::worktreeBranchMismatch(derivedFolder, shortBranch(entry.branch), branch);
            break;
        }
        co_return self.reuse(derived, false);
    }

    // Refresh the ref; offline, no such remote branch or no "origin" are all fine.
    refuseOption(typed);
    if (isPlainFetchRef(typed)) {
        QCoro::Task<void> fetch = git.runGit({QStringLiteral("fetch"), QStringLiteral("origin"), typed}, token);
        try {
            co_await std::move(fetch);
        } catch (...) {
        }
    }
    // The catch above swallows a cancelled fetch too, so the token is asked here; otherwise a
    // called-off resolution would go on towards adding a worktree.
    token.throwIfCancelled();

    // Full ref names keep a tag of the same short name from being taken for the branch.
    const QString localRef = QStringLiteral("refs/heads/") + branch;
    const QString remoteRef = QStringLiteral("refs/remotes/origin/") + branch;
    QCoro::Task<bool> localLookup = git.refExists(localRef, token);
    const bool hasLocal = co_await std::move(localLookup);
    QCoro::Task<bool> remoteLookup = git.refExists(remoteRef, token);
    const bool hasRemote = co_await std::move(remoteLookup);
    token.throwIfCancelled();

    const QString relative = kRelativeWorktrees + derived;
    QStringList add;
    if (hasLocal || hasRemote) {
        refuseOption(branch);
        self.createZenquilFolder();
        // A local branch wins and is checked out as it stands, even when the fetch brought newer
        // commits. With only origin's copy, -b makes a local branch that tracks it.
        if (hasLocal)
            add = {QStringLiteral("worktree"), QStringLiteral("add"), relative, branch};
        else
            add = {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--track"), QStringLiteral("-b"),
                   branch, relative, QStringLiteral("origin/") + branch};
    } else {
        // Neither side has the branch, so a new one may be needed. Without a default branch the
        // text counts as an unknown ref, even when the base would be HEAD.
        if (!defaultBranch)
            throw WorktreeResolutionError::refNotFound(typed);
        refuseOption(derived);
        self.createZenquilFolder();
        QString start;
        if (baseRef == WorktreeBaseRef::Head) {
            start = QStringLiteral("HEAD");
        } else {
            const QString base = *defaultBranch;
            refuseOption(base);
            bool fetched = false;
            if (isPlainFetchRef(base)) {
                QCoro::Task<void> fetch = git.runGit({QStringLiteral("fetch"), QStringLiteral("origin"), base}, token);
                try {
                    co_await std::move(fetch);
                    fetched = true;
                } catch (...) {
                }
            }
            token.throwIfCancelled();
            // With the default branch "main", a fetch that worked starts from "origin/main". One
            // that failed starts from "main" if refExists finds it; otherwise the resolution ends
            // with refNotFound for "main".
            if (fetched) {
                start = QStringLiteral("origin/") + base;
            } else {
                QCoro::Task<bool> baseLookup = git.refExists(base, token);
                const bool baseExists = co_await std::move(baseLookup);
                token.throwIfCancelled();
                if (!baseExists)
                    throw WorktreeResolutionError::refNotFound(base);
                start = base;
            }
        }
        // A derived name that already resolves is checked out as it is, and start goes unused;
        // otherwise a new branch of that name is made from start.
        QCoro::Task<bool> derivedLookup = git.refExists(derived, token);
        const bool derivedNamesCommit = co_await std::move(derivedLookup);
        token.throwIfCancelled();
        if (derivedNamesCommit)
            add = {QStringLiteral("worktree"), QStringLiteral("add"), relative, derived};
        else
            add = {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), derived, relative, start};
    }

    // co_await is not allowed inside a catch handler, so the error is kept here and the second
    // listing runs after the block.
    std::exception_ptr addFailure;
    QCoro::Task<void> adding = git.runGit(add, token);
    try {
        co_await std::move(adding);
        co_return self.reuse(derived, true);
    } catch (...) {
        addFailure = std::current_exception();
    }
    token.throwIfCancelled();

    // Another resolution may have added the same worktree meanwhile.
    QCoro::Task<QList<GitWorktreeListEntry>> relisting = list(self, token);
    const QList<GitWorktreeListEntry> again = co_await std::move(relisting);
    // If the worktree is there now, it is handed out and the add's error is dropped; if not, the
    // caller gets that original error.
    if (const auto entry = WorktreeNaming::preferWorktreeEntry(typed, again))
        co_return self.attached(*entry);
    std::rethrow_exception(addFailure);
}

QCoro::Task<void> WorktreeResolver::removeManagedWorktree(QString path, CancelToken token) const
{
    return remove(*this, std::move(path), std::move(token));
}

QCoro::Task<void> WorktreeResolver::remove(WorktreeResolver self, QString path, CancelToken token)
{
    auto recordFailure = [&](const QString& error) {
        self.tracing().record(QStringLiteral("tab.worktree.remove_failed"), {
                                                                                {QStringLiteral("cwd"), self.tabDirectory()},
                                                                                {QStringLiteral("path"), path},
                                                                                {QStringLiteral("error"), error},
                                                                            });
    };
    auto refuse = [&] {
        const auto error = WorktreeResolutionError::worktreeOutsideManagedFolder(path);
        recordFailure(error.description());
        throw error;
    };

    // Comes first because managedWorktreeName would resolve a relative path against the process's
    // current directory.
    if (!QDir::isAbsolutePath(path))
        refuse();
    // Stands before the managed check, so a missing path succeeds quietly even outside the managed
    // folder, and so does removing the same worktree twice.
    if (!PathEntry::exists(path))
        co_return;
    if (!self.managedWorktreeName(path))
        refuse();

    std::exception_ptr failure;
    QString message;
    QCoro::Task<void> removal =
        self.runner_.runGit({QStringLiteral("worktree"), QStringLiteral("remove"), standardizedPath(path)}, token);
    try {
        co_await std::move(removal);
        co_return;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        message = QString::fromUtf8(e.what());
    }
    // Recorded first, then passed on, so the caller still sees the runner's own error type.
    recordFailure(message);
    std::rethrow_exception(failure);
}

} // namespace zenquil
