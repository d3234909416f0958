#pragma once

#include "Support/CancelToken.h"

#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace zenquil {

// A pane's share of the app's time for what its OpenCode server sends: a bucket of work units
// (each about a nanosecond of the app's CPU, by the costs below) that fills at a steady rate
// up to a burst. The event stream and the requests charge what they did once it is done;
// while the bucket is overdrawn the stream reads nothing more and no request starts, so a
// server that writes as fast as the app reads gets its share and no more, and one that sends
// what OpenCode sends never waits. GUI thread.
class OpenCodeWorkBudget final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A pane's share: one and a half percent of a core, and a tenth of a second of it at once.
    // Eight panes flooding hold the app well under a quarter of a core, and what OpenCode
    // itself sends (some hundred KiB a second while it writes an answer) never comes near it.
    static constexpr qint64 kUnitsPerSecond = 15'000'000;
    static constexpr qint64 kBurstUnits = 100'000'000;

    // What the work costs, measured on the app's build, in units of about a nanosecond on an
    // idle machine (one loaded far past its cores takes up to twice that, which the share
    // leaves room for): a decoding job (the pool's wake-up and the GUI thread's), bytes read
    // from the connection and split
    // into lines and frames; a frame decoded, the bytes of its data parsed and the values built
    // when within its cap (counting a refused one's values is in its bytes); an event handed
    // to the pane (what folded into a later one never is); a request sent and answered, and
    // its answer's bytes.
    static constexpr qint64 kPerJob = 60'000;
    static constexpr qint64 kPerByteRead = 14;
    static constexpr qint64 kPerFrame = 2'000;
    static constexpr qint64 kPerByteParsed = 8;
    static constexpr qint64 kPerValueBuilt = 200;
    static constexpr qint64 kPerEventTaken = 5'000;
    static constexpr qint64 kPerRequest = 150'000;

    static qint64 jobWork(qint64 bytes) { return kPerJob + bytes * kPerByteRead; }
    static qint64 frameWork(qint64 dataBytes, qint64 valuesBuilt)
    {
        return kPerFrame + (valuesBuilt > 0 ? dataBytes * kPerByteParsed : 0) + valuesBuilt * kPerValueBuilt;
    }
    // A request starts on a bucket not overdrawn, so what one leaves owing is its own work,
    // bounded by its answer's cap: a session list at 8 MiB owes some 185 million units, about
    // 12 s of the share, and every request and event after it waits that out, the read after
    // a cut stream too. That wait is the work the pane already took; letting a read past it
    // would let a server with large answers take more than the share.
    static qint64 requestWork(qint64 answerBytes) { return abandonedRequestWork(answerBytes) + answerBytes * kPerByteParsed; }
    // A request that ended with no answer to parse, having read this much of its body (up to
    // its cap and one read more, when the body outgrew it unannounced).
    static qint64 abandonedRequestWork(qint64 bytesRead) { return kPerRequest + bytesRead * kPerByteRead; }

    // unitsPerSecond zero: no limit, only counted. clock empty: the steady clock.
    explicit OpenCodeWorkBudget(qint64 unitsPerSecond = kUnitsPerSecond, qint64 burst = kBurstUnits, Clock clock = {});

    void charge(qint64 units);
    // The bucket is below zero now; it then tells available() once it is not.
    bool overdrawn();
    double balance();
    // The rate it fills at; zero: no limit.
    qint64 unitsPerSecond() const { return unitsPerSecond_; }
    // Waits until the bucket is not overdrawn; throws Cancelled when the token fired first.
    QCoro::Task<void> untilAvailable(CancelToken token);

    // An injected clock moved: the bucket fills by it and tells available() if it may.
    void clockMoved();

    // What was charged, how often the bucket went below zero, and how often its timer looked
    // at it. For tests and benches.
    qint64 charged() const { return charged_; }
    qint64 overdrafts() const { return overdrafts_; }
    qint64 looks() const { return looks_; }

signals:
    // The bucket is not overdrawn any more (or a waiter's token fired): whoever waits looks again.
    void available();

private:
    void refill();
    void look();

    qint64 unitsPerSecond_;
    qint64 burst_;
    Clock clock_;
    double balance_;
    std::chrono::steady_clock::time_point filled_;
    QTimer timer_;
    bool wasOverdrawn_ = false;
    qint64 charged_ = 0;
    qint64 overdrafts_ = 0;
    qint64 looks_ = 0;
};

} // namespace zenquil
