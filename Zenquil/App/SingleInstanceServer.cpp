/*
 * Lets a later launch hand its request to the instance already running. On the client side,
 * notifyRunningInstance makes blocking connections through sendRequest. On the server side, lock()
 * must succeed before listen(), and readFrom then collects each connection's bytes until they form
 * a request, are rejected or the connection closes. An entry in connections_ holds those bytes and
 * a done flag, and a connection marked done raises no further showRequested.
 */
#include "App/SingleInstanceServer.h"

#include "Platform/Settings/PersistenceHelpers.h"
#include "Support/ActivationToken.h"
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
constexpr qsizetype kAnswerLength = qsizetype(sizeof SingleInstanceServer::kShownAnswer) - 1;
// "show" and one space before the token, a newline after it.
constexpr qsizetype kTokenOffset = kCommandLength + 1;
constexpr qsizetype kLongestRequest = kTokenOffset + ActivationToken::kMaxLength + 1;

QByteArray showCommand() { return QByteArray(SingleInstanceServer::kShowCommand, kCommandLength); }

// Unanswered covers a timeout, an early close and a wrong answer alike. Without awaitAnswer, a
// connection that was made counts as Answered, even when the write did not finish.
enum class Sent { NotListening, Answered, Unanswered };

// One request on a connection of its own; with awaitAnswer, waits for the answer or the close.
Sent sendRequest(const QString& socketPath, const QByteArray& request, bool awaitAnswer, int ms)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath, awaitAnswer ? QIODevice::ReadWrite : QIODevice::WriteOnly);
    // ms limits each wait separately, not the whole exchange, so a call can take several times as
    // long.
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(ms))
        return Sent::NotListening;
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(ms))
            break;
    }
    QByteArray answer;
    if (awaitAnswer) {
        while (answer.size() < kAnswerLength && socket.state() == QLocalSocket::ConnectedState
               && socket.waitForReadyRead(ms))
            answer += socket.read(kAnswerLength - answer.size());
        // The peer closes right after answering, so the loop can end on the lost connection with
        // the answer still buffered; this read collects it.
        answer += socket.read(kAnswerLength - answer.size());
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ms);
    if (!awaitAnswer)
        return Sent::Answered;
    return answer == QByteArray(SingleInstanceServer::kShownAnswer, kAnswerLength) ? Sent::Answered
                                                                                   : Sent::Unanswered;
}

} // namespace

QString SingleInstanceServer::lockPath()
{
    const QString folder = PersistenceHelpers::ensureAppSupportDirectory();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QLatin1String(kLockFileName);
}

QString SingleInstanceServer::socketPath()
{
    const QString runtime = PrivateRuntimeFolder::path();
    if (!runtime.isEmpty() && !PrivateRuntimeFolder::isFallback())
        return runtime + QLatin1String(kSocketFileName);
    // A per-run folder is one nobody else finds: beside the data, every launch on it looks.
    const QString data = PersistenceHelpers::ensureAppSupportDirectory();
    if (data.isEmpty())
        return {};
    return data + QLatin1Char('/') + QLatin1String(kSocketFileName);
}

QStringList SingleInstanceServer::socketCandidates()
{
    QStringList candidates;
    if (const QString runtime = PrivateRuntimeFolder::lookUp(); !runtime.isEmpty())
        candidates << runtime + QLatin1String(kSocketFileName);
    // An instance started without a usable runtime folder listens beside the data.
    if (const QString data = PersistenceHelpers::appSupportDirectory(); !data.isEmpty())
        candidates << data + QLatin1Char('/') + QLatin1String(kSocketFileName);
    return candidates;
}

