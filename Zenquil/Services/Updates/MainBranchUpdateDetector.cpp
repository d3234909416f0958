/*
 * Compares the commit this build was made from with the newest commit on GitHub's main branch,
 * asked for through the gh command. start() reads the built commit and arms a repeating timer
 * whose ticks lead to check(), which cancels an earlier run and launches runCheck() as a detached
 * coroutine. Its answer passes through finishRun(), which sets aside a run whose generation is
 * outdated, to handleCheckResult(), which updates the state, records a span and reports. Without a
 * built commit, neither the timer nor a check runs.
 */
#include "Services/Updates/MainBranchUpdateDetector.h"

#include "Platform/Build/BuildInfo.h"
#include "Platform/Build/BuildProvenance.h"
#include "Platform/GitHub/GitHubCLIRunning.h"
#include "Platform/Settings/UpdateCheckSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"

#include <QStringDecoder>
#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

constexpr char kMainBranchSpanName[] = "update.check.ran";

// Accepts ASCII only; QChar's own digit test would also take digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Undecodable output counts as empty text.
QString decodeOutput(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so the error test must come after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

// Why a check found no commit, as the About page says it.
QString failureText(const GitHubCLIResult& result)
{
    // Keeps only the first line of the error output, so the message stays on one line.
    const QString detail = result.stderrPrefix.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    // With the detail "timed out" the text becomes "GitHub could not be reached: timed out";
    // without one it ends in a full stop.
    const auto withDetail = [&detail](QString text) {
        return detail.isEmpty() ? text + QLatin1Char('.') : text + QStringLiteral(": ") + detail;
    };
    // A run without a failure code can still yield no commit, through a non-zero exit or unusable
    // output; it is then treated as a parse failure.
    switch (result.failure.value_or(GitHubCLIFailure::Parse)) {
    case GitHubCLIFailure::MissingExecutable: return QStringLiteral("The GitHub CLI (gh) is not installed.");
    case GitHubCLIFailure::Launch: return withDetail(QStringLiteral("The GitHub CLI (gh) could not be started"));
    case GitHubCLIFailure::Authentication: return QStringLiteral("The GitHub CLI (gh) is not logged in: run gh auth login.");
    case GitHubCLIFailure::Network: return withDetail(QStringLiteral("GitHub could not be reached"));
    case GitHubCLIFailure::Timeout: return QStringLiteral("GitHub did not answer in time.");
    case GitHubCLIFailure::Cancelled: return QStringLiteral("The check was cancelled.");
    case GitHubCLIFailure::StdinWrite:
    case GitHubCLIFailure::Api: return withDetail(QStringLiteral("GitHub refused the request"));
    case GitHubCLIFailure::Parse: break;
    }
    return QStringLiteral("GitHub's answer was not a commit.");
}

} // namespace

MainBranchUpdateDetector::Environment MainBranchUpdateDetector::Environment::standard()
{
    Environment e;
    e.infoDictionary = [] { return BuildInfo::infoDictionary(); };
    e.runner = [] { return GitHubCLIRunning::shared(); };
    e.isReminderEnabled = [] {
        // A missing, unreadable or undecodable file leaves the reminder on.
        const auto settings = SettingsPersistence::readUpdateCheckSettings();
        return !settings || settings->enabled;
    };
    e.now = [] { return Date::now(); };
    e.tracing = &TracingService::shared();
    return e;
}

MainBranchUpdateDetector::MainBranchUpdateDetector(Environment environment, QObject* parent)
    : UpdateDetector(parent), environment_(std::move(environment))
{
    // Lets recordCheckSpan() use the tracing pointer without a test.
    if (!environment_.tracing)
        environment_.tracing = &TracingService::shared();
}

MainBranchUpdateDetector::~MainBranchUpdateDetector()
{
    // A run still going ends its `gh`; its result finds the detector gone and changes nothing.
    if (activeRun_)
        activeRun_->cancel();
}

const QStringList& MainBranchUpdateDetector::gitHubArguments()
{
    // The jq filter cuts the JSON answer down to the bare hash, which is the form parseCommitSHA()
    // expects.
    static const QStringList arguments{QStringLiteral("api"), QStringLiteral("repos/Talmoro/zenquil/commits/main"),
                                       QStringLiteral("--jq"), QStringLiteral(".sha")};
    return arguments;
}

std::optional<QString> MainBranchUpdateDetector::parseCommitSHA(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only a full hash of 40 hex digits passes, so an abbreviated hash, an error message or empty
    // text gives nothing. Trimming first removes the newline after gh's output.
    if (trimmed.size() != 40)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    return trimmed;
}

UpdateDetectorState MainBranchUpdateDetector::state() const
{
    return UpdateDetectorState{updateAvailable_, latestVersion_, lastCheckedAt_, isChecking_, lastCheckFailure_};
}

void MainBranchUpdateDetector::start()
{
    const QVariantMap info = environment_.infoDictionary ? environment_.infoDictionary() : QVariantMap{};
    const std::optional<BuildProvenance> provenance = BuildProvenance::from(info);
    // Without provenance there is nothing to compare with: builtCommit_ stays unset, which makes
    // check() return at once.
    if (!provenance)
        return;
    builtCommit_ = provenance->commit;

    // The timer only schedules later checks: the first tick comes after a whole interval, and
    // start() itself asks GitHub nothing.
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::VeryCoarseTimer);
    timer_->setSingleShot(false);
    timer_->setInterval(kCheckInterval);
    // Posted with the detector as context, so a tick for a released detector is dropped.
    connect(timer_.get(), &QTimer::timeout, this, [this] { postTo(this, [this] { check(); }); });
    timer_->start();
}

