#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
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

// Starts a coroutine nobody awaits. Exceptions (Cancelled included) are caught and dropped,
// since a discarded QCoro task would otherwise end the process.
void startDetached(QCoro::Task<void>&& task);

} // namespace zenquil
