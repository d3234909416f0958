/*
 * Relays messages between two transports with one forward() coroutine per direction. Each
 * forward() reads its source in order, classifies the message and either sends it itself or starts
 * a send() in its SendGroup, with limiters bounding slots and bytes. A failed send cancels its
 * group, which ends that direction's loop. DirectionRace records which direction finished first
 * and with what error; run() then drains or cancels the other, waits for it, and disconnects both
 * transports.
 */
#include "ZenquilMCPBridgeCore/MCPTransportBridge/MCPTransportBridge.h"

#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeFrame.h"
#include "ZenquilMCPBridgeCore/MCPTransportBridge/BridgeSendLimiter.h"
#include "ZenquilMCPBridgeCore/MCPError.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace zenquil {

namespace {

bool isCancellation(const std::exception_ptr& error)
{
    // An exception_ptr shows its type only by being thrown again.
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
        // A cancelled sendToken also tells run() to ignore later errors, which keeps firstFailure
        // the first one.
        sendToken.cancel();
        loopToken.cancel();
    }

    static void start(const std::shared_ptr<SendGroup>& group, QCoro::Task<void>&& body)
    {
        // Counted before run(), because a body that has already finished makes run() count down at
        // once.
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
                // Set before the cancel, so that whatever the cancel wakes can already find the
                // error.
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
    bool outboundDecided = false;
    std::exception_ptr outcome;
    ResumeSlot waiter;

    static QCoro::Task<void> run(std::shared_ptr<DirectionRace> race, bool outbound, QCoro::Task<void> direction)
    {
        std::exception_ptr error;
        try {
            co_await std::move(direction);
        } catch (...) {
            error = std::current_exception();
        }
        --race->running;
        // Only the first direction to end sets the outcome; the second just lowers the count and
        // wakes the waiter again.
        if (!race->decided) {
            race->decided = true;
            race->outboundDecided = outbound;
            race->outcome = error;
        }
        race->waiter.resume();
    }
};

} // namespace

MCPTransportBridge::MCPTransportBridge(MCPClientTransport& localTransport, MCPClientTransport& remoteTransport,
                                       std::chrono::milliseconds drainTimeout)
    : local_(localTransport)
    , remote_(remoteTransport)
    , drainTimeout_(drainTimeout)
{
}

QCoro::Task<void> MCPTransportBridge::run(CancelToken token)
{
    co_await local_.connect();
    std::exception_ptr connectError;
    try {
        co_await remote_.connect();
    } catch (...) {
        // Kept for later because a catch block cannot contain co_await, and the local transport
        // must be disconnected before the error goes on.
        connectError = std::current_exception();
    }
    if (connectError) {
        co_await local_.disconnect();
        std::rethrow_exception(connectError);
    }

    // A token of the bridge's own: the caller's cancel reaches it through the link, while ending
    // the directions here leaves the caller's token alone.
    CancelToken directions;
    CancelRegistration link(token, [directions]() mutable { directions.cancel(); });
    // Once the agent's input has ended, what it sent gets this long to be answered.
    QTimer drainLimit;
    drainLimit.setSingleShot(true);
    QObject::connect(&drainLimit, &QTimer::timeout, [directions]() mutable { directions.cancel(); });
    const auto inputEnded = [&drainLimit, this] {
        // QTimer takes an int of milliseconds, so a negative timeout becomes 0 and one too long
        // for an int becomes the largest int.
        drainLimit.start(int(std::clamp<std::chrono::milliseconds::rep>(drainTimeout_.count(), 0, 2147483647)));
    };
    Direction outboundDirection{true, {}, inputEnded};
    Direction inboundDirection;
    // Copies of a token share one state, so this one still reaches the direction after the struct
    // has been moved away.
    CancelToken drainInbound = inboundDirection.drain;

    auto race = std::make_shared<DirectionRace>();
    QCoro::Task<void> outbound =
        DirectionRace::run(race, true, forward(local_, remote_, directions, std::move(outboundDirection)));
    QCoro::Task<void> inbound =
        DirectionRace::run(race, false, forward(remote_, local_, directions, std::move(inboundDirection)));
    // Checked before waiting, since a direction may already have ended while it was being started
    // and a resume with no waiter is not remembered.
    while (!race->decided)
        co_await race->waiter.wait();
    if (race->outboundDecided && !race->outcome)
        drainInbound.cancel(); // its answers are all in by now: let them through, then end
    else
        directions.cancel();
    while (race->running > 0)
        co_await race->waiter.wait();
    drainLimit.stop();

    co_await local_.disconnect();
    co_await remote_.disconnect();
    if (race->outcome)
        std::rethrow_exception(race->outcome);
}

