#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace zenquil {

// An OpenCode pane's command line and environment: its server on loopback at the pane's own
// port without mDNS, the injected configuration, the event system on, and a server password.
class OpenCodeLaunch {
public:
    OpenCodeLaunch() = delete;

    // Who the launch is for; the attributes of its spans and invariant reports.
    struct Identity {
        QUuid paneID;
        QString paneName;
        QUuid tabID;
        QString tabName;
    };

    struct Result {
        std::optional<int> port;
        // They take the place of pending entries of their names (the pane's own variables, a
        // previous launch's), so these win.
        QStringList environmentEntries;
        QStringList commandArgs;
        // The password this launch made; absent when the pane's variables bring their own.
        std::optional<QString> serverPassword;
        // The OpenCode client environment of the pane's monitor: the extra variables with the
        // server password the process gets.
        QMap<QString, QString> monitorEnvironment;
    };

    // "opencode", "--hostname", "127.0.0.1", "--mdns", "false", "--port" and the port when
    // there is one, then the sanitised options.
    static QStringList buildOpenCodeCommand(std::optional<int> port, const QStringList& extraArgs);

    // {"share":"manual","autoupdate":false,"permission":{"*":"ask"}}, compact.
    static QString buildOpenCodeConfigContent();

    // Everything after the port search (absent `port`: none was found): records
    // "opencode.port.allocated" or "opencode.port_allocation.failed", "opencode.session.resumed"
    // when resuming (an id not in OpenCode's form is left out: a new session starts), "opencode.command.built" and "opencode.config_content.injected", and
    // reports the overridden-variables and port-policy invariants. The server password never
    // reaches a span or report.
    static Result build(const Identity& identity, std::optional<int> port, const QStringList& extraArgs,
                        const QMap<QString, QString>& extraEnvVars, const std::optional<QString>& resumeSessionID,
                        const std::function<QString()>& generatePassword);
};

} // namespace zenquil
