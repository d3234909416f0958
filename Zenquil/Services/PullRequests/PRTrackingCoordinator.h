#pragma once

#include "Models/PullRequest.h"
#include "Platform/Git/RepoIdentity.h"
#include "Platform/GitHub/GitHubCLIResult.h"
#include "Platform/GitHub/GitHubCLIRunning.h"
#include "Platform/Settings/PRPollingSettings.h"
#include "Platform/Tracing/Span.h"
#include "Platform/Tracing/SpanHandle.h"
#include "Services/PullRequests/CycleTimer.h"
#include "Support/CancelToken.h"
#include "Workspace/PullRequestTracker.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zenquil {

class ApplicationActiveStateObserver;
class InvariantReporter;
class TracingService;

// Keeps the pull request of every subscribed pane's current branch up to date: a one-shot
// timer starts poll cycles; each cycle reads the branches with git and asks GitHub about all of
// them in one batched GraphQL query through `gh`, then hands each subscriber what was found.
// Replies of an older cycle are recognised by the cycle token and dropped. Only repositories on
// github.com are asked about. Settings are read from their files at every use. GUI thread.
class PRTrackingCoordinator final : public QObject, public PullRequestTracker {
    Q_OBJECT
public:
    using BranchInfo = PullRequestTracker::BranchInfo;

    struct SubscriberRecord {
        QString workingDirectory;
        std::optional<QString> owner;
        std::optional<QString> repo;
        std::optional<QString> branchName;
        QString paneName;
        QUuid tabID;
        QString tabName;
        std::optional<PullRequest> lastData;
        PRDataHandler callback;
        bool isActive = true;
        // Tells this subscription's remote probe from that of an earlier one of the same pane.
        std::uint64_t serial = 0;
    };

    // One finished run of the batched query.
    struct QueryResult {
        QByteArray outData;
        std::int32_t exitStatus = -1;
        QString result;
        std::optional<GitHubCLIFailure> failure;
        std::optional<ChildProcessInputWriteFailure> inputFailure;
        int count = 0;
        SpanTime startTime;
        SpanTime endTime;
    };

    struct Options {
        // Null: GitHubCLIRunning::shared() at each run (none installed counts as a missing `gh`).
        std::shared_ptr<GitHubCLIRunning> runner;
        // Null: the shared ones.
        TracingService* tracing = nullptr;
        InvariantReporter* invariants = nullptr;
        // Empty: git through GitRepositoryProbes.
        std::function<QCoro::Task<std::optional<QString>>(QString)> fetchBranch;
        std::function<QCoro::Task<std::optional<RepoIdentity>>(QString)> fetchRepoIdentity;
        // Empty: a timer on the GUI thread's event loop.
        CycleTimer::Factory makeTimer;
        // Empty: the system clock.
        std::function<SpanTime()> now;
        // Pause and resume follow the application's active state.
        bool followApplicationState = true;
    };

    static constexpr double kInitialInterval = 30;
    static constexpr double kMaximumInterval = 600;

    PRTrackingCoordinator();
    explicit PRTrackingCoordinator(Options options);
    ~PRTrackingCoordinator() override;

    // --- PullRequestTracker
    void subscribe(const Subscription& subscription, PRDataHandler onPRData) override;
    void unsubscribe(const QUuid& paneID) override;
    QCoro::Task<std::optional<QString>> fetchBranch(QString workingDirectory) override;
    QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(
        QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent) override;

    // The restore-time check: one batched query for the given branches through the given runner
    // (null: the shared one), the found pull requests in the order of the list. Reads no
    // tracking switch, stores and delivers nothing; any failure gives an empty list.
    static QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(
        QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent, std::shared_ptr<GitHubCLIRunning> runner,
        TracingService& tracing);

    // Reactions to the application resigning and regaining active state.
    void pause();
    void resume();
    // The rate-limit back-off, from the remaining points of GitHub's budget.
    void adjustInterval(qint64 remainingPoints);

    // The document for the current subscribers with a known repository and branch.
    QString buildBatchQuery() const;

    const QMap<QUuid, SubscriberRecord>& subscribers() const { return subscribers_; }
    double effectiveInterval() const { return effectiveInterval_; }
    bool isPaused() const { return isPaused_; }
    bool isBackgrounded() const { return isBackgrounded_; }
    bool hasCycleTimer() const { return cycleTimer_ != nullptr; }
    bool hasActiveBatchTask() const { return activeBatchTask_.has_value(); }
    std::uint64_t cycleToken() const { return cycleToken_; }

