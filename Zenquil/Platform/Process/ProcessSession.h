#pragma once

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <sys/types.h>

namespace zenquil {

// The processes of one session, found through /proc. A command started in a session of its
// own can leave children behind after its shell has exited, or move them into process groups
// of their own; the session still names them all. Stateless.
class ProcessSession {
public:
    // The members of the session that have not ended (zombies left out).
    static QList<pid_t> livingMembers(pid_t sessionID);

    // Sends the signal to every living member; returns how many were signalled. Never signals
    // this process's own session or a session of 1 or lower.
    static int signalMembers(pid_t sessionID, int signalNumber);

    // SIGTERM to every member, then SIGKILL to those still there after the grace. Returns
    // early once none is left. Awaited on a thread with an event loop.
    static QCoro::Task<void> end(pid_t sessionID, std::chrono::milliseconds grace);
};

} // namespace zenquil
