#pragma once

#include "Services/Notifications/NotificationBackend.h"

#include "Support/Async.h"
#include "Support/CancelToken.h"
#include "Support/NextEmission.h"

#include <QList>
#include <QMap>
#include <QPointer>

#include <memory>
#include <optional>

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

    // While set, settings() answers only once this token is cancelled, on a later turn, also
    // when this back end is gone by then; each answer counts in settingsAnswered.
    std::optional<CancelToken> settingsGate;
    std::shared_ptr<int> settingsAnswered = std::make_shared<int>(0);

    QCoro::Task<NotificationSettings> settings() override
    {
        const NotificationSettings answer = currentSettings;
        const std::shared_ptr<int> answered = settingsAnswered;
        if (settingsGate)
            co_await sleepFor(std::chrono::hours(1), *settingsGate);
        ++*answered;
        co_return answer;
    }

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

    // What mayHaveDelivered answers, and what it was asked.
    bool mayHaveDeliveredAnswer = true;
    mutable QList<QStringList> mayHaveDeliveredAsked;

    bool mayHaveDelivered(const QStringList& identifiers) const override
    {
        mayHaveDeliveredAsked << identifiers;
        return mayHaveDeliveredAnswer;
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
    void click(const QString& identifier, const QByteArray& activationToken = {})
    {
        emit clicked(shown.value(identifier).userInfo, activationToken);
    }
    void clickWith(const NotificationUserInfo& userInfo) { emit clicked(userInfo, {}); }
    void release() { emit released(); }

signals:
    void released();
};

} // namespace zenquil::testing
