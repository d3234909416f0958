#pragma once

#include "AgentControl/Server/AgentControlLimits.h"
#include "AgentControl/Service/AgentControlServerState.h"
#include "AgentControl/Tokens/AgentControlCredential.h"
#include "Workspace/AgentControlCredentialRevoker.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zenquil {

class AgentControlHTTPApplicationControl;
class AgentControlRouter;
class AgentControlTokenStore;
class AppSettings;
class AppState;
class TracingService;

// The one object through which the application drives Agent Control: starts and stops the
// loopback server, issues each pane's bearer credential and withdraws it, and changes every
// credential's scope. Every state change is recorded as a span. GUI thread.
//
//   stopped --start()--> starting --bound--> ready
//                                 --failed-> failed
//   starting, ready, failed --stop()--> stopped
// A stop asked for while starting waits for the bind, closes the listener and ends stopped.
class AgentControlService final : public QObject, public AgentControlCredentialRevoker {
    Q_OBJECT
public:
    using RouterFactory = std::function<std::shared_ptr<AgentControlRouter>(AppState&, AppSettings&)>;

    AgentControlService(std::shared_ptr<AgentControlTokenStore> tokenStore, AgentControlLimits limits,
                        std::shared_ptr<AgentControlHTTPApplicationControl> application, TracingService& tracing,
                        QObject* parent = nullptr);
    ~AgentControlService() override;

    // How configure builds the router over the workspace; without one, sessions get none.
    void setRouterFactory(RouterFactory factory);

    // Builds the router and hands it to the HTTP application; before or after start().
    QCoro::Task<void> configure(AppState& appState, AppSettings& appSettings);
    // Binds the listener when stopped; never throws: a failure ends in the failed state.
    QCoro::Task<void> start();
    // Closes the listener and forgets every credential.
    QCoro::Task<void> stop();

    // A new credential for the source's pane, replacing its earlier one (whose sessions are
    // closed shortly after). Throws AgentControlServiceError unless ready, and
    // AgentControlAuthorizationFailure TooManyRequests at the credential limit.
    AgentControlCredential registerCredential(const AgentControlSource& source);
    // Withdraws the pane's credential at once and closes its sessions shortly after. With
    // name, tab id and tab name all given, records the revocation.
    void revoke(const QUuid& paneID, const std::optional<QString>& paneName, const std::optional<QUuid>& tabID,
                const std::optional<QString>& tabName) override;
    // Every registered credential takes the scope with its next request.
    void updateScope(AgentControlScope scope);

    const AgentControlServerState& state() const { return state_; }
    // The endpoint handed to agents, exactly while ready.
    std::optional<QUrl> endpoint() const;
    std::shared_ptr<AgentControlRouter> resourceRouter() const { return router_; }

signals:
    void stateChanged();
    // The end of a start() or stop() that others may be waiting for.
    void transitionFinished();

private:
    void setState(AgentControlServerState state);
    QCoro::Task<void> finishStop();

    std::shared_ptr<AgentControlTokenStore> tokenStore_;
    AgentControlLimits limits_;
    std::shared_ptr<AgentControlHTTPApplicationControl> application_;
    TracingService& tracing_;
    RouterFactory routerFactory_;
    std::shared_ptr<AgentControlRouter> router_;
    AgentControlServerState state_;
    bool stopRequested_ = false;
    bool stopping_ = false;
};

} // namespace zenquil
