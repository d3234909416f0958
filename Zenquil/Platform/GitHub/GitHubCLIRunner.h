#pragma once

#include "Platform/GitHub/GitHubCLIRunning.h"
#include "Platform/Process/ProcessEnvironment.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zenquil {

// The one place that starts `gh`. Each run spawns it directly (no shell) in a session of its
// own with GH_PROMPT_DISABLED=1, drains standard output and error while it runs, hands it its
// input off the GUI thread within the time-out, and ends it with SIGTERM, then SIGKILL after
// the grace, when the time-out passes or the token is cancelled. Runs share nothing, so any
// number may go at once; await them on a thread with an event loop.
class GitHubCLIRunner final : public GitHubCLIRunning {
public:
    static constexpr qsizetype kStderrPrefixBytes = 1024;

    struct Options {
        // Where the search-path configuration lives.
        QString etcDirectory = ProcessEnvironment::systemConfigurationDirectory();
        std::chrono::milliseconds killGrace{2000};
    };

    // `environment` is the application's own; it is sanitised once, here.
    explicit GitHubCLIRunner(const QMap<QString, QString>& environment);
    GitHubCLIRunner(const QMap<QString, QString>& environment, Options options);

    // A runner over the environment of this process.
    static std::shared_ptr<GitHubCLIRunner> fromProcessEnvironment();
    // Makes a runner over this process's environment the application's shared one.
    static void installForApplication();

    const QMap<QString, QString>& environment() const { return environment_; }

    // GH_PATH when it names an executable file, else the first executable "gh" along PATH.
    std::optional<QString> resolveExecutable() const;

    QCoro::Task<GitHubCLIResult> run(QStringList arguments, std::optional<QByteArray> standardInput,
                                     std::chrono::milliseconds timeout, CancelToken cancelToken = {}) override;

    // No failure for status 0; the statuses `gh` documents come before the text.
    static std::optional<GitHubCLIFailure> classify(int exitCode, const QString& standardError);

    // The longest valid UTF-8 prefix of the first kStderrPrefixBytes bytes: a character that
    // the cut splits is dropped rather than the whole text.
    static QString decodeStderrPrefix(QByteArrayView bytes);

private:
    QMap<QString, QString> environment_;
    Options options_;
};

} // namespace zenquil
