/*
 * Turns timers, network replies and plain signals into things a coroutine can await. The two
 * cancellable waits register a hook that only queues a call on the watched object, so the
 * coroutine resumes from a signal and not inside cancel(). Their result is read from the token
 * after waking, not from what caused the wake-up.
 */
#include "Support/Async.h"

#include "Support/NextEmission.h"

#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace zenquil {

namespace {

// Fires once, from a timer or from a cancel on any thread.
class OneShotEvent : public QObject {
    Q_OBJECT
public slots:
    void fire()
    {
        // The timer and a queued cancel can both arrive; the flag lets just the first one emit.
        if (!fired_) {
            fired_ = true;
            emit fired();
        }
    }

public:
    bool hasFired() const { return fired_; }
signals:
    void fired();

private:
    bool fired_ = false;
};

} // namespace

void postTo(QObject* ctx, std::function<void()> fn)
{
    if (!ctx)
        return;
    QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection);
}

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    auto event = std::make_unique<OneShotEvent>();
    QPointer<OneShotEvent> guard(event.get());
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // QTimer takes an int of milliseconds: 30 days (2592000000 ms) is cut to 2147483647, and a
    // negative duration becomes 0.
    const auto ms = std::min<std::chrono::milliseconds::rep>(duration.count(), 2147483647);
    timer.setInterval(int(std::max<std::chrono::milliseconds::rep>(ms, 0)));
    QObject::connect(&timer, &QTimer::timeout, event.get(), &OneShotEvent::fire);
    // Declared after the event, so destroyed before it: the callback is removed, or waited for,
    // while the event still exists.
    CancelRegistration reg(token, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &OneShotEvent::fire, Qt::QueuedConnection);
    });
    timer.start();
    if (!event->hasFired())
        co_await NextEmission(event.get(), &OneShotEvent::fired);
    co_return !token.isCancelled();
}

QCoro::Task<bool> awaitReply(QNetworkReply* reply, CancelToken token)
{
    QPointer<QNetworkReply> guard(reply);
    CancelRegistration reg(token, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    });
    // Its manager may delete it unfinished.
    if (guard && !guard->isFinished())
        co_await emissionOrDeletion(reply, &QNetworkReply::finished);
    co_return !token.isCancelled();
}

QCoro::Task<void> emissionOrDeletion(QObject* sender, QMetaMethod signal)
{
    if (!sender)
        co_return;
    OneShotEvent ended;
    const QMetaObject& relay = *ended.metaObject();
    // The signal is known only at run time, so the slot is looked up by its text, which must match
    // the declaration of fire().
    QObject::connect(sender, signal, &ended, relay.method(relay.indexOfSlot("fire()")));
    QObject::connect(sender, &QObject::destroyed, &ended, &OneShotEvent::fire);
    co_await NextEmission(&ended, &OneShotEvent::fired);
}

void startDetached(QCoro::Task<void>&& task)
{
    // The task is a by-value parameter because that lives in the coroutine frame; a lambda capture
    // would die with the lambda at the end of this statement.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            // Nobody awaits this task: an escaping exception would terminate the process.
        }
    }(std::move(task));
}

} // namespace zenquil

#include "Async.moc"
