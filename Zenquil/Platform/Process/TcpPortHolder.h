#pragma once

#include <QCoroTask>

#include <sys/types.h>

namespace zenquil {

// Who holds a local TCP port, as /proc tells it: the pane's own process tree (the process the
// pane started and its descendants), another process, or nobody. Only the tree counts: what a
// process's environment says proves nothing, since any program may copy it. It only reads: a
// probe that bound the port would take it from a process about to listen on it. Stateless.
class TcpPortHolder {
public:
    enum class Listener { None, Own, Other };
    struct Finding {
        // A listener that takes connections to 127.0.0.1 on the port.
        Listener listener = Listener::None;
        // The pane's process still runs.
        bool ownAlive = false;
        bool operator==(const Finding&) const = default;
    };

    // paneProcess: the process the pane started, 0 while none runs. Reads the socket tables, the
    // parent of each of this user's processes (a few bytes each) and the descriptors of the
    // pane's tree only. Any thread.
    static Finding inspect(int port, pid_t paneProcess);
    // The same on a worker thread, so the caller's thread never reads /proc. It holds nothing of
    // the caller's.
    static QCoro::Task<Finding> inspectInBackground(int port, pid_t paneProcess);
};

} // namespace zenquil
