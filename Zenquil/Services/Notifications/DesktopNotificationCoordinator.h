#pragma once

#include "Workspace/SystemNotificationCoordinator.h"
#include "Services/Notifications/NotificationBackend.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;

// The application's desktop banners: pane attention and pull-request outcomes, folded per
// pane, withdrawn when the user attends to the pane, and a click turned back into navigation.
// The workspace reaches it through WorkspaceServices; the shell sets the workspace, the
// settings and the window raiser. GUI thread only.
class DesktopNotificationCoordinator final : public QObject, public SystemNotificationCoordinator {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // The launch arguments; QCoreApplication::arguments() when absent.
        std::optional<QStringList> launchArguments;
        // steady_clock::now when unset.
        Clock clock;
    };

    // A pane's attention events within this span of its last audible banner stay silent.
    static constexpr std::chrono::seconds kChimeWindow{6};

    explicit DesktopNotificationCoordinator(std::unique_ptr<NotificationBackend> backend, Options options = {},
                                            QObject* parent = nullptr);
    ~DesktopNotificationCoordinator() override;

    // Held weakly: while the settings are unset nothing is shown or removed.
    void setAppState(AppState* appState);
    void setAppSettings(AppSettings* appSettings);
    // Brings the main window to the front after a click, with the click's activation token.
    void setMainWindowRaiser(std::function<void(const QByteArray& activationToken)> raise);

    NotificationBackend& backend() const { return *backend_; }
    bool isHandlingNotificationResponse() const { return isHandlingNotificationResponse_; }

    // Asks the service what it offers and, where the service has a permission that was
    // never decided, asks the user.
    QCoro::Task<void> requestAuthorizationIfNeeded();

    void postPaneAttentionIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                   const QString& tabName, const QString& reason,
                                   PaneAttentionEvent::Source source) override;
    void postPRMergedBannerIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                    const QString& tabName, qint64 prNumber, const QString& prTitle) override;
    void postPRClosedBannerIfNeeded(const QUuid& paneID, const QString& paneName, const QUuid& tabID,
                                    const QString& tabName, qint64 prNumber, const QString& prTitle) override;
    void removeDeliveredNotifications(const QUuid& paneID) override;
    void forgetOutstandingAttention(const QUuid& paneID) override;
    void forgetPane(const QUuid& paneID) override;

    // A click on a banner with its user info.
    void handleNotificationResponse(const std::optional<QString>& paneIDText, const std::optional<QString>& tabIDText,
                                    const std::optional<QString>& kind);
    // Focuses the pane (and for a pull-request banner asks for its prompt); the result word.
    QString handleNotificationNavigation(const QString& paneIDText, const QString& tabIDText,
                                         const std::optional<QString>& kind);

    // "pane-", "pr-merged-", "pr-closed-" followed by the pane id.
    static QString attentionIdentifier(const QUuid& paneID);
    static QString prMergedIdentifier(const QUuid& paneID);
    static QString prClosedIdentifier(const QUuid& paneID);
    // "error.domain" (first 128 characters), "error.code" and "result".
    static SpanAttributes errorAttributes(const NotificationError& error, const QString& result);

    // The banner this coordinator believes is shown for a pane.
    struct Outstanding {
        QString reason;
        bool isSpecific = false;
        bool operator==(const Outstanding&) const = default;
    };
    std::optional<Outstanding> outstandingForTesting(const QUuid& paneID) const;
    bool hasLastChimeForTesting(const QUuid& paneID) const { return lastChimeAt_.contains(paneID); }

private:
    struct AttentionDecision {
        QString text;
        bool isSpecific = false;
        bool folded = false;
    };
    struct Attention {
        QString paneName;
        QUuid tabID;
        QString tabName;
        QString reason;
        PaneAttentionEvent::Source source = PaneAttentionEvent::Source::RawBell;
    };
    enum class PullRequestOutcome { Merged, Closed };

    bool bannersAllowed() const;
    bool isUITestRun() const;
    void postPullRequestBanner(PullRequestOutcome outcome, const QUuid& paneID, const QString& paneName,
                               const QUuid& tabID, const QString& tabName, qint64 prNumber, const QString& prTitle);
    AttentionDecision decide(const QUuid& paneID, const Attention& attention,
                             std::chrono::steady_clock::time_point now) const;
    // Delivers a pane's attention banners one at a time, each time the latest that came meanwhile.
    QCoro::Task<void> deliverAttentionInTurn(QUuid paneID, Attention attention);
    QCoro::Task<void> deliverAttention(QUuid paneID, QString paneName, QUuid tabID, QString tabName,
                                       AttentionDecision decision, std::chrono::steady_clock::time_point now,
                                       PaneAttentionEvent::Source source);
    QCoro::Task<void> deliverPullRequest(PullRequestOutcome outcome, QUuid paneID, QString paneName, QUuid tabID,
                                         QString tabName, qint64 prNumber, QString prTitle);
    QCoro::Task<void> withdraw(QStringList identifiers);
    QCoro::Task<bool> mayShowBanners();
    void onClicked(const NotificationUserInfo& userInfo, const QByteArray& activationToken);

    std::unique_ptr<NotificationBackend> backend_;
    std::optional<QStringList> launchArguments_;
    mutable std::optional<bool> isUITestRun_;
    Clock clock_;
    std::function<void(const QByteArray&)> raiseMainWindow_;
    // The token of the click being handled.
    QByteArray clickActivationToken_;

    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    bool isHandlingNotificationResponse_ = false;
    QHash<QUuid, std::chrono::steady_clock::time_point> lastChimeAt_;
    QHash<QUuid, Outstanding> outstanding_;
    // How often each pane's outstanding banner was forgotten; a delivery that sees the count
    // change while it waits leaves no outstanding entry behind.
    QHash<QUuid, quint64> removals_;
    // Panes whose banner is on its way, and the latest event waiting behind it: however slow
    // the service, a pane has one call out and one waiting.
    QSet<QUuid> attentionInFlight_;
    QHash<QUuid, Attention> pendingAttention_;
};

} // namespace zenquil
