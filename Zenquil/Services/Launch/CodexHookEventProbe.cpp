#include "Services/Launch/CodexHookEventProbe.h"

#include "Workspace/PaneLaunchCommands.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zenquil {

namespace {

std::mutex cacheMutex;
QHash<QString, QStringList>& cache()
{
    static QHash<QString, QStringList> answers;
    return answers;
}

// The executable as it is now: a replaced or updated Codex is asked again.
std::optional<QString> identity(const QString& executable)
{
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
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

} // namespace

QStringList CodexHookEventProbe::knownAcceptedEvents()
{
    return {QStringLiteral("SessionStart"), QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop")};
}

QStringList CodexHookEventProbe::acceptedEvents(const QStringList& environment, std::chrono::milliseconds timeout)
{
    QString searchPath;
    for (const QString& entry : environment) {
        if (entry.startsWith(QLatin1String("PATH=")))
            searchPath = entry.mid(5); // the last entry of a name wins
    }
    const QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString executable = QStandardPaths::findExecutable(QStringLiteral("codex"), folders);
    if (executable.isEmpty())
        return PaneLaunchCommands::codexHookEvents();
    return acceptedEventsOf(executable, environment, timeout);
}

QStringList CodexHookEventProbe::acceptedEventsOf(const QString& executable, const QStringList& environment,
                                                  std::chrono::milliseconds timeout)
{
    const std::optional<QString> key = identity(executable);
    if (key) {
        std::lock_guard lock(cacheMutex);
        const auto found = cache().constFind(*key);
        if (found != cache().constEnd())
            return found.value();
    }

    // All probes at once, so the pane waits for the slowest one only.
    const QStringList events = PaneLaunchCommands::codexHookEvents();
    std::vector<std::unique_ptr<QProcess>> probes;
    for (const QString& event : events) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(executable);
        process->setArguments({QStringLiteral("-c"), QStringLiteral("features.hooks=true"), QStringLiteral("-c"),
                               QStringLiteral("hooks.") + event + QStringLiteral("=[]"), QStringLiteral("login"),
                               QStringLiteral("status")});
        process->setProcessEnvironment(processEnvironment(environment));
        process->setStandardInputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start();
        probes.push_back(std::move(process));
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QStringList accepted;
    bool allAnswered = true;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        QProcess& process = *probes[i];
        const qint64 left = std::max<qint64>(0, timeout.count() - elapsed.elapsed());
        Answer answer = Answer::Unanswered;
        if (process.waitForStarted(int(left)) && process.waitForFinished(int(std::max<qint64>(1, left)))) {
            const QByteArray output = process.readAll();
            answer = output.contains("unknown configuration field") ? Answer::Refused : Answer::Accepted;
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        if (answer == Answer::Unanswered) {
            allAnswered = false;
            if (knownAcceptedEvents().contains(events[int(i)]))
                accepted << events[int(i)];
        } else if (answer == Answer::Accepted) {
            accepted << events[int(i)];
        }
    }
    // A time-out may be a busy machine: ask again next time.
    if (key && allAnswered) {
        std::lock_guard lock(cacheMutex);
        cache().insert(*key, accepted);
    }
    return accepted;
}

void CodexHookEventProbe::clearCache()
{
    std::lock_guard lock(cacheMutex);
    cache().clear();
}

} // namespace zenquil
