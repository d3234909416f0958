/*
 * Turns pane events into desktop banners, and clicks on those banners back into navigation.
 * Attention events pass the settings gate, wait their turn per pane, get a decision on text and
 * sound, and go to the back end; pull request banners skip the turn and the decision. What is
 * shown, when a pane last chimed and how often its banners were withdrawn are kept per pane and
 * shared by posting and removal. The posting and withdrawing coroutines are detached, so after
 * each co_await they check through a QPointer that the coordinator still exists before using its
 * members. Clicks come from the back end's signal, are handled on a later turn, and end by raising
 * the main window.
 */
#include "Services/Notifications/DesktopNotificationCoordinator.h"

#include "Models/AppSettings.h"
#include "Support/BoolText.h"
#include "Workspace/AppState.h"
#include "Models/NotificationKind.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Platform/AppEvents.h"
#include "Services/Launch/UITestRun.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <utility>

namespace zenquil {

namespace {

// Longest error domain, in UTF-16 units, that goes into a trace; a longer one is cut, not dropped.
constexpr qsizetype kMaxErrorDomainLength = 128;

// Every body reaches the back end with "%" doubled, as the notification contract asks.
QString doublingPercent(QString text)
{
    // The text is a by-value copy, so the caller's string stays as it was. "50% done" becomes
    // "50%% done". Run this once per body: a second pass would double the signs again, and the
    // reader would see the extra ones.
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Shared by the posted and skipped traces of both banner types, so the two outcomes can be matched
// by the same keys.
SpanAttributes notificationPaneAttributes(const QUuid& paneID, const QString& paneName, const QUuid& tabID, const QString& tabName)
{
    return {
        {QStringLiteral("pane.id"), Uuid::format(paneID)},
        {QStringLiteral("pane.name"), paneName},
        {QStringLiteral("tab.id"), Uuid::format(tabID)},
        {QStringLiteral("tab.name"), tabName},
    };
}

} // namespace

// Launch arguments and clock can be supplied through the options; without a clock the steady clock
// is used, which changes of the system time do not move.
DesktopNotificationCoordinator::DesktopNotificationCoordinator(std::unique_ptr<NotificationBackend> backend,
                                                               Options options, QObject* parent)
    : QObject(parent)
    , backend_(std::move(backend))
    , launchArguments_(std::move(options.launchArguments))
    , clock_(options.clock ? std::move(options.clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
    // A click is handled on a later turn: the back end is still inside its own signal then.
    connect(backend_.get(), &NotificationBackend::clicked, this,
            [this](const NotificationUserInfo& userInfo, const QByteArray& activationToken) {
                // The lambda copies the user info and the token, because the references passed
                // with the signal may be gone by the time it runs.
                postTo(this, [this, userInfo, activationToken] { onClicked(userInfo, activationToken); });
            });
}

// Coroutines still suspended are not waited for; the ones that use members after a co_await find
// their QPointer null and stop there.
DesktopNotificationCoordinator::~DesktopNotificationCoordinator() = default;

void DesktopNotificationCoordinator::setAppState(AppState* appState)
{
    // Held as a plain pointer and allowed to be null: clicks then end in "state_unavailable" and
    // the trace keeps "unknown" as names.
    appState_ = appState;
}

void DesktopNotificationCoordinator::setAppSettings(AppSettings* appSettings)
{
    // Until this is set, bannersAllowed() is false and removals clear just the local state.
    appSettings_ = appSettings;
}

void DesktopNotificationCoordinator::setMainWindowRaiser(std::function<void(const QByteArray&)> raise)
{
    raiseMainWindow_ = std::move(raise);
}

// One identifier per pane, so a new attention banner replaces the pane's earlier one. The three
// prefixes differ, so a pane's attention, merged and closed banners do not replace each other.
// Posting and removal both build their identifiers here; a format changed in one place alone would
// leave banners that cannot be withdrawn.
QString DesktopNotificationCoordinator::attentionIdentifier(const QUuid& paneID)
{
    return QStringLiteral("pane-") + Uuid::format(paneID);
}

QString DesktopNotificationCoordinator::prMergedIdentifier(const QUuid& paneID)
{
    return QStringLiteral("pr-merged-") + Uuid::format(paneID);
}

QString DesktopNotificationCoordinator::prClosedIdentifier(const QUuid& paneID)
{
    return QStringLiteral("pr-closed-") + Uuid::format(paneID);
}

// The result text tells which step failed: "request_error" for asking permission, "schedule_error"
// for posting a banner.
SpanAttributes DesktopNotificationCoordinator::errorAttributes(const NotificationError& error, const QString& result)
{
    return {
        {QStringLiteral("error.domain"), error.domain.left(kMaxErrorDomainLength)},
        {QStringLiteral("error.code"), QString::number(error.code)},
        {QStringLiteral("result"), result},
    };
}

// Returns a copy, or nothing when no attention banner is recorded as shown for the pane.
std::optional<DesktopNotificationCoordinator::Outstanding>
DesktopNotificationCoordinator::outstandingForTesting(const QUuid& paneID) const
{
    const auto found = outstanding_.constFind(paneID);
    if (found == outstanding_.cend())
        return std::nullopt;
    return *found;
}

// The answer is cached in a member even though the method is const, so launch arguments are not
// looked at again after the first call. Arguments from the options win over the application's own.
bool DesktopNotificationCoordinator::isUITestRun() const
{
    // Asked on every key: the arguments are read once.
    if (!isUITestRun_)
        isUITestRun_ = UITestRun::isActive(launchArguments_.value_or(QCoreApplication::arguments()));
    return *isUITestRun_;
}

// Gate for everything that posts or asks permission. Missing settings count as "no". Removal does
// not use it, so banners shown before the setting was turned off can still be withdrawn.
bool DesktopNotificationCoordinator::bannersAllowed() const
{
    return appSettings_ && appSettings_->isMacOSBannerNotificationsEnabled() && !isUITestRun();
}

// Asked anew for each banner, since the user can change permission while the app runs. No member
// is used after the co_await, so this needs no QPointer of its own; the callers check theirs.
QCoro::Task<bool> DesktopNotificationCoordinator::mayShowBanners()
{
    const NotificationSettings settings = co_await backend_->settings();
    co_return settings.authorization == NotificationAuthorization::Authorized && settings.alertsEnabled;
}

QCoro::Task<void> DesktopNotificationCoordinator::requestAuthorizationIfNeeded()
{
    if (!bannersAllowed())
        co_return;
    QPointer<DesktopNotificationCoordinator> self(this);

    // The probe comes first and is recorded whatever it finds, so the trace shows the state of the
    // service even when permission is not asked for.
    const NotificationServiceInfo info = co_await backend_->probe();
    if (!self)
        co_return;
    SpanAttributes probed{{QStringLiteral("result"), info.available ? QStringLiteral("available")
                                                                    : QStringLiteral("unavailable")}};
    if (info.available) {
        probed.insert(QStringLiteral("server.name"), info.name);
        probed.insert(QStringLiteral("server.vendor"), info.vendor);
        probed.insert(QStringLiteral("server.version"), info.version);
        probed.insert(QStringLiteral("server.spec_version"), info.specVersion);
        probed.insert(QStringLiteral("capabilities"), info.capabilities.join(QLatin1Char(',')));
    } else {
        probed.insert(QStringLiteral("reason"), info.unavailableReason);
    }
    TracingService::shared().record(QStringLiteral("notification.service.probed"), probed);

    const NotificationSettings settings = co_await backend_->settings();
    // Permission is asked for just while it is undecided; any earlier answer, yes or no, stands
    // and ends the method here.
    if (!self || settings.authorization != NotificationAuthorization::NotDetermined)
        co_return;
    const NotificationBackend::AuthorizationAnswer answer = co_await backend_->requestAuthorization();
    if (!self)
        co_return;
    // An error is looked at before the answer, so a failed request is traced as "request_error"
    // and not as a denial by the user.
    if (answer.error) {
        TracingService::shared().record(QStringLiteral("notification.auth.requested"),
                                        errorAttributes(*answer.error, QStringLiteral("request_error")));
        co_return;
    }
    TracingService::shared().record(
        QStringLiteral("notification.auth.requested"),
        {{QStringLiteral("result"), answer.granted ? QStringLiteral("authorized") : QStringLiteral("denied")}});
}

void DesktopNotificationCoordinator::postPaneAttentionIfNeeded(const QUuid& paneID, const QString& paneName,
                                                               const QUuid& tabID, const QString& tabName,
                                                               const QString& reason,
                                                               PaneAttentionEvent::Source source)
{
    if (!bannersAllowed())
        return;
    // The strings are copied here because the references belong to the caller, while the delivery
    // may outlive this call.
    Attention attention{paneName, tabID, tabName, reason, source};
    // Behind a call still out, only the latest event waits: its banner replaces the one before.
    if (attentionInFlight_.contains(paneID)) {
        // Insert overwrites what was waiting. If A is on its way and B and then C arrive, B is
        // dropped and C is sent after A.
        pendingAttention_.insert(paneID, std::move(attention));
        return;
    }
    // The mark must be set before the coroutine is started: a QCoro task runs at once up to its
    // first real suspension and may even finish, which removes the mark. Set afterwards, the mark
    // would stay, and later events for the pane would wait with nothing to send them.
    attentionInFlight_.insert(paneID);
    startDetached(deliverAttentionInTurn(paneID, std::move(attention)));
}

// Picks the text, whether it counts as specific, and whether the banner is folded, that is, posted
// without sound. It changes no state; the result is recorded once the back end has accepted the
// banner.
DesktopNotificationCoordinator::AttentionDecision
DesktopNotificationCoordinator::decide(const QUuid& paneID, const Attention& attention,
                                       std::chrono::steady_clock::time_point now) const
{
    const bool isSpecific = !PaneAttentionEvent::isGeneric(attention.source);
    // The window runs from the last banner that made a sound. Silent ones do not renew it, so a
    // steady stream of events cannot keep a pane mute for good.
    const auto chime = lastChimeAt_.constFind(paneID);
    // A clock that went backwards counts as recent too.
    const bool chimedRecently = chime != lastChimeAt_.cend() && now - *chime < kChimeWindow;

    const auto shown = outstanding_.constFind(paneID);
    // With nothing shown the event's own text is used, and a recent chime is the one thing that
    // silences it.
    if (shown == outstanding_.cend())
        return {attention.reason, isSpecific, chimedRecently};
    // A banner is still shown, so its replacement is silent however long ago the chime was. The
    // new text is taken when it is specific or when the shown one is generic.
    if (!shown->isSpecific || isSpecific)
        return {attention.reason, isSpecific, true};
    // A generic stop never overwrites a specific message that is still shown.
    return {shown->reason, true, true};
}

// Runs for one pane at a time, guarded by attentionInFlight_. The parameters are taken by value
// because they must live in the coroutine frame across suspensions.
QCoro::Task<void> DesktopNotificationCoordinator::deliverAttentionInTurn(QUuid paneID, Attention attention)
{
    QPointer<DesktopNotificationCoordinator> self(this);
    std::optional<Attention> next = std::move(attention);
    while (next) {
        // Taking the event out leaves next empty, so the loop ends unless a waiting event refills
        // it below.
        const Attention current = *std::exchange(next, std::nullopt);
        const std::chrono::steady_clock::time_point now = clock_();
        // The decision is made at the start of each turn and not when the event came in, so it
        // sees the banner and chime time left by the delivery before it. If A was posted and is
        // still shown, B after it is folded.
        co_await deliverAttention(paneID, current.paneName, current.tabID, current.tabName,
                                  decide(paneID, current, now), now, current.source);
        if (!self)
            co_return;
        // A removal during the delivery also drops the waiting event, in which case nothing is
        // found here and the loop ends.
        if (const auto waiting = pendingAttention_.constFind(paneID); waiting != pendingAttention_.cend()) {
            // Copied before the erase, which makes the iterator invalid.
            next = *waiting;
            pendingAttention_.erase(waiting);
        }
    }
    // No co_await lies between finding nothing waiting and this line, so an event on the same
    // thread cannot slip in and be left behind.
    attentionInFlight_.remove(paneID);
}

QCoro::Task<void> DesktopNotificationCoordinator::deliverAttention(QUuid paneID, QString paneName, QUuid tabID,
                                                                   QString tabName, AttentionDecision decision,
                                                                   std::chrono::steady_clock::time_point now,
                                                                   PaneAttentionEvent::Source source)
{
    QPointer<DesktopNotificationCoordinator> self(this);
    // Read before the first suspension, so that any removal from here on shows as a changed count.
    // A pane without an entry reads as 0.
    const quint64 removalsBefore = removals_.value(paneID);
    const bool allowed = co_await mayShowBanners();
    // Without permission nothing is posted, traced or recorded as shown, and the chime time stays
    // as it was.
    if (!self || !allowed)
        co_return;

    NotificationRequest request;
    request.identifier = attentionIdentifier(paneID);
    request.title = tabName;
    request.subtitle = paneName;
    request.body = doublingPercent(decision.text);
    request.playsSound = !decision.folded;
    // No kind is given for attention banners; a click on one then just focuses the pane and is
    // traced as "attention".
    request.userInfo = {Uuid::format(paneID), Uuid::format(tabID), std::nullopt};
    const std::optional<NotificationError> refused = co_await backend_->add(request);
    if (!self)
        co_return;

    SpanAttributes attributes = notificationPaneAttributes(paneID, paneName, tabID, tabName);
    // A refused banner leaves both the shown message and the chime time untouched, so the next
    // event is decided as if this one had not come.
    if (refused) {
        attributes.insert(errorAttributes(*refused, QStringLiteral("schedule_error")));
        TracingService::shared().record(QStringLiteral("notification.pane_attention.skipped"), attributes);
        co_return;
    }
    // Stored even if the banner was withdrawn meanwhile, because the sound was requested. The time
    // is that of the decision, not of the service's answer.
    if (!decision.folded)
        lastChimeAt_.insert(paneID, now);
    // Attended to while the service was answering: the banner is being withdrawn, so nothing
    // is outstanding any more.
    if (removals_.value(paneID) == removalsBefore)
        outstanding_.insert(paneID, {decision.text, decision.isSpecific});
    // This is the text on the banner, which may come from an earlier event, while the source is
    // that of the current one. A generic stop that keeps a specific message is traced with that
    // message and the generic source.
    attributes.insert(QStringLiteral("reason"), decision.text);
    attributes.insert(QStringLiteral("source"), PaneAttentionEvent::rawValue(source));
    attributes.insert(QStringLiteral("result"), QStringLiteral("posted"));
    attributes.insert(QStringLiteral("coalesced"), BoolText::of(decision.folded));
    TracingService::shared().record(QStringLiteral("notification.pane_attention.posted"), attributes);
}

void DesktopNotificationCoordinator::postPRMergedBannerIfNeeded(const QUuid& paneID, const QString& paneName,
                                                                const QUuid& tabID, const QString& tabName,
                                                                qint64 prNumber, const QString& prTitle)
{
    postPullRequestBanner(PullRequestOutcome::Merged, paneID, paneName, tabID, tabName, prNumber, prTitle);
}

void DesktopNotificationCoordinator::postPRClosedBannerIfNeeded(const QUuid& paneID, const QString& paneName,
                                                                const QUuid& tabID, const QString& tabName,
                                                                qint64 prNumber, const QString& prTitle)
{
    postPullRequestBanner(PullRequestOutcome::Closed, paneID, paneName, tabID, tabName, prNumber, prTitle);
}

// Common path for both outcomes. These banners neither wait behind attention banners nor touch the
// chime window or the outstanding message.
void DesktopNotificationCoordinator::postPullRequestBanner(PullRequestOutcome outcome, const QUuid& paneID,
                                                           const QString& paneName, const QUuid& tabID,
                                                           const QString& tabName, qint64 prNumber,
                                                           const QString& prTitle)
{
    if (!bannersAllowed())
        return;
    // The coroutine takes its arguments by value, so the caller's references need not outlive this
    // call.
    startDetached(deliverPullRequest(outcome, paneID, paneName, tabID, tabName, prNumber, prTitle));
}

QCoro::Task<void> DesktopNotificationCoordinator::deliverPullRequest(PullRequestOutcome outcome, QUuid paneID,
                                                                     QString paneName, QUuid tabID, QString tabName,
                                                                     qint64 prNumber, QString prTitle)
{
    QPointer<DesktopNotificationCoordinator> self(this);
    const bool allowed = co_await mayShowBanners();
    if (!self || !allowed)
        co_return;

    const bool merged = outcome == PullRequestOutcome::Merged;
    const NotificationKind kind = merged ? NotificationKind::PRMerged : NotificationKind::PRClosed;
    NotificationRequest request;
    // Merged and closed have separate identifiers, and repeating the same outcome for a pane
    // replaces its earlier banner.
    request.identifier = merged ? prMergedIdentifier(paneID) : prClosedIdentifier(paneID);
    request.title = tabName;
    request.subtitle = paneName;
    // The doubling covers the whole line, title included: number 42 with title "Cut 50%" gives "PR
    // #42 merged: Cut 50%%".
    request.body = doublingPercent(QStringLiteral("PR #") + QString::number(prNumber)
                                   + (merged ? QStringLiteral(" merged: ") : QStringLiteral(" closed: ")) + prTitle);
    request.playsSound = true;
    // The kind travels with the banner, so a click can be told from one on an attention banner and
    // lead to the pull request action.
    request.userInfo = {Uuid::format(paneID), Uuid::format(tabID), notificationKindRawValue(kind)};
    const std::optional<NotificationError> refused = co_await backend_->add(request);
    if (!self)
        co_return;

    const QString event = merged ? QStringLiteral("notification.pr_merged.") : QStringLiteral("notification.pr_closed.");
    SpanAttributes attributes = notificationPaneAttributes(paneID, paneName, tabID, tabName);
    if (refused) {
        attributes.insert(errorAttributes(*refused, QStringLiteral("schedule_error")));
        TracingService::shared().record(event + QStringLiteral("skipped"), attributes);
        co_return;
    }
    // The trace gets the title as it came in, without the doubled "%".
    attributes.insert(QStringLiteral("pr.title"), prTitle);
    attributes.insert(QStringLiteral("result"), QStringLiteral("posted"));
    TracingService::shared().record(event + QStringLiteral("posted"), attributes);
}

// Local state is cleared first and in every case, even when the back end is not asked. Raising the
// count tells a delivery still under way not to record its banner as shown.
void DesktopNotificationCoordinator::removeDeliveredNotifications(const QUuid& paneID)
{
    outstanding_.remove(paneID);
    pendingAttention_.remove(paneID);
    ++removals_[paneID];
    if (!appSettings_ || isUITestRun())
        return;
    // All three are asked for together, since attending to the pane settles its pull request
    // banners too.
    QStringList identifiers{attentionIdentifier(paneID), prMergedIdentifier(paneID), prClosedIdentifier(paneID)};
    // Typing asks for this on every key; mostly nothing is shown, and nothing waits.
    if (!backend_->mayHaveDelivered(identifiers))
        return;
    startDetached(withdraw(std::move(identifiers)));
}

// Runs detached and owns its list of identifiers, as the caller has returned by the time the
// settings arrive.
QCoro::Task<void> DesktopNotificationCoordinator::withdraw(QStringList identifiers)
{
    QPointer<DesktopNotificationCoordinator> self(this);
    const NotificationSettings settings = co_await backend_->settings();
    // Just the authorization matters here, not alertsEnabled: banners delivered before alerts were
    // switched off can still be taken down.
    if (!self || settings.authorization != NotificationAuthorization::Authorized)
        co_return;
    backend_->removeDelivered(identifiers);
}

// Clears the record without asking the back end to take the banner down. The chime time is kept,
// so an event soon afterwards is shown with its own text but without sound.
void DesktopNotificationCoordinator::forgetOutstandingAttention(const QUuid& paneID)
{
    outstanding_.remove(paneID);
    pendingAttention_.remove(paneID);
    ++removals_[paneID];
}

// Also drops the chime time. The removal count is raised and not erased: erased, it would read 0
// again, and a delivery that began at 0 would take the pane for untouched and record its banner.
void DesktopNotificationCoordinator::forgetPane(const QUuid& paneID)
{
    outstanding_.remove(paneID);
    pendingAttention_.remove(paneID);
    lastChimeAt_.remove(paneID);
    ++removals_[paneID];
}

void DesktopNotificationCoordinator::onClicked(const NotificationUserInfo& userInfo, const QByteArray& activationToken)
{
    // The token is passed through a member because the response handler takes just the three
    // texts. It must be set before that call.
    clickActivationToken_ = activationToken;
    handleNotificationResponse(userInfo.paneID, userInfo.tabID, userInfo.kind);
    // Needed for the path that returns without raising the window; a token left behind would go
    // with a later, unrelated click.
    clickActivationToken_.clear();
}

void DesktopNotificationCoordinator::handleNotificationResponse(const std::optional<QString>& paneIDText,
                                                                const std::optional<QString>& tabIDText,
                                                                const std::optional<QString>& kind)
{
    // Without both texts there is nowhere to go, so the window is not raised either. Texts that
    // are present but do not parse go on and end in "invalid_context".
    if (!paneIDText || !tabIDText) {
        TracingService::shared().record(QStringLiteral("notification.response.navigation"),
                                        {{QStringLiteral("result"), QStringLiteral("missing_context")}});
        return;
    }

    // Names for the trace only.
    QString paneName = QStringLiteral("unknown");
    QString tabName = QStringLiteral("unknown");
    const std::optional<QUuid> paneID = Uuid::parse(*paneIDText);
    const std::optional<QUuid> tabID = Uuid::parse(*tabIDText);
    // A tab or pane that is gone by now, or an ID that does not parse, leaves "unknown" and does
    // not stop the navigation.
    if (appState_ && tabID) {
        if (const std::shared_ptr<Tab> tab = appState_->tab(*tabID)) {
            tabName = tab->name();
            if (paneID) {
                if (const std::shared_ptr<Pane> pane = tab->pane(*paneID))
                    paneName = pane->name();
            }
        }
    }

    // Stays set through navigation, trace and raising, so code called from those steps can tell
    // that a click caused them. The early return above comes before it, so the flag is not left
    // on.
    isHandlingNotificationResponse_ = true;
    const QString result = handleNotificationNavigation(*paneIDText, *tabIDText, kind);
    TracingService::shared().record(QStringLiteral("notification.response.navigation"),
                                    {
                                        {QStringLiteral("pane.id"), *paneIDText},
                                        {QStringLiteral("tab.id"), *tabIDText},
                                        {QStringLiteral("pane.name"), paneName},
                                        {QStringLiteral("tab.name"), tabName},
                                        {QStringLiteral("notification.kind"), kind.value_or(QStringLiteral("attention"))},
                                        {QStringLiteral("result"), result},
                                    });
    // Done whatever the navigation's result was, and after it, so the pane is asked for before the
    // window comes forward. The exchange hands the token over once and leaves the member empty.
    if (raiseMainWindow_)
        raiseMainWindow_(std::exchange(clickActivationToken_, {}));
    isHandlingNotificationResponse_ = false;
}

QString DesktopNotificationCoordinator::handleNotificationNavigation(const QString& paneIDText,
                                                                     const QString& tabIDText,
                                                                     const std::optional<QString>& kind)
{
    const std::optional<QUuid> paneID = Uuid::parse(paneIDText);
    const std::optional<QUuid> tabID = Uuid::parse(tabIDText);
    // The returned words go into the trace as its result. Both IDs must parse before the state is
    // looked at, so a bad ID is reported as such even when there is no state.
    if (!paneID || !tabID)
        return QStringLiteral("invalid_context");
    if (!appState_)
        return QStringLiteral("state_unavailable");

    // Focus is requested before the pull request action is announced, so listeners are called
    // after the pane was asked for.
    appState_->focusPane(*tabID, *paneID);

    // An attention banner has no kind and stops at focusing. An unknown kind is treated the same
    // way and still counts as "navigated".
    if (kind && (*kind == notificationKindRawValue(NotificationKind::PRMerged)
                 || *kind == notificationKindRawValue(NotificationKind::PRClosed))) {
        emit AppEvents::shared().prResolutionActionRequested({
            {QString::fromLatin1(AppEvents::kPaneIDKey), paneIDText},
            {QString::fromLatin1(AppEvents::kTabIDKey), tabIDText},
            {QString::fromLatin1(AppEvents::kKindKey), *kind},
        });
    }
    return QStringLiteral("navigated");
}

} // namespace zenquil
