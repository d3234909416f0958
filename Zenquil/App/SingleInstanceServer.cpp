#include "App/SingleInstanceServer.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {

namespace {

constexpr qsizetype kCommandLength = qsizetype(sizeof SingleInstanceServer::kShowCommand) - 1;

// A real folder of ours, closed to everyone else.
bool isPrivateFolder(const QByteArray& path, bool exactMode)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return exactMode ? (st.st_mode & 07777) == 0700 : (st.st_mode & 0077) == 0;
}

} // namespace

QString SingleInstanceServer::socketFolderPath()
{
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    if (base.startsWith('/') && isPrivateFolder(base, false))
        return QFile::decodeName(base + "/zenquil");
    return QStringLiteral("/tmp/zenquil-%1").arg(::getuid());
}

QString SingleInstanceServer::checkedFolder(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return {};
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Whatever was there first must pass as well: a folder someone else made, a link, a looser
    // mode.
    return isPrivateFolder(native, true) ? path : QString();
}

QString SingleInstanceServer::socketPath(bool create)
{
    const QString folder = checkedFolder(socketFolderPath(), create);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QLatin1String(kSocketFileName);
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

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    // Only called when no instance answered: what is left there belongs to a dead one.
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
