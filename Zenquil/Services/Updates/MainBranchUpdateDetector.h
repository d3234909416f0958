#pragma once

#include "Platform/GitHub/GitHubCLIFailure.h"
#include "Platform/GitHub/GitHubCLIResult.h"
#include "Services/Updates/UpdateDetector.h"
#include "Support/CancelToken.h"
#include "Support/Date.h"

#include <QStringList>

#include <QCoroTask>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zenquil {

class GitHubCLIRunning;
class TracingService;

// The detector of builds from the main branch: it asks `gh` for the head commit of the
// repository's main branch and reports an update when it differs from the built commit.
// Besides the coordinator's checks it checks every six hours, and every check is skipped
// while the update reminder is off.
class MainBranchUpdateDetector : public UpdateDetector {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckInterval{21'600'000};
    static constexpr std::chrono::milliseconds kRunTimeout{15'000};

    struct Environment {
        std::function<QVariantMap()> infoDictionary;
        // The runner of `gh`; none counts as a missing executable.
        std::function<std::shared_ptr<GitHubCLIRunning>()> runner;
        // False only when the update reminder is known to be off.
        std::function<bool()> isReminderEnabled;
        std::function<Date()> now;
        TracingService* tracing = nullptr;

        // The build's dictionary, the shared runner, "update-check-settings.json", the wall
        // clock and the shared tracing service.
        static Environment standard();
    };

    explicit MainBranchUpdateDetector(Environment environment, QObject* parent = nullptr);
    ~MainBranchUpdateDetector() override;

    // The `gh` arguments of a check.
    static const QStringList& gitHubArguments();
    // The trimmed text when it is exactly 40 hexadecimal digits (case kept), else none.
    static std::optional<QString> parseCommitSHA(const QString& text);

    DistributionChannel channel() const override { return DistributionChannel::SourceMain; }
    void start() override;
    void stop() override;
    void check() override;
    // A build from source is updated outside the application.
    void performUpdate() override {}

    UpdateDetectorState state() const;
    const std::optional<QString>& builtCommit() const { return builtCommit_; }
    // The six-hourly timer while one is scheduled.
    QTimer* timer() const { return timer_.get(); }

private:
    struct Run {
        quint64 generation = 0;
        QString builtCommit;
        Date startTime;
    };

    static QCoro::Task<void> runCheck(QPointer<MainBranchUpdateDetector> self,
                                      std::shared_ptr<GitHubCLIRunning> runner, CancelToken token, Run run);
    void finishRun(const Run& run, const std::optional<QString>& latest, const GitHubCLIResult& result);
    void handleCheckResult(const std::optional<QString>& latest, const GitHubCLIResult& result,
                           const QString& builtCommit, Date startTime);
    void recordCheckSpan(Date startTime, const QString& result, std::optional<bool> updateAvailable);
    void cancelActiveRun();

    Environment environment_;
    bool updateAvailable_ = false;
    std::optional<QString> latestVersion_;
    std::optional<Date> lastCheckedAt_;
    bool isChecking_ = false;
    std::optional<QString> lastCheckFailure_;
    std::optional<QString> builtCommit_;
    std::unique_ptr<QTimer> timer_;
    // The tracked run: its cancel token, and the generation that its result must carry to
    // be applied. A run from an older generation was replaced or stopped.
    std::optional<CancelToken> activeRun_;
    quint64 generation_ = 0;
};

} // namespace zenquil
