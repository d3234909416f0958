#include "App/SingleInstanceServer.h"

#include "Support/PrivateRuntimeFolder.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zenquil {

namespace {

constexpr qsizetype kCommandLength = qsizetype(sizeof SingleInstanceServer::kShowCommand) - 1;

} // namespace

QString SingleInstanceServer::socketPath(bool create)
{
    const QString folder = create ? PrivateRuntimeFolder::path() : PrivateRuntimeFolder::lookUp();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1String(kSocketFileName);
}

bool SingleInstanceServer::notifyRunningInstance(const QString& socketPath, std::chrono::milliseconds timeout)
{
    if (socketPath.isEmpty())
        return false;
    const int ms = int(timeout.count());
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(ms))
        return false;
    socket.write(kShowCommand, kCommandLength);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(ms))
            break;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ms);
    return true;
}

SingleInstanceServer::SingleInstanceServer(QObject* parent)
    : QObject(parent)
    , server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceServer::acceptConnections);
}

SingleInstanceServer::~SingleInstanceServer()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstanceServer::listen(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    if (lockFd_ < 0) {
        // flock, not fcntl: the lock belongs to this open file, so no other close drops it.
        const QByteArray lockPath = QFile::encodeName(socketPath) + ".lock";
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        lockFd_ = fd;
        lockedAt_ = std::chrono::system_clock::now();
    }
    // With the lock held, a socket left there belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

QString SingleInstanceServer::serverPath() const { return server_->fullServerName(); }

void SingleInstanceServer::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connections_.insert(socket, Connection{});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishConnection(socket); });
        // A client that never closes is dropped.
        QTimer::singleShot(kConnectionTimeout, socket, [this, socket] { reject(socket); });
        if (socket->state() != QLocalSocket::ConnectedState)
            finishConnection(socket);
    }
}

void SingleInstanceServer::readFrom(QLocalSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->rejected)
        return;
    it->received += socket->readAll();
    // Longer than the one request: nothing this connection says can be it.
    if (it->received.size() > kCommandLength)
        reject(socket);
}

void SingleInstanceServer::reject(QLocalSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->rejected = true;
    socket->abort();
}

void SingleInstanceServer::finishConnection(QLocalSocket* socket)
{
    readFrom(socket);
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    const Connection connection = *it;
    connections_.erase(it);
    socket->deleteLater();
    if (!connection.rejected && connection.received == QByteArray(kShowCommand, kCommandLength))
        emit showRequested();
}

} // namespace zenquil
