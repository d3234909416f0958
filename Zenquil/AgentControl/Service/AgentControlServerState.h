#pragma once

#include <QString>
#include <QUrl>

namespace zenquil {

// Where the Agent Control server is: no listener, waiting for the bind, serving at the
// endpoint, or failed to bind with the reason.
struct AgentControlServerState {
    enum class Kind { Stopped, Starting, Ready, Failed };

    Kind kind = Kind::Stopped;
    QUrl endpoint;   // Ready only
    QString failure; // Failed only

    static AgentControlServerState stopped() { return {}; }
    static AgentControlServerState starting() { return {Kind::Starting, {}, {}}; }
    static AgentControlServerState ready(QUrl endpoint) { return {Kind::Ready, std::move(endpoint), {}}; }
    static AgentControlServerState failed(QString failure) { return {Kind::Failed, {}, std::move(failure)}; }

    bool operator==(const AgentControlServerState&) const = default;
};

} // namespace zenquil
