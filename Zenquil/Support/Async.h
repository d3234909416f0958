#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace zenquil {

// Runs fn on ctx's thread on a later turn of its event loop; dropped if ctx is gone by then.
void postTo(QObject* ctx, std::function<void()> fn);

// Sleeps on the current thread's event loop. Returns false when the token cancelled it first.
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken token = {});

// Awaits a reply's end, or its deletion before it ended (the caller's pointer to it is then
// null); a cancel aborts the reply. Returns false when cancelled.
QCoro::Task<bool> awaitReply(QNetworkReply* reply, CancelToken token = {});

// Awaits the sender's next emission of `signal`, or its deletion before that: a wake-up
// queued on the sender itself would go with it and leave the waiter suspended for ever. Done
// at once for a null sender (pass a QPointer's); the caller tells the two ends apart by its
// own QPointer.
QCoro::Task<void> emissionOrDeletion(QObject* sender, QMetaMethod signal);
template <class Sender, class Signal>
QCoro::Task<void> emissionOrDeletion(Sender* sender, Signal signal)
{
    return emissionOrDeletion(static_cast<QObject*>(sender), QMetaMethod::fromSignal(signal));
}

// Starts a coroutine nobody awaits. Exceptions (Cancelled included) are caught and dropped,
// since a discarded QCoro task would otherwise end the process.
void startDetached(QCoro::Task<void>&& task);

} // namespace zenquil
