/*
 * Runs git as a child process and turns each way it can end into a value or an exception. The
 * public run methods copy the runner into static coroutines, and these meet in one shared
 * coroutine that picks the time-out, opens a tracing span and starts the process inside it. A
 * failed start, a time-out and a non-zero status become separate exception types; the ref check
 * turns them all into false.
 */
#include "Platform/Git/GitCommandRunner.h"

#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/GitLaunchError.h"
#include "Platform/Git/GitTimeoutError.h"
#include "Platform/Process/BoundedProcess.h"
#include "Platform/Tracing/TracingService.h"

#include <QProcessEnvironment>
#include <QStringDecoder>

namespace zenquil {

namespace {

// Decodes the whole buffer, or gives a null string if any byte sequence is invalid. The decoder
// works lazily: the conversion to QString does the decoding, so hasError() means something only
// after it.
QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

// All that one run needs, held by value, so that the span's body can copy it and depend on nothing
// outside itself.
struct Invocation {
    QString program;
    QString directory;
    QStringList arguments;
    bool keepOutput = false;
    std::chrono::milliseconds timeout{};
    std::chrono::milliseconds killGrace{};
};

// Both parameters are taken by value: they live in the coroutine frame and are still read after
// the await, when the caller's own objects may be gone.
QCoro::Task<QString> execute(Invocation inv, CancelToken token)
{
    // Nothing is started for work that has already been called off.
    token.throwIfCancelled();

    BoundedProcess::Request request;
    request.program = inv.program;
    request.arguments = inv.arguments;
    request.workingDirectory = inv.directory;
    // git inherits the application's whole environment, so PATH, HOME and the ssh agent variables
    // still reach it; just the prompt setting is replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    request.environment = environment;
    // No controlling terminal: neither git nor ssh can open /dev/tty to ask for anything.
    request.newSession = true;
    request.timeout = inv.timeout;
    request.killGrace = inv.killGrace;
    request.keepStandardOutput = inv.keepOutput;
    // No cut-off on either stream: callers parse the complete output, and a failure carries git's
    // complete message.
    request.outputLimit = BoundedProcess::unlimited;
    request.keepStandardError = true;
    request.errorLimit = BoundedProcess::unlimited;
    request.cancel = token;
    QCoro::Task<BoundedProcess::Result> task = BoundedProcess::run(std::move(request));
    const BoundedProcess::Result result = co_await std::move(task);

    // The order matters. The exit code says something about git only if it started, and a git
    // stopped for running too long must be reported as a time-out, not as a failed command.
    if (!result.started)
        throw GitLaunchError(result.errorString);
    if (result.timedOut)
        throw GitTimeoutError(inv.arguments, inv.timeout);
    // After a crash exit the code is the signal number.
    if (result.exitCode != 0)
        throw GitCommandError(inv.arguments, result.exitCode, strictUtf8(result.standardError));
    token.throwIfCancelled();
    // An empty result therefore has three possible causes: output that was not kept, output that
    // was not UTF-8, or a git that printed nothing.
    co_return inv.keepOutput ? strictUtf8(result.standardOutput) : QString();
}

} // namespace

GitCommandRunner::GitCommandRunner(QString directory)
    : GitCommandRunner(std::move(directory), Options())
{
}

GitCommandRunner::GitCommandRunner(QString directory, Options options)
    : directory_(std::move(directory))
    , options_(std::move(options))
{
}

// Looks just at the leading words, so the subcommand must come first. With the default options
// {"fetch", "origin"} gets 120 s, {"worktree", "add", ...} 600 s and {"worktree", "list"} 10 s.
// value() gives an empty string for a missing index, so an empty list falls through to the short
// time-out.
std::chrono::milliseconds GitCommandRunner::timeoutFor(const QStringList& arguments) const
{
    const QString first = arguments.value(0);
    if (first == u"fetch")
        return options_.fetchTimeout;
    if (first == u"worktree") {
        const QString second = arguments.value(1);
        if (second == u"add" || second == u"remove")
            return options_.worktreeChangeTimeout;
    }
    return options_.shortTimeout;
}

// Not a coroutine itself: it passes a copy of the runner to a static one. A member coroutine would
// keep only the this pointer, which dangles if the runner is destroyed before the task ends.
QCoro::Task<void> GitCommandRunner::runGit(QStringList arguments, CancelToken token) const
{
    return runForEffect(*this, std::move(arguments), std::move(token));
}

QCoro::Task<QString> GitCommandRunner::runGitOutput(QStringList arguments, CancelToken token) const
{
    return run(*this, std::move(arguments), true, std::move(token));
}

QCoro::Task<bool> GitCommandRunner::refExists(QString revision, CancelToken token) const
{
    return probe(*this, std::move(revision), std::move(token));
}

// Each task is made in its own statement and then awaited: g++ 12 mishandles non-trivial
// temporaries inside a co_await expression.

QCoro::Task<void> GitCommandRunner::runForEffect(GitCommandRunner self, QStringList arguments, CancelToken token)
{
    QCoro::Task<QString> task = run(std::move(self), std::move(arguments), false, std::move(token));
    co_await std::move(task);
}

// Success is judged by whether the run throws; the printed hash is ignored. The catch takes in
// everything, so a time-out, a failed start or a cancel also reads as false, not just a missing
// ref.
QCoro::Task<bool> GitCommandRunner::probe(GitCommandRunner self, QString revision, CancelToken token)
{
    // The suffix peels the revision to a commit: an annotated tag "v1" is asked for as
    // "v1^{commit}" and succeeds, while a name that leads to a file or tree object fails.
    QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                          revision + QStringLiteral("^{commit}")};
    QCoro::Task<QString> task = run(std::move(self), std::move(arguments), true, std::move(token));
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QString> GitCommandRunner::run(GitCommandRunner self, QStringList arguments, bool keepOutput,
                                           CancelToken token)
{
    // Held by reference across the await below, which is why the service has to outlive the run.
    TracingService& tracing = self.options_.tracing ? *self.options_.tracing : TracingService::shared();
    const SpanAttributes attributes{
        {QStringLiteral("cwd"), self.directory_},
        {QStringLiteral("args"), arguments.join(QLatin1Char(' '))},
    };
    Invocation inv;
    inv.program = self.options_.gitPath;
    inv.directory = self.directory_;
    // Must come before the arguments are moved into the invocation below; afterwards the list may
    // be empty and every command would get the short time-out.
    inv.timeout = self.timeoutFor(arguments);
    inv.killGrace = self.options_.killGrace;
    inv.keepOutput = keepOutput;
    inv.arguments = std::move(arguments);
    // A plain lambda, not a coroutine: it copies the invocation and token into execute's own
    // parameters, so the task it returns does not refer back to the captures.
    std::function<QCoro::Task<QString>()> body = [inv, token]() { return execute(inv, token); };
    QCoro::Task<QString> task = tracing.withSpan<QString>(QStringLiteral("tab.git.command"), nullptr, attributes,
                                                          std::move(body));
    QString output = co_await std::move(task);
    co_return output;
}

} // namespace zenquil
