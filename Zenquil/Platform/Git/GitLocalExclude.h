#pragma once

#include "Platform/Git/GitCommandRunner.h"
#include "Support/CancelToken.h"

#include <QString>

#include <QCoroTask>

namespace zenquil {

// The repository's own untracked-file exclusions ("info/exclude" in its git folder), never a
// file that is committed. The file is found through git, so a linked worktree or a submodule
// edits the file git reads for it.
class GitLocalExclude {
public:
    // Adds `pattern` as a line of the exclude file of the repository `git` runs in, unless a
    // line already says it (with or without a leading "/"). The file keeps its mode and is
    // replaced whole. Throws git's error, or std::runtime_error when the file cannot be
    // read or written.
    static QCoro::Task<void> ensureListed(GitCommandRunner git, QString pattern, CancelToken token = {});

    // Whether `contents` already has a line naming `pattern`.
    static bool lists(const QByteArray& contents, const QString& pattern);
};

} // namespace zenquil
