#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zenquil {

// Keeps the application to one instance per user: the first launch listens on a socket in a
// private folder, and a later launch asks it to show itself and ends. The only request is the
// exact text "show"; anything else is dropped, so what arrives never becomes an argument.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr char kShowCommand[] = "show";
    static constexpr char kSocketFileName[] = "instance";
    // How long a connection may stay open before it is dropped.
    static constexpr std::chrono::milliseconds kConnectionTimeout{2000};

    // The socket in the private runtime folder, by the rule every user of that folder follows
    // (PrivateRuntimeFolder). With create, the folder is made or tightened when needed (or the
    // run's fallback made); without, only an existing usual folder counts and nothing changes.
    // Empty when there is no folder.
    static QString socketPath(bool create);

    // Sends "show" to the instance listening at socketPath. False when none is listening there.
    // Touches no file. Blocking: called once before the event loop runs.
    static bool notifyRunningInstance(const QString& socketPath,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    explicit SingleInstanceServer(QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Takes the instance lock ("<socketPath>.lock", held until this object goes), then listens
    // at socketPath, user access only, after removing a socket a crashed instance left. False,
    // leaving the socket alone, when another live process holds the lock.
    bool listen(const QString& socketPath);
    QString serverPath() const;
    // When the lock was taken; nothing while it is not held. Files that our writes left before
    // that moment belong to no live instance.
    std::optional<std::chrono::system_clock::time_point> lockedAt() const { return lockedAt_; }

signals:
    void showRequested();

private:
    struct Connection {
        QByteArray received;
        bool rejected = false;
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
