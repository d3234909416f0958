#pragma once

#include "Models/Harness.h"
#include "Models/NotificationKind.h"
#include "Models/ScrollbackLimit.h"
#include "Support/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
class AppState;

// The records of "sessions.json". Keys equal the field names. Reading is all or nothing: one
// bad pane or notification makes the whole file unreadable. Keys documented as lenient fall
// back to their default on any absent, null, mistyped or unknown value.

// One pane (plain-shell panes are never stored).
struct PersistedPane {
    QUuid id;
    QString name;
    Harness harness = Harness::Claude;         // lenient: unknown tools read as Claude Code
    bool isPriority = false;                   // lenient
    bool isMerged = false;                     // lenient
    bool isClosed = false;                     // lenient
    std::optional<QString> worktreeDirectory;  // written as null when absent
    bool worktreeIsManaged = false;            // lenient
    std::optional<QUuid> profileID;
    std::optional<ScrollbackLimit> scrollbackOverride; // lenient
    QStringList extraArgs;                     // lenient
    std::optional<QString> opencodeSessionID;
    // Absent when read from a file that stored no decision.
    std::optional<bool> agentControlInjectionEnabled;

    bool operator==(const PersistedPane&) const = default;
    void writeJson(JsonWriter& writer) const;
    // Files of older versions keep the folder as "claudeProcessDirectory".
    static std::optional<PersistedPane> fromJson(JsonDecoder& decoder);
};

struct PersistedTab {
    QUuid id;
    QString name;
    QString directory;
    std::optional<QString> baseBranchOverride;
    QList<PersistedPane> panes;

    bool operator==(const PersistedTab&) const = default;
    void writeJson(JsonWriter& writer) const;
    static std::optional<PersistedTab> fromJson(JsonDecoder& decoder);
};

struct PersistedPaneNotification {
    QUuid notificationID;
    QUuid paneID;
    QString paneName;
    QUuid tabID;
    QString tabName;
    bool isPriority = false;
    Date timestamp;
    NotificationKind kind = NotificationKind::TerminalBell; // lenient
    std::optional<QString> reason;
    std::optional<qint64> prNumber;
    std::optional<QString> prTitle;

    bool operator==(const PersistedPaneNotification&) const = default;
    void writeJson(JsonWriter& writer) const;
    static std::optional<PersistedPaneNotification> fromJson(JsonDecoder& decoder);
};

// The root object of the file.
struct PersistedSession {
    QList<PersistedTab> tabs;
    std::optional<qint64> activeTabIndex;
    QList<PersistedPaneNotification> pendingNotifications;

    bool operator==(const PersistedSession&) const = default;
    void writeJson(JsonWriter& writer) const;
    static std::optional<PersistedSession> fromJson(JsonDecoder& decoder);

    // The compact JSON text; empty when it cannot be encoded.
    QByteArray encoded() const;
    // Nothing for text that is not JSON or breaks any rule of the format.
    static std::optional<PersistedSession> decode(const QByteArray& text);
};

} // namespace zenquil
