/*
 * Runs a dbus-daemon of its own and puts a recording notification service on it, so notification
 * calls travel over real D-Bus without touching the desktop's session bus. The constructor writes
 * the configuration, starts the daemon and reads its address, which connect() then uses for every
 * connection it opens. A failed start leaves its reason in error_. serveOn() exports the server on
 * such a connection; incoming calls are logged in notifies and closed.
 */
#include "FakeNotificationServer.h"

#include <QFile>
#include <QUuid>

namespace zenquil::testing {

PrivateSessionBus::PrivateSessionBus(const QString& socketFolder)
{
    // Our own configuration: no service folders, so nothing on this machine is ever activated.
    const QString config = socketFolder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + config;
        return;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(socketFolder)
                   .toUtf8());
    // QFile buffers writes, so the file must be closed before the daemon starts and reads it.
    file.close();

    daemon_ = std::make_unique<QProcess>();
    daemon_->setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays our direct child, which the destructor can terminate. The
    // printed address arrives on standard output.
    daemon_->setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
    daemon_->start();
    // Bounds only: on a machine loaded many times over, a daemon can take seconds to listen.
    constexpr int kStartLimitMs = 30000;
    if (!daemon_->waitForStarted(kStartLimitMs)) {
        error_ = QStringLiteral("dbus-daemon did not start (is the dbus package installed?): ") + daemon_->errorString();
        return;
    }
    // A read may deliver only part of the line, so wait until it is complete. The limit applies to
    // each wait, not to the whole loop.
    while (!daemon_->canReadLine()) {
        if (!daemon_->waitForReadyRead(kStartLimitMs)) {
            error_ = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(daemon_->readAllStandardError());
            return;
        }
    }
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    // daemon_ is still null when the configuration could not be written.
    if (daemon_ && daemon_->state() != QProcess::NotRunning) {
        daemon_->terminate();
        if (!daemon_->waitForFinished(5000)) {
            daemon_->kill();
            daemon_->waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name)
{
    // Qt keeps connections by name across the process and hands back the existing one for a known
    // name. The suffix makes two calls with the same name open two separate connections.
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connections_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}

bool FakeNotificationServer::serveOn(QDBusConnection connection)
{
    // The object goes first, so whoever sees the service name appear can already call it. If that
    // fails, the name is not claimed.
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesID, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    notifies << ReceivedNotify{appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout};
    // A replacement keeps its id and leaves the counter alone: with nextID_ at 4, a new banner
    // gets 5, and replacing 5 returns 5 again. The id to replace is not checked against earlier
    // ones.
    return replacesID != 0 ? replacesID : ++nextID_;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Ids that were never handed out are also recorded and answered with the signal.
    closed << id;
    emit NotificationClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return capabilities;
}

// QtDBus sends the return value first and then the reference parameters in order, so the caller
// receives name, vendor, version and specification version.
QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Zenquil Tests");
    version = QStringLiteral("0.1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-server");
}

} // namespace zenquil::testing
