#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace zenquil::testing {

// A private D-Bus daemon for one test, listening in a folder of its own.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QString& socketFolder);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon could not start; error() tells why.
    const QString& address() const { return address_; }
    const QString& error() const { return error_; }
    // A new connection to the daemon under a unique name; dropped with the bus.
    QDBusConnection connect(const QString& name);

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QString error_;
    QStringList connections_;
};

// One Notify call as the server received it.
struct ReceivedNotify {
    QString appName;
    uint replacesID = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A notification server kept in the test: it records every call and emits the service's
// signals when told to.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("sound")};
    QList<ReceivedNotify> notifies;
    QList<uint> closed;

    // Registers the service name and object on the connection.
    bool serveOn(QDBusConnection connection);

    void click(uint id, const QString& action = QStringLiteral("default")) { emit ActionInvoked(id, action); }
    // As servers that know window activation do: the token first, then the click.
    void clickWithToken(uint id, const QString& token)
    {
        emit ActivationToken(id, token);
        emit ActionInvoked(id, QStringLiteral("default"));
    }
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void ActivationToken(uint id, const QString& activationToken);
    void NotificationClosed(uint id, uint reason);

private:
    uint nextID_ = 0;
};

} // namespace zenquil::testing
