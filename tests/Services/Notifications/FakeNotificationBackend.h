#pragma once

#include "Services/Notifications/NotificationBackend.h"

#include "Support/NextEmission.h"

#include <QList>
#include <QMap>
#include <QPointer>

namespace zenquil::testing {

// A notification service in memory: it keeps what it was asked and shows the banners by
// identifier, as a real service replaces them. Adds may be held until release().
class FakeNotificationBackend final : public NotificationBackend {
    Q_OBJECT
public:
    NotificationSettings currentSettings{NotificationAuthorization::Authorized, true};
    AuthorizationAnswer answer{true, std::nullopt};
    // Every add is refused with this while it is set.
    std::optional<NotificationError> refusal;
    NotificationServiceInfo info;
    bool holdAdds = false;

    QList<NotificationRequest> added;
    QList<QStringList> removed;
    int authorizationRequests = 0;
    int probes = 0;
    QMap<QString, NotificationRequest> shown;

    QCoro::Task<NotificationSettings> settings() override { co_return currentSettings; }

    QCoro::Task<AuthorizationAnswer> requestAuthorization() override
    {
        ++authorizationRequests;
        co_return answer;
    }

    QCoro::Task<std::optional<NotificationError>> add(NotificationRequest request) override
    {
        QPointer<FakeNotificationBackend> self(this);
        if (holdAdds)
            co_await NextEmission(this, &FakeNotificationBackend::released);
        if (!self)
            co_return std::nullopt;
        added << request;
        if (refusal)
            co_return refusal;
        shown.insert(request.identifier, request);
        co_return std::nullopt;
    }

    void removeDelivered(const QStringList& identifiers) override
    {
        removed << identifiers;
        for (const QString& identifier : identifiers)
            shown.remove(identifier);
    }

    QCoro::Task<NotificationServiceInfo> probe() override
    {
        ++probes;
        co_return info;
    }

    // The user clicks the banner shown under this identifier.
    void click(const QString& identifier) { emit clicked(shown.value(identifier).userInfo); }
    void clickWith(const NotificationUserInfo& userInfo) { emit clicked(userInfo); }
    void release() { emit released(); }

signals:
    void released();
};

} // namespace zenquil::testing
