#include "BridgeJournal.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenquil {

namespace {

// "KEY=value\n", or for a value holding a line break "KEY\n", its length as 64-bit little
// endian, the value and "\n".
void appendField(QByteArray& out, QByteArrayView key, QByteArrayView value)
{
    out.append(key.data(), key.size());
    if (!value.contains('\n')) {
        out.append('=');
        out.append(value.data(), value.size());
        out.append('\n');
        return;
    }
    out.append('\n');
    quint64 length = quint64(value.size());
    for (int i = 0; i < 8; ++i) {
        out.append(char(length & 0xff));
        length >>= 8;
    }
    out.append(value.data(), value.size());
    out.append('\n');
}

} // namespace

BridgeJournal::BridgeJournal(QString socketPath)
    : socketPath_(QFile::encodeName(socketPath))
{
}

QByteArray BridgeJournal::datagram(Priority priority, const QString& message)
{
    QByteArray out;
    appendField(out, "MESSAGE", message.toUtf8());
    appendField(out, "PRIORITY", QByteArray::number(int(priority)));
    appendField(out, "SYSLOG_IDENTIFIER", "ZenquilMCPBridge");
    appendField(out, "ZENQUIL_SUBSYSTEM", "com.talmoro.zenquil");
    appendField(out, "ZENQUIL_CATEGORY", "mcp-bridge");
    return out;
}

bool BridgeJournal::write(Priority priority, const QString& message) const
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath_.isEmpty() || size_t(socketPath_.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath_.constData(), size_t(socketPath_.size()));
    // Never waits: with the journal's queue full the entry is dropped, so a busy journal can
    // never hold up the bridge.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return false;
    const QByteArray bytes = datagram(priority, message);
    const ssize_t sent = ::sendto(socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(socket);
    return sent == bytes.size();
}

} // namespace zenquil
