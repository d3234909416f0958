#pragma once

#include <QByteArray>

namespace zenquil {

// Who holds a local TCP port, as /proc tells it: processes of this user marked by an entry of
// their environment (the ones a pane started), another process, or nobody. It only reads: a
// probe that bound the port would take it from a process about to listen on it. Stateless.
class TcpPortHolder {
public:
    enum class Listener { None, Marked, Other };
    struct Finding {
        // A listener that takes connections to 127.0.0.1 on the port.
        Listener listener = Listener::None;
        // Some living process carries the entry.
        bool markedAlive = false;
        bool operator==(const Finding&) const = default;
    };

    // entry: "NAME=value" exactly as it stands in a process's environment.
    static Finding inspect(int port, const QByteArray& entry);
};

} // namespace zenquil