void MainBranchUpdateDetector::stop()
{
    timer_.reset();
    // Moves the generation on, so the answer of a run still in progress cannot bring back the
    // state cleared below.
    cancelActiveRun();
    isChecking_ = false;
    // lastCheckedAt_ and lastCheckFailure_ are not cleared, so the report below still carries
    // them.
    updateAvailable_ = false;
    latestVersion_.reset();
    report(state());
}

void MainBranchUpdateDetector::check()
{
    if (!builtCommit_)
        return;
    // Asked at every check, so a change of the setting takes effect without a restart of the
    // detector. A switched-off reminder leaves the state as it was and reports nothing; an empty
    // function counts as switched on.
    if (environment_.isReminderEnabled && !environment_.isReminderEnabled())
        return;

    // Taken before the run starts, so the recorded span covers the whole wait for gh.
    const Date startTime = environment_.now();
    isChecking_ = true;
    report(state());

    cancelActiveRun();
    // If a first run has generation 1 and is still going at the next check, cancelActiveRun()
    // raises the count to 2 and the new run gets 3. The old run's 1 then no longer matches,
    // however late it ends.
    const Run run{++generation_, *builtCommit_, startTime};
    CancelToken token;
    activeRun_ = token;
    std::shared_ptr<GitHubCLIRunning> runner = environment_.runner ? environment_.runner() : nullptr;
    // The coroutine receives its own runner, token and run values, so it needs no member of the
    // detector while it waits.
    startDetached(runCheck(QPointer<MainBranchUpdateDetector>(this), std::move(runner), token, run));
}

void MainBranchUpdateDetector::cancelActiveRun()
{
    // With no tracked run the generation stays as it is, since there is no answer to outdate.
    if (!activeRun_)
        return;
    // The run keeps going until `gh` is ended, then finds its generation outdated.
    CancelToken token = *activeRun_;
    activeRun_.reset();
    // Raised before the cancel, so a run that ends inside token.cancel() is already outdated when
    // finishRun() looks at it.
    ++generation_;
    token.cancel();
}

// Static with a guarded pointer, because the detector may be destroyed while gh is running. The
// shared runner is held here and stays alive until the coroutine ends.
QCoro::Task<void> MainBranchUpdateDetector::runCheck(QPointer<MainBranchUpdateDetector> self,
                                                     std::shared_ptr<GitHubCLIRunning> runner, CancelToken token,
                                                     Run run)
{
    GitHubCLIResult result;
    if (runner)
        result = co_await runner->run(gitHubArguments(), std::nullopt, kRunTimeout, token);
    else
        result.failure = GitHubCLIFailure::MissingExecutable;
    if (!self)
        co_return;

    std::optional<QString> latest;
    // Output counts only after a clean exit, so text printed by a failing gh is never taken for a
    // commit.
    if (!result.failure && result.exitCode == 0)
        latest = parseCommitSHA(decodeOutput(result.standardOutput));
    self->finishRun(run, latest, result);
}

void MainBranchUpdateDetector::finishRun(const Run& run, const std::optional<QString>& latest,
                                         const GitHubCLIResult& result)
{
    // An outdated run leaves a cancelled span but touches no state: activeRun_ and isChecking_ may
    // already belong to a newer check.
    if (run.generation != generation_) {
        // Replaced by a newer check, or stopped: the tracked run's bookkeeping is not ours.
        recordCheckSpan(run.startTime, gitHubCLIFailureRawValue(GitHubCLIFailure::Cancelled), std::nullopt);
        return;
    }
    handleCheckResult(latest, result, run.builtCommit, run.startTime);
}

void MainBranchUpdateDetector::handleCheckResult(const std::optional<QString>& latest, const GitHubCLIResult& result,
                                                 const QString& builtCommit, Date startTime)
{
    const std::optional<GitHubCLIFailure> failure = result.failure;
    // The run is over, so a later check() or stop() has nothing to cancel.
    activeRun_.reset();
    isChecking_ = false;
    lastCheckedAt_ = environment_.now();
    // Set from the presence of a commit, not from the failure code, so a clean exit with unusable
    // output also explains itself. A success clears the old text.
    lastCheckFailure_ = latest ? std::nullopt : std::optional<QString>(failureText(result));
    // A failed check leaves latestVersion_ and updateAvailable_ alone, so an update found earlier
    // stays visible beside the new failure text.
    if (latest) {
        latestVersion_ = latest;
        // Whole and case-sensitive: a short or differently cased built commit reports an update.
        updateAvailable_ = *latest != builtCommit;
        recordCheckSpan(startTime, QStringLiteral("ok"), updateAvailable_);
    } else {
        recordCheckSpan(startTime, gitHubCLIFailureRawValue(failure.value_or(GitHubCLIFailure::Parse)), std::nullopt);
    }
    // Comes after every field is settled, so listeners get one consistent state per finished
    // check.
    report(state());
}

void MainBranchUpdateDetector::recordCheckSpan(Date startTime, const QString& result,
                                               std::optional<bool> updateAvailable)
{
    SpanAttributes attributes{{QStringLiteral("result"), result}};
    // Present only when a commit was obtained, so failed and cancelled checks carry no answer
    // instead of a false one.
    if (updateAvailable)
        attributes.insert(QStringLiteral("update_available"),
                          *updateAvailable ? QStringLiteral("true") : QStringLiteral("false"));
    // Start and end are given explicitly because the span is recorded only once the check is over.
    environment_.tracing->record(QString::fromLatin1(kMainBranchSpanName), nullptr, startTime.toTimePoint(),
                                 environment_.now().toTimePoint(), attributes);
}

} // namespace zenquil
