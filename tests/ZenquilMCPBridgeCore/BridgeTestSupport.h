#pragma once

#include "Support/Async.h"
#include "ZenquilMCPBridgeCore/MCPClientTransport.h"
#include "ZenquilMCPBridgeCore/MCPMessageChannel.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/ResumeSlot.h"
#include "support/TestDeadline.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace zenquil::test {

// Runs what was posted to this thread (cancellations arrive that way), without waiting.
inline void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// Runs the event loop until the condition holds; false when it still does not after the
// given time.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(zenquil::testing::scaledDeadlineMs(milliseconds)))
            return false;
        QCoro::waitFor(sleepFor(std::chrono::milliseconds(5)));
    }
    return true;
}

// Awaits a task on a nested loop, giving up (Cancelled) after a few seconds instead of
// hanging the test program.
template<typename T, typename Make>
T awaitWithin(Make make, int milliseconds = 5000)
{
    CancelToken token;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [token]() mutable { token.cancel(); });
    timer.start(milliseconds);
    return QCoro::waitFor(make(token));
}

// How a started coroutine ended, for tests that drive it step by step.
struct Outcome {
    bool done = false;
    std::exception_ptr error;

    QString errorText() const
    {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const MCPTransportError& e) {
            return e.description();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
};

inline QCoro::Task<void> recordInto(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Starts a task and keeps it; outcome() says how it ended.
class Started {
public:
    explicit Started(QCoro::Task<void> task)
        : outcome_(std::make_shared<Outcome>())
        , task_(recordInto(std::move(task), outcome_))
    {
    }
    const Outcome& outcome() const { return *outcome_; }
    bool done() const { return outcome_->done; }

private:
    std::shared_ptr<Outcome> outcome_;
    QCoro::Task<void> task_;
};

// A transport whose sends complete when the test says so. Received messages are pushed into
// incoming by the test.
class FakeTransport final : public MCPClientTransport {
public:
    struct Send {
        QByteArray message;
        bool finished = false;
        bool cancelled = false;
        std::exception_ptr error;
        ResumeSlot waiter;
    };

    FakeTransport(QString name, QStringList* log)
        : name_(std::move(name))
        , log_(log)
    {
    }

    MCPMessageChannel incoming;
    std::exception_ptr connectError;
    QList<QByteArray> delivered; // sends that completed successfully, in order
    QList<QByteArray> started;   // every send, in the order it began
    QList<QByteArray> cancelled; // sends that ended by cancellation

    QCoro::Task<void> connect() override
    {
        log_->append(name_ + QStringLiteral(".connect"));
        if (connectError)
            std::rethrow_exception(connectError);
        co_return;
    }

    QCoro::Task<void> disconnect() override
    {
        log_->append(name_ + QStringLiteral(".disconnect"));
        incoming.finish();
        co_return;
    }

    QCoro::Task<void> send(QByteArray message, CancelToken token) override
    {
        started.append(message);
        auto send = std::make_shared<Send>();
        send->message = message;
        inFlight_.push_back(send);
        QPointer<QObject> guard(&context_);
        CancelRegistration registration(token, [guard, send] {
            if (guard)
                postTo(guard.data(), [send] {
                    if (!send->finished) {
                        send->finished = send->cancelled = true;
                        send->waiter.resume();
                    }
                });
        });
        if (!send->finished)
            co_await send->waiter.wait();
        std::erase(inFlight_, send);
        if (send->cancelled) {
            cancelled.append(message);
            throw Cancelled();
        }
        if (send->error)
            std::rethrow_exception(send->error);
        delivered.append(message);
    }

    MCPMessageStream& receive() override { return incoming; }

    // The messages whose sends have begun and not ended, oldest first.
    QList<QByteArray> inFlight() const
    {
        QList<QByteArray> list;
        for (const auto& send : inFlight_)
            list.append(send->message);
        return list;
    }

    // Completes the oldest in-flight send of this message (with an error when given).
    void complete(const QByteArray& message, std::exception_ptr error = nullptr)
    {
        for (const auto& send : inFlight_) {
            if (send->message == message && !send->finished) {
                send->finished = true;
                send->error = error;
                auto keep = send;
                keep->waiter.resume();
                return;
            }
        }
        ADD_FAILURE() << "no send in flight for " << message.left(80).constData();
    }

    void completeAll()
    {
        while (!inFlight().isEmpty())
            complete(inFlight().first());
    }

private:
    QString name_;
    QStringList* log_;
    std::deque<std::shared_ptr<Send>> inFlight_;
    QObject context_;
};

} // namespace zenquil::test