QCoro::Task<void> MCPTransportBridge::forward(MCPClientTransport& source, MCPClientTransport& destination,
                                              CancelToken token, Direction direction)
{
    MCPMessageStream& stream = source.receive();
    // The started sends hold references to these limiters, so both ways out of this method wait
    // for the group to be idle first.
    BridgeSendLimiter requestLimiter(requestSlots);
    BridgeSendLimiter responseLimiter(responseSlots);
    BridgeSendLimiter byteBudget(pendingSendBytes);
    auto group = std::make_shared<SendGroup>();
    CancelRegistration link(token, [group] { group->cancelAll(); });
    // The wait for the next message ends with the loop or with the drain.
    CancelToken waitToken;
    CancelRegistration waitByLoop(group->loopToken, [waitToken]() mutable { waitToken.cancel(); });
    CancelRegistration waitByDrain(direction.drain, [waitToken]() mutable { waitToken.cancel(); });

    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<QByteArray> message;
            bool drained = false;
            try {
                message = co_await stream.next(waitToken);
            } catch (const Cancelled&) {
                // If both were cancelled the loop's end wins, so a failure or an outside cancel is
                // not taken for a normal drain.
                if (group->loopToken.isCancelled() || !direction.drain.isCancelled())
                    throw;
                drained = true;
            }
            if (drained)
                break;
            if (!message) {
                // Called before the final wait for the sends, so that the time limit it starts
                // covers them.
                if (direction.sourceEnded)
                    direction.sourceEnded();
                break;
            }
            group->loopToken.throwIfCancelled();
            if (message->size() > maximumMessageBytes)
                throw MCPTransportError::internal(QStringLiteral("MCP message exceeds the allowed size."));
            // The agent's lines are parsed, since one that is not JSON gets its answer here;
            // the application's answers, often large, are only scanned.
            const BridgeFrame::Kind kind = direction.answersUnreadable ? BridgeFrame::classify(*message)
                                                                       : BridgeFrame::classifyScanned(*message);
            if (kind == BridgeFrame::Kind::Unreadable && direction.answersUnreadable) {
                // Nothing the application could answer: the agent learns at once, and goes on.
                co_await source.send(MCPError::parseError(QStringLiteral("Invalid JSON")).transportErrorBody(),
                                     group->loopToken);
                continue;
            }
            if (kind == BridgeFrame::Kind::Notification || kind == BridgeFrame::Kind::Unreadable) {
                // The loop itself sends a notification and reads nothing meanwhile. With requests
                // A and B, notification N and request C, A and B may overlap, N waits for both,
                // and C is read only after N is sent.
                co_await group->idle();
                if (group->firstFailure)
                    std::rethrow_exception(group->firstFailure);
                co_await destination.send(*message, group->loopToken);
                continue;
            }
            // Taken here rather than in send(), so a full budget stops the reading. A 100-byte
            // message takes 100 units, which send() gives back.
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
        // An error from the loop itself has not cancelled the sends yet; without this, idle()
        // would wait for them to run their course.
        group->cancelAll();
        co_await group->idle();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> MCPTransportBridge::send(QByteArray message, MCPClientTransport& destination,
                                           BridgeSendLimiter& limiter, BridgeSendLimiter& pendingBytes,
                                           CancelToken token)
{
    // Read now, because the message is moved away before its bytes are released.
    const qint64 size = message.size();
    std::exception_ptr error;
    // A cancelled acquire takes no slot, and releasing one anyway would let too many sends run at
    // once.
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