    // --- the query format
    static QString alias(const QUuid& paneID);
    // Backslash before `\` and `"`, control characters below U+0020 as \uXXXX.
    static QString graphQLString(const QString& text);
    // One aliased repository block; nothing when a part is missing or the branch is empty or "HEAD".
    static std::optional<QString> batchBlock(const QUuid& paneID, const QString& owner, const QString& repo,
                                             const QString& branch);
    // "query BatchedPRStatus { " + blocks separated by spaces + " }", or empty without blocks.
    static QString batchDocument(const QStringList& blocks);
    // {"query": document}, compact.
    static std::optional<QByteArray> requestBody(const QString& document);
    static QString buildStaticBatchQuery(const QList<BranchInfo>& branches);
    // Header and body of `gh --include` output.
    static std::pair<QString, QString> splitHeaderAndBody(const QString& output);
    static QString splitStaticHeaderAndBody(const QString& output);
    static std::optional<qint64> parseRateLimitHeader(const QString& header);
    static std::optional<PullRequest> parsePRFromGraphQLNode(const QJsonObject& node);
    // The pull request of one alias in a reply's "data" object.
    static std::optional<PullRequest> pullRequestForAlias(const QJsonObject& data, const QUuid& paneID);
    // The "data" object of a reply body; nothing when the body is not an object holding one.
    static std::optional<QJsonObject> replyData(const QString& body);
    static QList<std::pair<QUuid, PullRequest>> parseStaticBatchResponse(const QString& body,
                                                                         const QList<BranchInfo>& branches);
    // Valid UTF-8 output, decoded; nothing otherwise.
    static std::optional<QString> decodeOutput(const QByteArray& bytes);
    // The request's arguments after `gh`.
    static QStringList queryArguments();

    // "pr-tracking-settings.json": only a file holding false turns tracking off.
    static bool isTrackingEnabled();
    // "pr-polling-settings.json" with its floors, or the defaults without a usable file.
    static PRPollingSettings pollingSettings();

    // The missing-`gh` report is made once per process; tests start over.
    static void resetMissingExecutableReportForTesting();

signals:
    void stateChanged();

private:
    void runCycle();
    void scheduleCycleTimer();
    void timerFired();
    void cancelActiveBatch();
    void setEffectiveInterval(double seconds);
    void dispatchBatchQuery(std::uint64_t token, std::shared_ptr<SpanHandle> cycleHandle);
    void handleBatchResponse(const QueryResult& result, std::uint64_t token, std::shared_ptr<SpanHandle> cycleHandle);
    int deliverPRResults(const QJsonObject& data);
    void recordDelivered(const QUuid& paneID, const SubscriberRecord& record, const QString& outcome,
                         const std::optional<QString>& failure);
    void reportMissingExecutableOnce();
    SpanTime now() const;
    std::shared_ptr<GitHubCLIRunning> runner() const;
    TracingService& tracing() const;
    QCoro::Task<std::optional<RepoIdentity>> fetchRepoIdentity(QString workingDirectory);

    static QCoro::Task<void> probeRemote(QPointer<PRTrackingCoordinator> self, QUuid paneID, std::uint64_t serial,
                                         QString workingDirectory);
    static QCoro::Task<void> cycleTask(QPointer<PRTrackingCoordinator> self, std::uint64_t token,
                                       std::shared_ptr<SpanHandle> cycleHandle, QList<QUuid> paneIDs,
                                       TracingService* tracing);
    static QCoro::Task<void> batchTask(QPointer<PRTrackingCoordinator> self, std::shared_ptr<GitHubCLIRunning> runner,
                                       QByteArray request, std::chrono::milliseconds timeout, int count,
                                       SpanTime startTime, std::uint64_t token, std::shared_ptr<SpanHandle> cycleHandle,
                                       CancelToken cancelToken);

    Options options_;
    QMap<QUuid, SubscriberRecord> subscribers_;
    std::unique_ptr<CycleTimer> cycleTimer_;
    double effectiveInterval_ = kInitialInterval;
    // What the last rate-limit reply left; the timer never waits less than the mode's base.
    double backoffInterval_ = 0;
    std::optional<CancelToken> activeBatchTask_;
    std::uint64_t cycleToken_ = 0;
    std::shared_ptr<SpanHandle> currentCycleHandle_;
    bool isPaused_ = false;
    bool isBackgrounded_ = false;
    std::uint64_t nextSerial_ = 0;
    ApplicationActiveStateObserver* appStateObserver_ = nullptr;
};

} // namespace zenquil
