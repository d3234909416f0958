#pragma once

#include "Services/Notifications/NotificationBackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

class QDBusServiceWatcher;

namespace zenquil {

// Banners through the desktop's org.freedesktop.Notifications service. The service has no
// permission of its own: it is "authorized" whenever it exists (running or activatable).
// Our identifiers map to the ids the server issued, so the same identifier replaces its
// banner and removal closes it. Clicks and closings count only from the service's current
// owner and only for ids this back end was given; the user info comes from our own table. A
// click's activation token (the ActivationToken signal the service sends before it) goes with
// the click, so the window can be raised on Wayland.
class DBusNotificationBackend final : public NotificationBackend {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // The only action offered: a click on the banner itself.
    static constexpr const char* kDefaultAction = "default";

    struct Options {
        QString appName = QStringLiteral("Zenquil");
        QString desktopEntry = QStringLiteral("com.talmoro.zenquil");
        NotificationIcon icon;
        std::chrono::milliseconds callTimeout{5000};
    };

    // The user's session bus, or nothing when the environment names none (so no bus is ever
    // started on our behalf).
    static std::optional<QDBusConnection> sessionBus();

    DBusNotificationBackend(std::optional<QDBusConnection> bus, Options options, QObject* parent = nullptr);
    ~DBusNotificationBackend() override;

    QCoro::Task<NotificationSettings> settings() override;
    QCoro::Task<AuthorizationAnswer> requestAuthorization() override;
    QCoro::Task<std::optional<NotificationError>> add(NotificationRequest request) override;
    void removeDelivered(const QStringList& identifiers) override;
    bool mayHaveDelivered(const QStringList& identifiers) const override;
    QCoro::Task<NotificationServiceInfo> probe() override;

    // The body as the server is sent it: "%%" back to "%", and & < > escaped when the server
    // may read markup.
    static QString serverBody(const QString& body, bool escapeMarkup);
    // The server id of a delivered banner, while we track it.
    std::optional<quint32> deliveredID(const QString& identifier) const;

signals:
    // A Notify call ended (either way); adds waiting for the same identifier go on.
    void notifyFinished();

private Q_SLOTS:
    void onActivationToken(uint id, const QString& activationToken, const QDBusMessage& message);
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Delivered {
        quint32 id = 0;
        QString owner;
        NotificationUserInfo userInfo;
        // Sent just before the click it belongs to; used by that click only.
        QByteArray activationToken;
    };

    QCoro::Task<bool> serviceExists();
    QCoro::Task<void> loadCapabilities();
    // The tracked banner for a signal, when the signal really came from its issuer.
    const Delivered* deliveredForSignal(uint id, const QDBusMessage& message) const;
    Delivered* deliveredForSignal(uint id, const QDBusMessage& message);
    void forget(const QString& identifier);
    void closeOnServer(quint32 id);
    void logOnce(bool& flag, const QString& text);

    std::optional<QDBusConnection> bus_;
    Options options_;
    QDBusServiceWatcher* watcher_ = nullptr;
    // Whether the service exists; asked again after any change of its owner.
    std::optional<bool> available_;
    std::optional<QStringList> capabilities_;
    QString currentOwner_;
    QHash<QString, Delivered> delivered_;
    QHash<quint32, QString> identifierByID_;
    QHash<QString, int> inFlight_;
    // Bumped by every removal of an identifier: a Notify that was overtaken is closed again.
    QHash<QString, quint64> removals_;
    // The id a removal closed while a Notify for the same identifier was on its way.
    QHash<QString, quint32> closedInFlight_;
    bool loggedNoBus_ = false;
    bool loggedNoService_ = false;
    bool loggedNoActions_ = false;
};

} // namespace zenquil
