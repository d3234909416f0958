/*
 * Finds the processes of a session by scanning /proc, and signals or ends them. Each call to
 * signalMembers() lists the members afresh through livingMembers(), so processes started since the
 * last call are seen. end() builds on both: it sends SIGTERM, polls during the grace, then sweeps
 * with SIGKILL.
 */
#include "Platform/Process/ProcessSession.h"

#include "Support/Async.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace zenquil {

namespace {

struct StatFields {
    char state = '?';
    pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold spaces and ")".
std::optional<StatFields> readStat(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the ")" and the space after it. "12 (a b) S 1 10 9 0" leaves S, 1, 10, 9, 0: the state
    // is at index 0 and the session, 9, at index 3.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    StatFields stat;
    stat.state = fields[0].at(0);
    stat.session = pid_t(fields[3].toLong(&ok));
    if (!ok)
        return std::nullopt;
    return stat;
}

// Signalling our own session would hit this process's siblings there, so it is refused along with
// the low ids.
bool mayBeSignalled(pid_t sessionID)
{
    return sessionID > 1 && sessionID != ::getsid(0);
}

} // namespace

QList<pid_t> ProcessSession::livingMembers(pid_t sessionID)
{
    QList<pid_t> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toLong(&numeric));
        if (!numeric || pid <= 0)
            continue;
        // A process can end between the listing and this read; it then has no stat to read and is
        // skipped.
        const std::optional<StatFields> stat = readStat(entry);
        if (stat && stat->session == sessionID && stat->state != 'Z' && stat->state != 'X')
            members << pid;
    }
    return members;
}

int ProcessSession::signalMembers(pid_t sessionID, int signalNumber)
{
    if (!mayBeSignalled(sessionID))
        return 0;
    int signalled = 0;
    for (pid_t pid : livingMembers(sessionID)) {
        if (pid != ::getpid() && ::kill(pid, signalNumber) == 0)
            ++signalled;
    }
    return signalled;
}

QCoro::Task<void> ProcessSession::end(pid_t sessionID, std::chrono::milliseconds grace)
{
    using namespace std::chrono_literals;
    // Zero covers a refused session, an empty one, and one where no signal could be delivered;
    // none of them is waited for.
    if (signalMembers(sessionID, SIGTERM) == 0)
        co_return;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // The sleep comes before the check, so a grace of 120 ms looks after about 50, 100 and 150 ms.
    // A grace of zero goes straight to SIGKILL.
    while (std::chrono::steady_clock::now() < deadline) {
        co_await sleepFor(50ms);
        if (livingMembers(sessionID).isEmpty())
            co_return;
    }
    // A member still forking (a shell loop) can start a child between the listing and the
    // kill; sweep again until nothing is left, a few times at most.
    for (int sweep = 0; sweep < 5 && signalMembers(sessionID, SIGKILL) > 0; ++sweep)
        co_await sleepFor(20ms);
}

} // namespace zenquil
