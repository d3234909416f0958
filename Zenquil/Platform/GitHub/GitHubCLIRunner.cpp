/*
 * Runs `gh` as a child process and turns the way it ended into a GitHubCLIResult. The constructor
 * cleans the environment once; run then finds the executable in it, packs copies of all inputs and
 * hands them to the coroutine executeGitHub. That starts the child, feeds its standard input in
 * the background, waits for the exit and lets classify name the failure. Failures of the run come
 * back in the result's failure field.
 */
#include "Platform/GitHub/GitHubCLIRunner.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildProcessInputWriter.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

namespace zenquil {

namespace {

bool isUsableExecutable(const QString& path)
{
    const QFileInfo info(path);
    // Directories usually carry the execute bit as well, so they are ruled out separately.
    return info.isExecutable() && info.exists() && !info.isDir();
}

bool isContinuation(unsigned char byte)
{
    // The top two bits must be 10: 0x82 & 0xC0 is 0x80, while the ASCII byte 0x41 gives 0x40.
    return (byte & 0xC0) == 0x80;
}

// How many leading bytes form whole, well-formed UTF-8 characters.
qsizetype validUtf8PrefixLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        qsizetype length = 0;
        // The allowed range of the second byte, which some lead bytes narrow below; later bytes
        // need only be continuations.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing past U+10FFFF
        } else {
            return i;
        }
        // A character cut off by the end is left out whole: for the bytes 41 E2 82, i is 1 and 1 +
        // 3 exceeds 3, so the result is 1.
        if (i + length > size)
            return i;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return i;
        for (qsizetype k = 2; k < length; ++k) {
            if (!isContinuation(static_cast<unsigned char>(bytes[i + k])))
                return i;
        }
        i += length;
    }
    return size;
}

// What one run needs, held by value. An empty executable means that none was found.
struct GitHubInvocation {
    QString executable;
    QStringList arguments;
    QStringList environment;
    // No value means no pipe; an empty array still opens one.
    std::optional<QByteArray> standardInput;
    std::chrono::milliseconds timeout{};
    std::chrono::milliseconds killGrace{};
};

// The order of the checks decides which failure is reported when several apply: cancelled, timed
// out, the exit status, then a failed write to standard input.
QCoro::Task<GitHubCLIResult> executeGitHub(GitHubInvocation inv, CancelToken token)
{
    GitHubCLIResult result;
    if (inv.executable.isEmpty()) {
        result.failure = GitHubCLIFailure::MissingExecutable;
        co_return result;
    }

    ChildProcess child;
    ChildProcess::Options options;
    options.program = inv.executable;
    options.arguments = inv.arguments;
    options.environment = inv.environment;
    options.pipeStandardInput = inv.standardInput.has_value();
    // Replies are kept whole; of standard error only the prefix is ever looked at.
    options.standardOutputLimit = std::numeric_limits<qsizetype>::max();
    options.standardErrorLimit = GitHubCLIRunner::kStderrPrefixBytes;
    // Its helpers (credential helpers, pagers, ssh) go down with it.
    options.newSession = true;
    // A time-out of zero still bounds the run.
    options.timeout = std::max(inv.timeout, std::chrono::milliseconds(1));
    options.killGrace = inv.killGrace;
    options.cancelToken = token;

    const int spawnError = child.start(std::move(options));
    if (spawnError == ECANCELED) {
        // Called off before it started: the same outcome as ending it at once.
        result.failure = GitHubCLIFailure::Cancelled;
        co_return result;
    }
    if (spawnError != 0) {
        result.failure = GitHubCLIFailure::Launch;
        co_return result;
    }

    // The writer runs apart from the wait, so a child that stops reading cannot hold it up;
    // its deadline is the run's time-out.
    std::optional<QCoro::Task<ChildProcessInputWriter::Result>> writer;
    if (inv.standardInput) {
        const double seconds = std::chrono::duration<double>(inv.timeout).count();
        writer.emplace(ChildProcessInputWriter::writeInBackground(*inv.standardInput, child.takeStandardInput(), seconds));
    }

    QCoro::Task<ChildProcess::Exit> finished = child.waitForFinished();
    const ChildProcess::Exit exit = co_await std::move(finished);
    // Collected before the outcome is judged, so inputFailure is filled in even when the run was
    // cancelled or timed out.
    if (writer)
        result.inputFailure = co_await std::move(*writer);

    result.standardOutput = exit.standardOutput;
    // Cancelling outranks a time-out. The output read so far is kept, but exitCode and
    // stderrPrefix stay empty.
    if (token.isCancelled()) {
        result.failure = GitHubCLIFailure::Cancelled;
        co_return result;
    }
    result.stderrPrefix = GitHubCLIRunner::decodeStderrPrefix(exit.standardError);
    if (exit.timedOut) {
        result.failure = GitHubCLIFailure::Timeout;
        co_return result;
    }
    // A signal-killed `gh` reports the signal number, like any other non-zero status.
    result.exitCode = exit.code;
    result.failure = GitHubCLIRunner::classify(exit.code, result.stderrPrefix);
    // A failed write becomes the failure only if `gh` exited with 0; a non-zero exit keeps its own
    // kind, with inputFailure still set beside it.
    if (!result.failure && result.inputFailure)
        result.failure = GitHubCLIFailure::StdinWrite;
    co_return result;
}

} // namespace

