#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zenquil {

// Keeps the application to one instance per data folder: the first launch takes a lock beside
// the data and listens on a socket, and a later launch asks it to show itself and ends. The
// lock, not the socket, decides: launches with different runtime folders (a desktop session, a
// su or ssh login) share the data, so they must share the lock.
//
// Requests are the exact text "show", ended by closing the connection, or "show <token>\n" with
// a window-activation token, which is answered "shown\n". An instance that knows only "show"
// drops the longer request, so a launch whose request goes unanswered sends "show" again.
// Anything else is dropped: what arrives never becomes an argument or a path.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr char kShowCommand[] = "show";
    static constexpr char kShownAnswer[] = "shown\n";
    static constexpr char kSocketFileName[] = "instance";
    static constexpr char kLockFileName[] = "instance.lock";
    // How long a connection may stay open before it is dropped.
    static constexpr std::chrono::milliseconds kConnectionTimeout{2000};

    // The instance lock in the data folder (made private when missing); empty without one.
    static QString lockPath();
    // Where this instance listens: the private runtime folder when the usual one is usable,
    // else beside the data, where any launch on the same data looks too. The folder is made
    // or tightened when needed. Empty when there is no folder.
    static QString socketPath();
    // Where a running instance may listen, in the order a launch tries them. Nothing is made
    // or changed.
    static QStringList socketCandidates();

    // Asks the instance listening at socketPath to show itself, handing it the activation token
    // when there is one. False when none is listening there. Touches no file. Blocking: called
    // before the event loop runs.
    static bool notifyRunningInstance(const QString& socketPath, const QByteArray& activationToken = {},
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    enum class Lock { Taken, HeldElsewhere, Unavailable };

    explicit SingleInstanceServer(QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Takes the instance lock, held until this object goes. HeldElsewhere when another live
    // process holds it; Unavailable when the file cannot be opened.
    Lock lock(const QString& lockPath);
    // With the lock held, listens at socketPath, user access only, after removing a socket a
    // crashed instance left. False without the lock or when listening fails.
    bool listen(const QString& socketPath);
    QString serverPath() const;
    // When the lock was taken; nothing while it is not held. Files that our writes left before
    // that moment belong to no live instance.
    std::optional<std::chrono::system_clock::time_point> lockedAt() const { return lockedAt_; }

signals:
    // The token is empty when the other launch had none.
    void showRequested(const QByteArray& activationToken);

private:
    struct Connection {
        QByteArray received;
        bool done = false;
    };

    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void reject(QLocalSocket* socket);
    void finishConnection(QLocalSocket* socket);

    QLocalServer* server_;
    QHash<QLocalSocket*, Connection> connections_;
    int lockFd_ = -1;
    std::optional<std::chrono::system_clock::time_point> lockedAt_;
};

} // namespace zenquil
