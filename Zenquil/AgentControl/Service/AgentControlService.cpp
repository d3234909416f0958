/*
 * Runs the control server's life as a small state machine and ties each pane's credential to it.
 * start() goes from Stopped through Starting to Ready or Failed, and finishStop() leads back to
 * Stopped and clears the token store. A stop that arrives during the bind only leaves a flag,
 * which start() acts on once the bind returns, and transitionFinished wakes the callers waiting
 * for that. Credentials are issued only while Ready; replacing or revoking one closes its sessions
 * in a detached task.
 */
#include "AgentControl/Service/AgentControlService.h"

#include "AgentControl/Service/AgentControlHTTPApplicationControl.h"
#include "AgentControl/Service/AgentControlRouter.h"
#include "AgentControl/Service/AgentControlServiceError.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/NextEmission.h"
#include "Support/Uuid.h"
#include "ZenquilMCPBridgeCore/MCPBridgeEnvironment.h"

#include <QPointer>

namespace zenquil {

namespace {

SpanAttributes paneAttributes(const AgentControlSource& source)
{
    return {{QStringLiteral("pane.id"), Uuid::format(source.paneID)},
            {QStringLiteral("pane.name"), source.paneName},
            {QStringLiteral("tab.id"), Uuid::format(source.tabID)},
            {QStringLiteral("tab.name"), source.tabName}};
}

// Takes everything by value so that the coroutine's frame owns it: the detached task can outlive
// both the service and the references its caller was given.
QCoro::Task<void> disconnectLater(std::shared_ptr<AgentControlHTTPApplicationControl> application, QUuid paneID,
                                  std::optional<AgentControlTokenHash> tokenHash)
{
    co_await application->disconnectSessions(paneID, tokenHash);
}

} // namespace

AgentControlService::AgentControlService(std::shared_ptr<AgentControlTokenStore> tokenStore,
                                         AgentControlLimits limits,
                                         std::shared_ptr<AgentControlHTTPApplicationControl> application,
                                         TracingService& tracing, QObject* parent)
    : QObject(parent)
    , tokenStore_(std::move(tokenStore))
    , limits_(limits)
    , application_(std::move(application))
    , tracing_(tracing)
{
}

AgentControlService::~AgentControlService() = default;

void AgentControlService::setRouterFactory(RouterFactory factory)
{
    routerFactory_ = std::move(factory);
}

QCoro::Task<void> AgentControlService::configure(AppState& appState, AppSettings& appSettings)
{
    // Without a factory the router becomes null, and the application is handed that null in place
    // of any earlier router.
    router_ = routerFactory_ ? routerFactory_(appState, appSettings) : nullptr;
    application_->setResourceRouter(router_);
    co_return;
}

std::optional<QUrl> AgentControlService::endpoint() const
{
    if (state_.kind != AgentControlServerState::Kind::Ready)
        return std::nullopt;
    return state_.endpoint;
}

void AgentControlService::setState(AgentControlServerState state)
{
    // The endpoint and failure text are compared too, so Ready on another port still emits, while
    // setting an equal state stays silent.
    if (state_ == state)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

QCoro::Task<void> AgentControlService::start()
{
    // Failed does not pass either: stop() has to bring the service back to Stopped before it can
    // be started again.
    if (state_.kind != AgentControlServerState::Kind::Stopped || stopping_)
        co_return;
    // The service may be deleted while the bind is awaited. The guarded pointer tells, and the
    // local reference keeps the application usable for closing the listener.
    QPointer<AgentControlService> self(this);
    const std::shared_ptr<AgentControlHTTPApplicationControl> application = application_;
    setState(AgentControlServerState::starting());
    tracing_.record(QStringLiteral("agent_control.server.starting"));

    std::optional<int> port;
    QString failure;
    try {
        port = co_await application->start();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The control listener could not be started.");
    }
    if (!self) {
        // The service went while binding: nobody would ever close this listener.
        if (port)
            co_await application->stop();
        co_return;
    }
    // A stop came during the bind. Ready and Failed are both skipped, whatever the bind's outcome,
    // so observers see Starting followed by Stopped.
    if (stopRequested_) {
        stopRequested_ = false;
        co_await finishStop();
        if (self)
            emit transitionFinished();
        co_return;
    }
    // A listener always reports a port in range; one that does not has no usable endpoint.
    const std::optional<QUrl> endpoint = port ? MCPBridgeEnvironment::makeLoopbackEndpoint(*port) : std::nullopt;
    // If the bind threw, failure already holds its reason and is left alone.
    if (port && !endpoint)
        failure = QStringLiteral("The control listener did not report a port.");
    if (endpoint) {
        const QUrl url = *endpoint;
        setState(AgentControlServerState::ready(url));
        tracing_.record(QStringLiteral("agent_control.server.started"),
                        {{QStringLiteral("endpoint"), url.toString()}, {QStringLiteral("result"), QStringLiteral("ready")}});
    } else {
        setState(AgentControlServerState::failed(failure));
        tracing_.record(QStringLiteral("agent_control.server.start_failed"),
                        {{QStringLiteral("result"), QStringLiteral("failed")}, {QStringLiteral("error"), failure}});
    }
    emit transitionFinished();
}

// Failed takes the full path as well, which is what makes a new start() possible.
QCoro::Task<void> AgentControlService::stop()
{
    if (state_.kind == AgentControlServerState::Kind::Stopped && !stopping_)
        co_return;
    if (state_.kind == AgentControlServerState::Kind::Starting || stopping_) {
        // Recorded; the start (or the stop under way) ends stopped and says so.
        if (state_.kind == AgentControlServerState::Kind::Starting)
            stopRequested_ = true;
        // Any number of callers can wait on this one signal, while the application is stopped by a
        // single finishStop().
        co_await NextEmission(this, &AgentControlService::transitionFinished);
        co_return;
    }
    QPointer<AgentControlService> self(this);
    co_await finishStop();
    if (self)
        emit transitionFinished();
}

// Shared by stop() and by a start() that was told to stop. It does not emit transitionFinished;
// the caller does so afterwards, if the service still exists.
QCoro::Task<void> AgentControlService::finishStop()
{
    QPointer<AgentControlService> self(this);
    const std::shared_ptr<AgentControlHTTPApplicationControl> application = application_;
    // Stays set across the await, during which the state still shows its old value; further stop()
    // calls see it and wait instead of stopping again.
    stopping_ = true;
    co_await application->stop();
    if (!self)
        co_return;
    // Cleared before the state changes, so a slot on stateChanged can call start() straight away.
    stopping_ = false;
    // Credentials do not survive a stop: after a restart each pane has to be registered again.
    tokenStore_->clear();
    setState(AgentControlServerState::stopped());
    tracing_.record(QStringLiteral("agent_control.server.stopped"), {{QStringLiteral("result"), QStringLiteral("stopped")}});
}

AgentControlCredential AgentControlService::registerCredential(const AgentControlSource& source)
{
    if (state_.kind != AgentControlServerState::Kind::Ready)
        throw AgentControlServiceError::unavailable();
    const QUrl url = state_.endpoint;
    // Read before registering, which replaces the pane's token and with it the hash needed to find
    // the old sessions.
    const std::optional<AgentControlTokenHash> earlier = tokenStore_->tokenHash(source.paneID);
    const AgentControlCredential issued = tokenStore_->registerCredential(source, limits_);
    // The hash limits the closing to the old token. The task runs detached, and by the time it
    // reaches the listener the pane may already have a session under the new token, which must
    // stay open.
    if (earlier)
        startDetached(disconnectLater(application_, source.paneID, earlier));
    SpanAttributes attributes = paneAttributes(source);
    attributes.insert(QStringLiteral("scope"), agentControlScopeRawValue(source.scope));
    attributes.insert(QStringLiteral("result"), QStringLiteral("registered"));
    tracing_.record(QStringLiteral("agent_control.credential.registered"), attributes);
    return AgentControlCredential{url, issued.bearerToken, source};
}

void AgentControlService::revoke(const QUuid& paneID, const std::optional<QString>& paneName,
                                 const std::optional<QUuid>& tabID, const std::optional<QString>& tabName)
{
    // The token goes first, so it cannot open another session while the closing is still on its
    // way. No hash is passed, so all of the pane's sessions close.
    tokenStore_->revoke(paneID);
    startDetached(disconnectLater(application_, paneID, std::nullopt));
    // Recorded only when the pane's name and both tab details are given; the revocation itself
    // does not depend on them.
    if (paneName && tabID && tabName) {
        tracing_.record(QStringLiteral("agent_control.credential.revoked"),
                        {{QStringLiteral("pane.id"), Uuid::format(paneID)},
                         {QStringLiteral("pane.name"), *paneName},
                         {QStringLiteral("tab.id"), Uuid::format(*tabID)},
                         {QStringLiteral("tab.name"), *tabName},
                         {QStringLiteral("result"), QStringLiteral("revoked")}});
    }
}

void AgentControlService::updateScope(AgentControlScope scope)
{
    // Changes the store only: no session is closed and no token is replaced here.
    tokenStore_->updateScope(scope);
    tracing_.record(QStringLiteral("agent_control.scope.updated"),
                    {{QStringLiteral("scope"), agentControlScopeRawValue(scope)}});
}

} // namespace zenquil
