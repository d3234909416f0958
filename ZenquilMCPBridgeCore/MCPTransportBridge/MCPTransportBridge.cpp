#include "ZenquilMCPBridgeCore/MCPTransportBridge/MCPTransportBridge.h"

#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeFrame.h"
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeSendLimiter.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <memory>

namespace zenquil {

namespace {

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The sends of one direction. The first failure cancels the loop and the other sends, so
// the direction ends at once instead of at its next notification.
struct SendGroup {
    CancelToken loopToken;
    CancelToken sendToken;
    std::exception_ptr firstFailure;
    int running = 0;
    ResumeSlot idleWaiter;

    void cancelAll()
    {
        sendToken.cancel();
        loopToken.cancel();
    }

    static void start(const std::shared_ptr<SendGroup>& group, QCoro::Task<void>&& body)
    {
        ++group->running;
        run(group, std::move(body));
    }

    static QCoro::Task<void> run(std::shared_ptr<SendGroup> group, QCoro::Task<void> body)
    {
        try {
            co_await std::move(body);
        } catch (...) {
            // Sends cancelled by the group's own end are not failures.
            if (!group->sendToken.isCancelled()) {
                group->firstFailure = std::current_exception();
                group->cancelAll();
            }
        }
        if (--group->running == 0)
            group->idleWaiter.resume();
    }

    // Until every started send has finished.
    QCoro::Task<void> idle()
    {
        while (running > 0)
            co_await idleWaiter.wait();
    }
};

struct DirectionRace {
    int running = 2;
    bool decided = false;
    std::exception_ptr outcome;
    ResumeSlot waiter;

    static QCoro::Task<void> run(std::shared_ptr<DirectionRace> race, QCoro::Task<void> direction)
    {
        std::exception_ptr error;
        try {
            co_await std::move(direction);
        } catch (...) {
            error = std::current_exception();
        }
        --race->running;
        if (!race->decided) {
            race->decided = true;
            race->outcome = error;
        }
        race->waiter.resume();
    }
};

} // namespace

MCPTransportBridge::MCPTransportBridge(MCPClientTransport& localTransport, MCPClientTransport& remoteTransport)
    : local_(localTransport)
    , remote_(remoteTransport)
{
}

QCoro::Task<void> MCPTransportBridge::run(CancelToken token)
{
    co_await local_.connect();
    std::exception_ptr connectError;
    try {
        co_await remote_.connect();
    } catch (...) {
        connectError = std::current_exception();
    }
    if (connectError) {
        co_await local_.disconnect();
        std::rethrow_exception(connectError);
    }

    CancelToken directions;
    CancelRegistration link(token, [directions]() mutable { directions.cancel(); });
    auto race = std::make_shared<DirectionRace>();
    QCoro::Task<void> outbound = DirectionRace::run(race, forward(local_, remote_, directions));
    QCoro::Task<void> inbound = DirectionRace::run(race, forward(remote_, local_, directions));
    while (!race->decided)
        co_await race->waiter.wait();
    directions.cancel();
    while (race->running > 0)
        co_await race->waiter.wait();

    co_await local_.disconnect();
    co_await remote_.disconnect();
    if (race->outcome)
        std::rethrow_exception(race->outcome);
}

QCoro::Task<void> MCPTransportBridge::forward(MCPClientTransport& source, MCPClientTransport& destination,
                                              CancelToken token)
{
    MCPMessageStream& stream = source.receive();
    BridgeSendLimiter requestLimiter(requestSlots);
    BridgeSendLimiter responseLimiter(responseSlots);
    BridgeSendLimiter byteBudget(pendingSendBytes);
    auto group = std::make_shared<SendGroup>();
    CancelRegistration link(token, [group] { group->cancelAll(); });

    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<QByteArray> message = co_await stream.next(group->loopToken);
            if (!message)
                break;
            group->loopToken.throwIfCancelled();
            if (message->size() > maximumMessageBytes)
                throw MCPTransportError::internal(QStringLiteral("MCP message exceeds the allowed size."));
            const BridgeFrame::Kind kind = BridgeFrame::classify(*message);
            if (kind == BridgeFrame::Kind::Notification) {
                co_await group->idle();
                if (group->firstFailure)
                    std::rethrow_exception(group->firstFailure);
                co_await destination.send(*message, group->loopToken);
                continue;
            }
            co_await byteBudget.acquire(message->size(), group->loopToken);
            BridgeSendLimiter& limiter = kind == BridgeFrame::Kind::Request ? requestLimiter : responseLimiter;
            SendGroup::start(group, send(std::move(*message), destination, limiter, byteBudget, group->sendToken));
        }
        co_await group->idle();
        if (group->firstFailure)
            std::rethrow_exception(group->firstFailure);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed send ends the loop by cancelling it: report the send's error instead.
        if (group->firstFailure && isCancellation(failure))
            failure = group->firstFailure;
        group->cancelAll();
        co_await group->idle();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> MCPTransportBridge::send(QByteArray message, MCPClientTransport& destination,
                                           BridgeSendLimiter& limiter, BridgeSendLimiter& pendingBytes,
                                           CancelToken token)
{
    const qint64 size = message.size();
    std::exception_ptr error;
    bool holdsSlot = false;
    try {
        co_await limiter.acquire(1, token);
        holdsSlot = true;
        token.throwIfCancelled();
        co_await destination.send(std::move(message), token);
    } catch (...) {
        error = std::current_exception();
    }
    if (holdsSlot)
        limiter.release(1);
    // Also when the slot never came, so that the budget stays whole.
    pendingBytes.release(size);
    if (error)
        std::rethrow_exception(error);
}

} // namespace zenquil
