#pragma once

#include "Platform/GitHub/GitHubCLIRunning.h"
#include "Services/Updates/ReleaseFeedFetching.h"
#include "Services/Updates/UpdateDetector.h"
#include "Services/Updates/UpdateDetectorDelegate.h"
#include "Support/CancelToken.h"
#include "Support/Date.h"

#include "Support/NextEmission.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zenquil::testing {

// Runs what the event loop has queued: coroutines awaiting a signal resume on a later turn.
inline void drainPostedEvents()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

// A wall clock that moves only when told.
struct ManualClock {
    Date current = Date{700'000'000.0};
    std::function<Date()> function()
    {
        return [this] { return current; };
    }
    void advance(double seconds) { current = current.addingSeconds(seconds); }
};

// Keeps every state it is sent, with the detector that sent it.
class RecordingDetectorDelegate : public UpdateDetectorDelegate {
public:
    void updateDetectorDidUpdateState(UpdateDetector& detector, const UpdateDetectorState& state) override
    {
        senders.append(&detector);
        states.append(state);
    }
    QList<UpdateDetector*> senders;
    QList<UpdateDetectorState> states;
};

// Signals the end of one pending run.
class PendingGitHubRun : public QObject {
    Q_OBJECT
public:
    GitHubCLIResult result;
    bool done = false;
    void finish(GitHubCLIResult r)
    {
        if (done)
            return;
        done = true;
        result = std::move(r);
        emit finished();
    }
signals:
    void finished();
};

// Records each run of `gh`. Runs answer at once with `immediate` when it is set; otherwise
// they wait until the test finishes them. A cancelled run ends as `gh` would: "cancelled".
class FakeGitHubCLIRunner : public GitHubCLIRunning {
public:
    struct Call {
        QStringList arguments;
        std::optional<QByteArray> standardInput;
        std::chrono::milliseconds timeout{0};
        CancelToken token;
    };

    std::optional<GitHubCLIResult> immediate;
    QList<Call> calls;
    QList<std::shared_ptr<PendingGitHubRun>> pending;

    QCoro::Task<GitHubCLIResult> run(QStringList arguments, std::optional<QByteArray> standardInput,
                                     std::chrono::milliseconds timeout, CancelToken token) override
    {
        calls.append(Call{arguments, standardInput, timeout, token});
        // A copy: co_return moves from what it is given, which would empty `immediate`.
        if (immediate)
            co_return GitHubCLIResult(*immediate);
        auto run = std::make_shared<PendingGitHubRun>();
        pending.append(run);
        std::weak_ptr<PendingGitHubRun> weak = run;
        CancelRegistration registration(token, [weak] {
            if (auto r = weak.lock())
                r->finish(GitHubCLIResult{{}, std::nullopt, GitHubCLIFailure::Cancelled, {}, std::nullopt});
        });
        if (!run->done)
            co_await NextEmission(run.get(), &PendingGitHubRun::finished);
        co_return run->result;
    }

    static GitHubCLIResult success(const QByteArray& output) { return GitHubCLIResult{output, 0, std::nullopt, {}, std::nullopt}; }
    static GitHubCLIResult failed(GitHubCLIFailure failure, std::optional<std::int32_t> exitCode = std::nullopt)
    {
        return GitHubCLIResult{{}, exitCode, failure, {}, std::nullopt};
    }
};

// Serves fixed bodies by address; anything else is "not found".
class FakeFeedFetcher : public ReleaseFeedFetching {
public:
    QHash<QUrl, QByteArray> bodies;
    QList<QUrl> requested;
    QList<qint64> limits;

    QCoro::Task<ReleaseFeedFetchResult> fetch(QUrl url, qint64 maxBytes, CancelToken) override
    {
        requested.append(url);
        limits.append(maxBytes);
        const auto it = bodies.constFind(url);
        if (it == bodies.constEnd())
            co_return ReleaseFeedFetchResult{std::nullopt, QStringLiteral("not found")};
        if (it->size() > maxBytes)
            co_return ReleaseFeedFetchResult{std::nullopt, QStringLiteral("too large")};
        co_return ReleaseFeedFetchResult{*it, QString()};
    }
};

} // namespace zenquil::testing
