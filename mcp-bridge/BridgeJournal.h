#pragma once

#include <QByteArray>
#include <QString>

namespace zenquil {

// The bridge's log: entries go to the systemd journal through its native socket, tagged
// SYSLOG_IDENTIFIER=ZenquilMCPBridge, ZENQUIL_SUBSYSTEM=com.talmoro.zenquil and
// ZENQUIL_CATEGORY=mcp-bridge. Without a journal they go nowhere: standard error is kept
// for the one failure line and standard output for MCP. An entry the journal has no room
// for is dropped: a write never waits. Callable from any thread.
class BridgeJournal {
public:
    enum class Priority { Critical = 2, Error = 3, Warning = 4, Info = 6, Debug = 7 };

    static constexpr char defaultSocketPath[] = "/run/systemd/journal/socket";
    // Test seam: the bridge program's journal socket when set.
    static constexpr char socketPathVariable[] = "ZENQUIL_MCP_BRIDGE_JOURNAL_SOCKET";

    explicit BridgeJournal(QString socketPath = QString::fromLatin1(defaultSocketPath));

    // False when no journal took it (none there, or its queue full); never throws or waits.
    bool write(Priority priority, const QString& message) const;

    // One datagram of the journal's native protocol for the entry.
    static QByteArray datagram(Priority priority, const QString& message);

private:
    QByteArray socketPath_;
};

} // namespace zenquil