GitHubCLIRunner::GitHubCLIRunner(const QMap<QString, QString>& environment)
    : GitHubCLIRunner(environment, Options())
{
}

GitHubCLIRunner::GitHubCLIRunner(const QMap<QString, QString>& environment, Options options)
    : options_(std::move(options))
{
    QStringList entries;
    entries.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.append(it.key() + QLatin1Char('=') + it.value());
    for (const QString& entry : ProcessEnvironment::sanitize(entries, options_.etcDirectory)) {
        // Split at the first "=", so "A=b=c" gives the name "A" and the value "b=c"; an entry
        // without one is dropped.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        environment_.insert(entry.left(equals), entry.mid(equals + 1));
    }
}

// Takes a snapshot: later changes to the process environment do not reach the runner.
std::shared_ptr<GitHubCLIRunner> GitHubCLIRunner::fromProcessEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return std::make_shared<GitHubCLIRunner>(environment);
}

void GitHubCLIRunner::installForApplication()
{
    GitHubCLIRunning::installShared(fromProcessEnvironment());
}

// Searches the sanitised environment, and does so anew for each run, so a `gh` installed later in
// one of its folders is found.
std::optional<QString> GitHubCLIRunner::resolveExecutable() const
{
    // An unusable GH_PATH is no error: the search goes on along PATH.
    if (const auto it = environment_.constFind(QStringLiteral("GH_PATH")); it != environment_.cend()) {
        if (isUsableExecutable(*it))
            return *it;
    }
    const QString path = environment_.value(QStringLiteral("PATH"));
    // Empty entries are skipped, where a shell would read them as the current directory:
    // "/usr/bin::/opt/bin/" tries "/usr/bin/gh", then "/opt/bin/gh".
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QString candidate = folder;
        if (!candidate.endsWith(QLatin1Char('/')))
            candidate += QLatin1Char('/');
        candidate += QStringLiteral("gh");
        if (isUsableExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<GitHubCLIResult> GitHubCLIRunner::run(QStringList arguments, std::optional<QByteArray> standardInput,
                                                  std::chrono::milliseconds timeout, CancelToken cancelToken)
{
    // The task keeps copies, so it never depends on the runner staying alive.
    GitHubInvocation inv;
    // The empty string is how executeGitHub learns that nothing was found; it then reports
    // MissingExecutable.
    inv.executable = resolveExecutable().value_or(QString());
    inv.arguments = std::move(arguments);
    inv.standardInput = std::move(standardInput);
    inv.timeout = timeout;
    inv.killGrace = options_.killGrace;
    if (!inv.executable.isEmpty()) {
        QMap<QString, QString> environment = environment_;
        // Inserted last and into a copy, so it replaces an inherited value and leaves environment_
        // as it was.
        environment.insert(QStringLiteral("GH_PROMPT_DISABLED"), QStringLiteral("1"));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            inv.environment.append(it.key() + QLatin1Char('=') + it.value());
    }
    return executeGitHub(std::move(inv), std::move(cancelToken));
}

std::optional<GitHubCLIFailure> GitHubCLIRunner::classify(int exitCode, const QString& standardError)
{
    if (exitCode == 0)
        return std::nullopt;
    if (exitCode == 4)
        return GitHubCLIFailure::Authentication;
    if (exitCode == 2)
        return GitHubCLIFailure::Cancelled;
    static const std::array<QLatin1StringView, 7> networkMarkers{
        QLatin1StringView("no such host"),     QLatin1StringView("network is unreachable"),
        QLatin1StringView("connection refused"), QLatin1StringView("connection reset"),
        QLatin1StringView("tls"),              QLatin1StringView("x509"),
        QLatin1StringView("timeout"),
    };
    // Markers are matched anywhere in the lowered text, so new ones must be lower case. Exit
    // status 1 with "Connection refused" gives Network; with "HTTP 404" it gives Api.
    const QString lowered = standardError.toLower();
    for (const QLatin1StringView marker : networkMarkers) {
        if (lowered.contains(marker))
            return GitHubCLIFailure::Network;
    }
    return GitHubCLIFailure::Api;
}

QString GitHubCLIRunner::decodeStderrPrefix(QByteArrayView bytes)
{
    const QByteArrayView head = bytes.first(std::min(bytes.size(), kStderrPrefixBytes));
    // Text from the first malformed or cut-off character on is dropped, so fromUtf8 has nothing to
    // replace; a bad first byte gives an empty string.
    return QString::fromUtf8(head.first(validUtf8PrefixLength(head)));
}

} // namespace zenquil
