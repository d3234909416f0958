#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// What the notification service lets us do.
enum class NotificationAuthorization { NotDetermined, Denied, Authorized, Provisional };

struct NotificationSettings {
    NotificationAuthorization authorization = NotificationAuthorization::NotDetermined;
    bool alertsEnabled = false;
    bool operator==(const NotificationSettings&) const = default;
};

// A refusal of the notification service: its error name and number.
struct NotificationError {
    QString domain;
    qint64 code = 0;
    bool operator==(const NotificationError&) const = default;
};

// The strings that tie a banner back to its pane. Absent stays absent.
struct NotificationUserInfo {
    std::optional<QString> paneID;
    std::optional<QString> tabID;
    std::optional<QString> kind;
    bool operator==(const NotificationUserInfo&) const = default;
};

// One banner. A new request with the identifier of a banner still shown replaces it.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString subtitle;
    // Plain text with every "%" doubled; the back end turns it into what its service shows.
    QString body;
    bool playsSound = true;
    NotificationUserInfo userInfo;
    bool operator==(const NotificationRequest&) const = default;
};

// What the service said about itself when asked.
struct NotificationServiceInfo {
    bool available = false;
    // Why it is not available ("no_session_bus", "no_service" or the service's error name).
    QString unavailableReason;
    QString name;
    QString vendor;
    QString version;
    QString specVersion;
    QStringList capabilities;
};

// The application's icon as notifications carry it: an installed icon-theme name, else the
// pixels (RGBA, 8 bits per channel, rows packed).
struct NotificationIcon {
    QString themeName;
    int width = 0;
    int height = 0;
    QByteArray rgba;
    bool hasImage() const { return width > 0 && height > 0 && rgba.size() == qsizetype(width) * height * 4; }
};

// The desktop's notification service as the coordinator uses it. GUI thread only; clicks
// arrive as the `clicked` signal with the user info of a banner this back end delivered, and
// the window-activation token the service gave for the click (empty when it gave none).
class NotificationBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotificationBackend() override = default;

    virtual QCoro::Task<NotificationSettings> settings() = 0;
    // Asks the user for alerts and sounds: granted, or the service's error.
    struct AuthorizationAnswer {
        bool granted = false;
        std::optional<NotificationError> error;
    };
    virtual QCoro::Task<AuthorizationAnswer> requestAuthorization() = 0;
    // Shows the banner at once; nothing when the service accepted it, else its refusal.
    virtual QCoro::Task<std::optional<NotificationError>> add(NotificationRequest request) = 0;
    // Withdraws the delivered banners with these identifiers; unknown ones are ignored.
    virtual void removeDelivered(const QStringList& identifiers) = 0;
    // Whether a banner under one of these identifiers may be shown or on its way. A back end
    // that keeps no record says yes; removal runs on every key, and a no spares it a task.
    virtual bool mayHaveDelivered(const QStringList& identifiers) const
    {
        (void)identifiers;
        return true;
    }
    // Asks the service who it is and what it can do.
    virtual QCoro::Task<NotificationServiceInfo> probe() = 0;

signals:
    void clicked(const zenquil::NotificationUserInfo& userInfo, const QByteArray& activationToken);
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::NotificationUserInfo)