bool SingleInstanceServer::notifyRunningInstance(const QString& socketPath, const QByteArray& activationToken,
                                                 std::chrono::milliseconds timeout)
{
    if (socketPath.isEmpty())
        return false;
    const int ms = int(timeout.count());
    if (ActivationToken::isWellFormed(activationToken)) {
        const QByteArray request = showCommand() + ' ' + activationToken + '\n';
        switch (sendRequest(socketPath, request, true, ms)) {
        case Sent::NotListening: return false;
        case Sent::Answered: return true;
        // An instance that takes no token: it is still shown.
        case Sent::Unanswered: break;
        }
    }
    return sendRequest(socketPath, showCommand(), false, ms) != Sent::NotListening;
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
    // Closing the descriptor gives up the flock; the file itself stays for the next launch to
    // lock.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

SingleInstanceServer::Lock SingleInstanceServer::lock(const QString& lockPath)
{
    if (lockFd_ >= 0)
        return Lock::Taken;
    if (lockPath.isEmpty())
        return Lock::Unavailable;
    // flock, not fcntl: the lock belongs to this open file, so no other close drops it.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_NOFOLLOW makes a symbolic link at the path end here too. O_CLOEXEC keeps a program started
    // from this process from inheriting the descriptor, which would hold the lock after this
    // process has ended.
    if (fd < 0)
        return Lock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close(), which may change it.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Lock::HeldElsewhere : Lock::Unavailable;
    }
    lockFd_ = fd;
    lockedAt_ = std::chrono::system_clock::now();
    return Lock::Taken;
}

bool SingleInstanceServer::listen(const QString& socketPath)
{
    if (socketPath.isEmpty() || lockFd_ < 0)
        return false;
    // With the lock held, a socket left there belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

QString SingleInstanceServer::serverPath() const { return server_->fullServerName(); }

void SingleInstanceServer::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // The entry must exist before the handlers are connected: each looks the socket up and
        // does nothing when it is missing.
        connections_.insert(socket, Connection{});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finishConnection(socket); });
        // A client that never closes is dropped.
        QTimer::singleShot(kConnectionTimeout, socket, [this, socket] { reject(socket); });
        // A client may have sent its request and closed before the handlers were connected. Its
        // disconnected signal is then past, so the connection is finished here.
        if (socket->state() != QLocalSocket::ConnectedState)
            finishConnection(socket);
    }
}

void SingleInstanceServer::readFrom(QLocalSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->done)
        return;
    // One byte beyond the limit is enough to tell an overlong request from one of exactly the
    // longest length.
    it->received += socket->read(kLongestRequest + 1 - it->received.size());
    const QByteArray received = it->received;
    // Longer than any request: nothing this connection says can be one.
    if (received.size() > kLongestRequest || socket->bytesAvailable() > 0) {
        reject(socket);
        return;
    }
    const qsizetype newline = received.indexOf('\n');
    // Either more is to come or this is a plain "show", which only the close completes, in
    // finishConnection.
    if (newline < 0)
        return;
    // For "show abc\n" the size is 9, so 9 - 5 - 1 = 3 bytes from offset 5 give "abc". The newline
    // must be the last byte: text after it rejects the request.
    const QByteArray token = received.mid(kTokenOffset, received.size() - kTokenOffset - 1);
    if (newline != received.size() - 1 || !received.startsWith(showCommand() + ' ')
        || !ActivationToken::isWellFormed(token)) {
        reject(socket);
        return;
    }
    // Set before the socket is touched: disconnecting can run finishConnection at once, which
    // erases the entry, so it is not used after this line.
    it->done = true;
    socket->write(kShownAnswer, kAnswerLength);
    socket->flush();
    socket->disconnectFromServer();
    emit showRequested(token);
}

void SingleInstanceServer::reject(QLocalSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // abort() can emit disconnected at once; with done set, finishConnection then drops the
    // connection without raising showRequested.
    it->done = true;
    socket->abort();
}

void SingleInstanceServer::finishConnection(QLocalSocket* socket)
{
    // Takes in bytes that arrived along with the close. This can change the entry, so it is looked
    // up afterwards.
    readFrom(socket);
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    const Connection connection = *it;
    connections_.erase(it);
    socket->deleteLater();
    // Plain "show" counts only now, since until the close it could be the start of a longer
    // request. One still open at the timeout was marked done by reject() and shows nothing.
    if (!connection.done && connection.received == showCommand())
        emit showRequested({});
}

} // namespace zenquil
