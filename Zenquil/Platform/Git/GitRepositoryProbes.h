#pragma once

#include "Platform/Git/RepoIdentity.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zenquil {

// Short read-only questions to git about one folder, for the pull-request tracking. git runs
// directly (no shell) with standard input from the null device, standard error discarded,
// GIT_TERMINAL_PROMPT=0 and a session of its own, so it can never ask for anything; a run
// that outlives the time-out is ended and answers nothing. None of them fails or records
// anything. Await them on a thread with an event loop; any number may run at once.
class GitRepositoryProbes {
public:
    struct Options {
        QString gitPath = QStringLiteral("/usr/bin/git");
        std::chrono::milliseconds timeout{10000};
        std::chrono::milliseconds killGrace{1000};
    };

    GitRepositoryProbes() = delete;

    // The checked-out branch: nothing for a detached HEAD, empty or non-UTF-8 output, or a
    // git that cannot be started or runs out of time.
    static QCoro::Task<std::optional<QString>> fetchBranch(QString workingDirectory);
    static QCoro::Task<std::optional<QString>> fetchBranch(QString workingDirectory, Options options);

    // The repository named by the "origin" remote. The URL itself never leaves this call.
    static QCoro::Task<std::optional<RepoIdentity>> fetchOriginRepoIdentity(QString workingDirectory);
    static QCoro::Task<std::optional<RepoIdentity>> fetchOriginRepoIdentity(QString workingDirectory,
                                                                           Options options);
};

} // namespace zenquil
