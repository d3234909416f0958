#pragma once

#include "Platform/GitHub/GitHubCLIResult.h"
#include "Support/CancelToken.h"

#include <QByteArray>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace zenquil {

// Runs the GitHub command-line tool `gh`. A run never throws and never blocks the calling
// thread while `gh` runs: it resolves the executable, starts it with a sanitised environment,
// writes standard input within the deadline, waits for the exit (ending the process when the
// time-out passes or the token is cancelled) and classifies the outcome.
class GitHubCLIRunning {
public:
    virtual ~GitHubCLIRunning() = default;

    virtual QCoro::Task<GitHubCLIResult> run(QStringList arguments, std::optional<QByteArray> standardInput,
                                             std::chrono::milliseconds timeout, CancelToken cancelToken = {}) = 0;

    // The application's one runner; null until one has been installed.
    static std::shared_ptr<GitHubCLIRunning> shared();
    // Installs the application's runner and returns the previous one (tests put it back).
    static std::shared_ptr<GitHubCLIRunning> installShared(std::shared_ptr<GitHubCLIRunning> runner);
};

} // namespace zenquil
