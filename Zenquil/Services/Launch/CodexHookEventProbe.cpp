/*
 * Finds out which hook events the codex executable on a given PATH accepts, by running it once per
 * event and searching its output for an error text. probe() does the asking and, when every run
 * answered, stores the list in a process-wide cache; acceptedEvents() reads that cache without
 * waiting. Both derive the cache key in the same way, so a launch sees a probe's answers only when
 * its environment leads to the same path and an unchanged file.
 */
#include "Services/Launch/CodexHookEventProbe.h"

#include "Platform/Process/BoundedProcess.h"
#include "Support/Async.h"
#include "Workspace/PaneLaunchCommands.h"

#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace zenquil {

namespace {

QHash<QString, QStringList>& cache()
{
    // Shared by all callers without a lock, which is why everything here must stay on the GUI
    // thread.
    static QHash<QString, QStringList> answers;
    return answers;
}

// The executable as it is now: a replaced or updated Codex is asked again.
std::optional<QString> identity(const QString& executable)
{
    // stat follows links: for a linked codex the key holds the link's path but the target's size
    // and time, so updating the target changes the key too.
    struct stat st {};
    if (::stat(QFile::encodeName(executable).constData(), &st) != 0)
        return std::nullopt;
    return executable + QLatin1Char('\n') + QString::number(qint64(st.st_size)) + QLatin1Char('\n')
           + QString::number(qint64(st.st_mtim.tv_sec)) + QLatin1Char('.') + QString::number(qint64(st.st_mtim.tv_nsec));
}

QProcessEnvironment processEnvironment(const QStringList& entries)
{
    QProcessEnvironment environment;
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // Drops entries without "=" or with an empty name. Only the first "=" splits: "A=b=c"
        // gives A the value "b=c".
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

// Takes its parameters by value, so the coroutine owns them while it is suspended and the caller's
// loop may move on.
QCoro::Task<CodexHookEventProbe::Answer> ask(QString executable, QString event, QStringList environment,
                                             std::chrono::milliseconds timeout)
{
    BoundedProcess::Request request;
    request.program = executable;
    // Gives the event an empty list, as in "hooks.Stop=[]", so that its name is checked without
    // registering a hook.
    request.arguments = {QStringLiteral("-c"), QStringLiteral("features.hooks=true"), QStringLiteral("-c"),
                         QStringLiteral("hooks.") + event + QStringLiteral("=[]"), QStringLiteral("login"),
                         QStringLiteral("status")};
    request.environment = processEnvironment(environment);
    request.timeout = timeout;
    // The refusal is searched for in both output streams, so standard error has to be kept.
    request.keepStandardError = true;
    const BoundedProcess::Result result = co_await BoundedProcess::run(std::move(request));
    // Only a run that started, ended in time and did not crash counts as an answer. The exit code
    // is not consulted: a non-zero exit without the error text still means accepted.
    if (!result.started || result.timedOut || result.exitStatus != QProcess::NormalExit)
        co_return CodexHookEventProbe::Answer::Unanswered;
    const bool refused = result.standardOutput.contains("unknown configuration field")
        || result.standardError.contains("unknown configuration field");
    co_return refused ? CodexHookEventProbe::Answer::Refused : CodexHookEventProbe::Answer::Accepted;
}

} // namespace

QStringList CodexHookEventProbe::knownAcceptedEvents()
{
    return {QStringLiteral("SessionStart"), QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop")};
}

std::optional<QString> CodexHookEventProbe::executableOn(const QStringList& environment)
{
    QString searchPath;
    for (const QString& entry : environment) {
        if (entry.startsWith(QLatin1String("PATH=")))
            searchPath = entry.mid(5); // the last entry of a name wins
    }
    const QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString executable = QStandardPaths::findExecutable(QStringLiteral("codex"), folders);
    if (executable.isEmpty())
        return std::nullopt;
    return executable;
}

QCoro::Task<QStringList> CodexHookEventProbe::probe(QStringList environment, std::chrono::milliseconds timeout)
{
    const QStringList events = PaneLaunchCommands::codexHookEvents();
    const std::optional<QString> executable = executableOn(environment);
    if (!executable)
        co_return events;
    const std::optional<QString> key = identity(*executable);
    // Without a key, because stat failed, the probes still run but their answers are not cached.
    if (key) {
        const auto found = cache().constFind(*key);
        if (found != cache().constEnd())
            co_return found.value();
    }

    // Tasks run up to their first wait at once, so every probe is under way before the first
    // await and the pane waits for the slowest one only. Each start (a fork) gets a turn of
    // the event loop of its own, so that the window never waits for all four at once.
    std::vector<std::pair<QString, QCoro::Task<Answer>>> probes;
    for (const QString& event : events) {
        co_await sleepFor(std::chrono::milliseconds(0));
        probes.emplace_back(event, ask(*executable, event, environment, timeout));
    }
    QStringList accepted;
    bool allAnswered = true;
    // Awaited in the order they were started, so the accepted list keeps the pane's event order
    // whichever process ends first.
    for (auto& [event, probing] : probes) {
        const Answer answer = co_await std::move(probing);
        if (answer == Answer::Unanswered) {
            allAnswered = false;
            // If the run for "Stop" times out, the event is still listed; an unanswered event
            // outside the known three is left out of this result.
            if (knownAcceptedEvents().contains(event))
                accepted << event;
        } else if (answer == Answer::Accepted) {
            accepted << event;
        }
    }
    // A time-out may be a busy machine: ask again next time.
    if (key && allAnswered)
        cache().insert(*key, accepted);
    co_return accepted;
}

QStringList CodexHookEventProbe::acceptedEvents(const QStringList& environment)
{
    const QStringList events = PaneLaunchCommands::codexHookEvents();
    const std::optional<QString> executable = executableOn(environment);
    if (!executable)
        return events;
    if (const std::optional<QString> key = identity(*executable)) {
        const auto found = cache().constFind(*key);
        if (found != cache().constEnd())
            return found.value();
    }
    // Nothing is cached for this executable, and a launch cannot wait for a probe. Filtering the
    // pane's own events, rather than returning the known list, keeps their order and adds none
    // that the pane does not register.
    QStringList known;
    for (const QString& event : events) {
        if (knownAcceptedEvents().contains(event))
            known << event;
    }
    return known;
}

void CodexHookEventProbe::clearCache()
{
    cache().clear();
}

} // namespace zenquil
