#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>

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

    // "$XDG_RUNTIME_DIR/zenquil" when XDG_RUNTIME_DIR is a private folder of ours, else the fixed
    // "/tmp/zenquil-<uid>", so that every launch of this user finds the same socket.
    static QString socketFolderPath();
    // The folder when it is a real folder (not a link) that we own with mode 0700; with create,
    // a missing one is made 0700 first. Empty when it is missing or anything else.
    static QString checkedFolder(const QString& path, bool create);
    // The socket in the checked folder; empty when the folder is refused or, without create,
    // does not exist.
    static QString socketPath(bool create);

    // Sends "show" to the instance listening at socketPath. False when none is listening there.
    // Touches no file. Blocking: called once before the event loop runs.
    static bool notifyRunningInstance(const QString& socketPath,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    explicit SingleInstanceServer(QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Listens at socketPath, user access only, after removing a socket a crashed instance left.
    bool listen(const QString& socketPath);
    QString serverPath() const;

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
};

} // namespace zenquil
