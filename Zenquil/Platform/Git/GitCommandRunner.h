#pragma once

#include "Support/CancelToken.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>

namespace zenquil {

class TracingService;

// Runs git in one folder (a tab's) without blocking the GUI thread, one "tab.git.command"
// span per run. git gets the arguments unchanged (no shell), standard input from the null
// device, GIT_TERMINAL_PROMPT=0 and its own session, so it can never wait for a password on
// the terminal the application was started from. Every run is bounded: past its time-out git
// gets SIGTERM and, after the grace, SIGKILL.
//
// Failures: GitCommandError (non-zero status; a signal-killed git gives the signal number),
// GitLaunchError, GitTimeoutError, Cancelled. Cancelling the token terminates a running git,
// which then ends with a GitCommandError; a token that is already cancelled starts nothing,
// and a run that succeeds after a cancel fails with Cancelled.
//
// The runner is a value; its tasks keep their own copy. Await them on the GUI thread.
class GitCommandRunner {
public:
    struct Options {
        QString gitPath = QStringLiteral("/usr/bin/git");
        // worktree list, rev-parse and anything not named below.
        std::chrono::milliseconds shortTimeout{10000};
        std::chrono::milliseconds fetchTimeout{120000};
        // worktree add and worktree remove.
        std::chrono::milliseconds worktreeChangeTimeout{600000};
        std::chrono::milliseconds killGrace{1000};
        // Null: TracingService::shared(). Must outlive every run.
        TracingService* tracing = nullptr;
    };

    explicit GitCommandRunner(QString directory);
    GitCommandRunner(QString directory, Options options);

    const QString& directory() const { return directory_; }
    const Options& options() const { return options_; }

    // For its effect: standard output is discarded.
    QCoro::Task<void> runGit(QStringList arguments, CancelToken token = {}) const;
    // git's whole standard output, untrimmed; empty when it is not valid UTF-8.
    QCoro::Task<QString> runGitOutput(QStringList arguments, CancelToken token = {}) const;
    // Whether `rev-parse -q --verify <revision>^{commit}` succeeds; never fails.
    QCoro::Task<bool> refExists(QString revision, CancelToken token = {}) const;

    std::chrono::milliseconds timeoutFor(const QStringList& arguments) const;

private:
    static QCoro::Task<QString> run(GitCommandRunner self, QStringList arguments, bool keepOutput, CancelToken token);
    static QCoro::Task<void> runForEffect(GitCommandRunner self, QStringList arguments, CancelToken token);
    static QCoro::Task<bool> probe(GitCommandRunner self, QString revision, CancelToken token);

    QString directory_;
    Options options_;
};

} // namespace zenquil
