/*
 * Asks git single questions about a folder and reduces every failure to an empty optional instead
 * of throwing. Both questions go through one helper that runs git with a time limit and returns
 * its trimmed output; each caller then interprets that text, as a branch name or as a remote URL.
 * Nothing is shared between calls.
 */
#include "Platform/Git/GitRepositoryProbes.h"

#include "Platform/Process/BoundedProcess.h"

#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QStringList>

#include <utility>

namespace zenquil {

namespace {

// git's standard output, trimmed; nothing when it is empty, not UTF-8, or git did not run to
// an end of its own. The exit status is not looked at: the output alone answers.
QCoro::Task<std::optional<QString>> gitLine(QStringList arguments, GitRepositoryProbes::Options options)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));

    BoundedProcess::Request request;
    request.program = options.gitPath;
    request.arguments = std::move(arguments);
    request.environment = environment;
    request.newSession = true;
    request.timeout = options.timeout;
    request.killGrace = options.killGrace;
    QCoro::Task<BoundedProcess::Result> task = BoundedProcess::run(std::move(request));
    const BoundedProcess::Result result = co_await std::move(task);
    // Output from a git that was stopped may be incomplete, so it is dropped rather than taken for
    // an answer.
    if (!result.started || result.timedOut)
        co_return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString performs the decoding, so it has to come before the hasError()
    // check. Trimming removes git's closing line break.
    const QString text = QString(decoder(result.standardOutput)).trimmed();
    if (decoder.hasError() || text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

} // namespace

// Answers with the default options: git at its usual path and a limit of 10 s.
QCoro::Task<std::optional<QString>> GitRepositoryProbes::fetchBranch(QString workingDirectory)
{
    return fetchBranch(std::move(workingDirectory), Options());
}

QCoro::Task<std::optional<RepoIdentity>> GitRepositoryProbes::fetchOriginRepoIdentity(QString workingDirectory)
{
    return fetchOriginRepoIdentity(std::move(workingDirectory), Options());
}

// The folder is passed with -C instead of as the process's working directory. If it does not
// exist, git itself still starts, complains on standard error and prints no output, which the
// helper turns into nothing.
QCoro::Task<std::optional<QString>> GitRepositoryProbes::fetchBranch(QString workingDirectory, Options options)
{
    QStringList arguments{QStringLiteral("-C"), std::move(workingDirectory), QStringLiteral("rev-parse"),
                          QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")};
    QCoro::Task<std::optional<QString>> task = gitLine(std::move(arguments), std::move(options));
    std::optional<QString> branch = co_await std::move(task);
    // A detached HEAD names no branch.
    if (branch == QStringLiteral("HEAD"))
        co_return std::nullopt;
    // An empty optional does not compare equal to "HEAD", so a question that got no answer also
    // ends here and is passed on as nothing.
    co_return branch;
}

// get-url prints the address after git's insteadOf rewriting, so the result reflects where git
// would really connect. Without an "origin" remote the output is empty and the answer is nothing.
QCoro::Task<std::optional<RepoIdentity>> GitRepositoryProbes::fetchOriginRepoIdentity(QString workingDirectory,
                                                                                      Options options)
{
    QStringList arguments{QStringLiteral("-C"), std::move(workingDirectory), QStringLiteral("remote"),
                          QStringLiteral("get-url"), QStringLiteral("origin")};
    QCoro::Task<std::optional<QString>> task = gitLine(std::move(arguments), std::move(options));
    const std::optional<QString> url = co_await std::move(task);
    if (!url)
        co_return std::nullopt;
    // Can still give nothing, for example when origin is a local path.
    co_return parseRepoIdentity(*url);
}

} // namespace zenquil
