#pragma once

#include "Services/StatusMonitor/OpenCode/OpenCodeServerClient.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSessionClaims.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Platform/Process/TcpPortHolder.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Support/CancelToken.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zenquil {

// The intervals of an OpenCode provider and its look at the port; tests scale them down.
struct OpenCodeStatusProviderOptions {
    std::chrono::milliseconds startupRetryInterval{500};
    std::chrono::milliseconds startupTimeout{15000};
    // After the window, while the pane's own OpenCode lives and nobody else holds its port: how
    // much longer its server may take to answer before it counts as not started.
    std::chrono::milliseconds startupGrace{60000};
    std::chrono::milliseconds pollInterval{15000};
    qint64 timeWindowMs = 60000;
    // After the start-up window: how often an unbound pane looks for its session again.
    std::chrono::milliseconds latePollInterval{5000};
    // Reconnection pauses grow by this step up to the cap.
    std::chrono::milliseconds reconnectStep{500};
    std::chrono::milliseconds reconnectCap{60000};
    // Who holds the pane's port; empty: /proc, off the GUI thread, with the pane's own
    // listener told by the pane's process tree.
    std::function<QCoro::Task<TcpPortHolder::Finding>(int port)> portHolder;
    // The clock of the start-up window; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The provider of an OpenCode pane: binds to the pane's session on its local server, then
// follows it through the event stream and a poll, laying model, cost, tokens, title and
// version over a tool-agnostic baseline and reporting activity, stops and permission
// requests. GUI thread only.
class OpenCodeStatusProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    enum class Lifecycle { Unknown, Working, Idle };
    static QString lifecycleRawValue(Lifecycle lifecycle);

    using Options = OpenCodeStatusProviderOptions;

    // baseline: null makes the tool-agnostic provider for "opencode"; claims: null uses the
    // process-wide registry.
    OpenCodeStatusProvider(StatusProviderContext context, std::shared_ptr<OpenCodeServerClient> client,
                           std::unique_ptr<StatusLineDataProvider> baseline = nullptr, Options options = {},
                           OpenCodeSessionClaims* claims = nullptr);
    ~OpenCodeStatusProvider() override;

    // The session went from working to idle; failed when OpenCode reported an error in that turn.
    std::function<void(bool failed)> onOpencodeStopped;
    std::function<void(bool working)> onActivityChanged;
    std::function<void(const QString& sessionID)> onSessionBound;
    std::function<void()> onPermissionReplied;
    std::function<void()> onPortRaceLost;

    void start() override;
    void stop() override;

    const std::optional<QString>& boundSessionID() const { return boundSessionID_; }
    const std::optional<QString>& detectedVersion() const { return detectedVersion_; }
    Lifecycle lifecycle() const { return lifecycle_; }
    const QString& appDirectory() const { return appDirectory_; }

    // "opencode 1.4.2" -> "1.4.2"; nothing when no version is left.
    static std::optional<QString> normalizeVersion(const std::optional<QString>& raw);

    // A session read is under way.
    bool isRefreshing() const { return refreshing_; }

signals:
    // The session reads under way have all ended.
    void refreshesEnded();

private:
    enum class Selection { Found, None };

    void trace(const QString& name, const SpanAttributes& attributes = {}) const;
    QMap<QString, QString> violationContext() const;
    static QCoro::Task<void> bindSession(QPointer<OpenCodeStatusProvider> self, CancelToken token);
    static QCoro::Task<void> lookLater(QPointer<OpenCodeStatusProvider> self, int attempt, CancelToken token);
    // late: past the start-up window, when the creation time only has to follow the start.
    QCoro::Task<std::optional<OpenCodeSession>> selectSession(CancelToken token, bool late);
    static QCoro::Task<void> bindTo(QPointer<OpenCodeStatusProvider> self, OpenCodeSession session, int attempt,
                                    bool late, CancelToken token);
    static QCoro::Task<void> consumeEvents(QPointer<OpenCodeStatusProvider> self, CancelToken token);
    // One read at a time: a call while one runs waits for it and for one more read after it.
    static QCoro::Task<void> refreshSession(QPointer<OpenCodeStatusProvider> self, CancelToken token);
    // A read now, or one more after the one under way; never more than that one pending.
    void requestRefresh();
    static QCoro::Task<void> readSession(QPointer<OpenCodeStatusProvider> self, CancelToken token);
    void handleEvent(const OpenCodeEvent& event);
    void startPollTimer();
    void mergeHarnessData(const OpenCodeSession& session);
    void updateLifecycleFromSession(const OpenCodeSession& session);
    void transitionLifecycle(Lifecycle next);
    void emitMerged();
    QString prefix(const std::optional<QString>& id) const;
    std::chrono::steady_clock::time_point now() const { return options_.clock(); }
    bool processStarted() const { return !context_.paneProcessStarted || context_.paneProcessStarted(); }

    StatusProviderContext context_;
    std::shared_ptr<OpenCodeServerClient> client_;
    std::unique_ptr<StatusLineDataProvider> baseline_;
    Options options_;
    OpenCodeSessionClaims* claims_;
    QString appDirectory_;
    // When the pane's process started, as far as the provider saw it start.
    Date processStartTime_;
    CancelToken stopToken_;
    bool stopped_ = false;
    QTimer* pollTimer_ = nullptr;
    std::optional<StatusLineData> latestHarnessData_;
    std::optional<StatusLineData> latestBaselineData_;
    std::optional<QString> boundSessionID_;
    std::optional<QString> detectedVersion_;
    Lifecycle lifecycle_ = Lifecycle::Unknown;
    // The turn under way has reported an error.
    bool turnFailed_ = false;
    bool refreshing_ = false;
    // An update came while a read was under way: its answer may predate the update.
    bool refreshAgain_ = false;
};

} // namespace zenquil
