#include "Platform/Process/HelperProcessGroups.h"

#include "Platform/Process/ProcessSession.h"

#include <QFile>

#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zenquil {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<pid_t, bool> helpers; // pid → leads its own group
};

Registry& registry()
{
    // Never destroyed: helpers may end on other threads while the process exits.
    static Registry* instance = new Registry;
    return *instance;
}

// Under the registry's lock, so that no entry is removed (and its pid reaped and reused)
// while it is signalled.
void signalAll(Registry& r, int signalNumber)
{
    for (const auto& [pid, ownGroup] : r.helpers) {
        // The helper itself too: between its fork and its setsid it has no group yet.
        ::kill(pid, signalNumber);
        if (ownGroup) {
            ::kill(-pid, signalNumber);
            // A member that moved to a group of its own is still in the session.
            ProcessSession::signalMembers(pid, signalNumber);
        }
    }
}

// Alive and not a zombie.
bool isLiving(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool anyLeft(Registry& r)
{
    std::lock_guard lock(r.mutex);
    for (const auto& [pid, ownGroup] : r.helpers) {
        if (isLiving(pid) || (ownGroup && !ProcessSession::livingMembers(pid).isEmpty()))
            return true;
    }
    return false;
}

// Polls until nothing is left or the time is up.
bool waitUntilGone(Registry& r, std::chrono::milliseconds within)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (!anyLeft(r))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace

void HelperProcessGroups::add(pid_t pid, bool ownGroup)
{
    if (pid <= 1)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.helpers[pid] = ownGroup;
}

void HelperProcessGroups::remove(pid_t pid)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.helpers.erase(pid);
}

QList<pid_t> HelperProcessGroups::live()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    QList<pid_t> pids;
    for (const auto& entry : r.helpers)
        pids << entry.first;
    return pids;
}

void HelperProcessGroups::endAll(std::chrono::milliseconds grace)
{
    using namespace std::chrono_literals;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.helpers.empty())
            return;
        signalAll(r, SIGTERM);
    }
    if (waitUntilGone(r, grace))
        return;
    {
        std::lock_guard lock(r.mutex);
        signalAll(r, SIGKILL);
    }
    // A member still forking can start a child between the listing and the kill.
    for (int sweep = 0; sweep < 5 && !waitUntilGone(r, 100ms); ++sweep) {
        std::lock_guard lock(r.mutex);
        signalAll(r, SIGKILL);
    }
}

} // namespace zenquil
