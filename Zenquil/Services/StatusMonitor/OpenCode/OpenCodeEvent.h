#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QtGlobal>

namespace zenquil {

// One event of an OpenCode server's event stream, reduced to what a pane follows.
struct OpenCodeEvent {
    enum class Kind {
        SessionIdle,
        PermissionAsked,
        PermissionReplied,
        SessionBusy,
        SessionUpdated,
        Other,
        Heartbeat,
        // The session's turn ended in an error; OpenCode goes idle right after it.
        SessionError,
    };

    Kind kind = Kind::Other;
    QString sessionID;     // every kind but Other and Heartbeat
    QString permission;    // PermissionAsked, PermissionReplied
    QStringList patterns;  // PermissionAsked
    QString type;          // Other: the frame's event name or the event's own type
    bool operator==(const OpenCodeEvent&) const = default;

    static OpenCodeEvent sessionIdle(const QString& sessionID);
    static OpenCodeEvent sessionBusy(const QString& sessionID);
    static OpenCodeEvent sessionUpdated(const QString& sessionID);
    static OpenCodeEvent permissionAsked(const QString& sessionID, const QString& permission, const QStringList& patterns);
    static OpenCodeEvent permissionReplied(const QString& sessionID, const QString& permission);
    static OpenCodeEvent other(const QString& type);
    static OpenCodeEvent heartbeat();
    static OpenCodeEvent sessionError(const QString& sessionID);

    // The most values one event's data may hold; OpenCode's own events hold a few dozen.
    static constexpr qsizetype kMaxValues = 64 * 1024;

    // Classifies one frame: its event name and its data (a JSON envelope, possibly wrapping
    // the event in "payload"). Data that does not decode gives Other with the name, and so does
    // data of more than maxValues values, refused before anything of it is built. values, when
    // given, gets what the data holds as counted (one past maxValues when refused).
    static OpenCodeEvent classify(const QString& name, const QByteArray& data, qsizetype maxValues = kMaxValues,
                                  qsizetype* values = nullptr);
};

} // namespace zenquil
