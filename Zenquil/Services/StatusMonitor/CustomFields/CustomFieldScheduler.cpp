/*
 * Keeps one repeating timer per custom field of a pane and turns each finished run into a
 * published value or a trace record. Setting the fields or asking for a manual run leads to
 * runCustomField, which starts perform; that awaits the runner and passes the outcome to
 * applyCustomFieldResult. A generation number per field ties these steps together: it rises when a
 * field is rescheduled or removed, and a result is accepted only if its number is still the
 * current one. After stop no new run starts, and late results are dropped.
 */
#include "Services/StatusMonitor/CustomFields/CustomFieldScheduler.h"

#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldRunner.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "Workspace/PaneStatusMonitor.h"

#include <QTimer>

#include <utility>

namespace zenquil {

namespace {

const QString kScheduled = QStringLiteral("scheduled");
const QString kManual = QStringLiteral("manual");

// Fires on the event loop of the thread that creates it, and stops when it is destroyed, as the
// QTimer is a member.
class EventLoopTimer final : public CustomFieldScheduler::RepeatingTimer {
public:
    EventLoopTimer(std::chrono::milliseconds interval, std::function<void()> onFire)
    {
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, std::move(onFire));
        timer_.start();
    }

private:
    QTimer timer_;
};

// Same command, period and time-out: the field runs as it did, whatever its label says.
bool runsAlike(const CustomStatusLineField& a, const CustomStatusLineField& b)
{
    // Effective periods are compared, so a change between two periods below the minimum does not
    // restart the field.
    return a.command == b.command
        && CustomFieldScheduler::effectiveRefreshIntervalSeconds(a)
               == CustomFieldScheduler::effectiveRefreshIntervalSeconds(b)
        && a.timeoutSeconds == b.timeoutSeconds;
}

} // namespace

CustomFieldScheduler::CustomFieldScheduler(PaneStatusMonitor& monitor, Pane pane,
                                           QMap<QString, CustomFieldRenderValue>& values, Dependencies dependencies)
    : monitor_(monitor)
    , pane_(std::move(pane))
    , values_(values)
    , dependencies_(std::move(dependencies))
{
    // Each dependency left empty gets its real implementation, so the other methods call all three
    // without checking.
    if (!dependencies_.runner)
        dependencies_.runner = &CustomFieldRunner::run;
    if (!dependencies_.timers) {
        dependencies_.timers = [](std::chrono::milliseconds interval, std::function<void()> onFire) {
            return std::make_unique<EventLoopTimer>(interval, std::move(onFire));
        };
    }
    if (!dependencies_.clock)
        dependencies_.clock = [] { return std::chrono::system_clock::now(); };
}

CustomFieldScheduler::~CustomFieldScheduler() = default;

qint64 CustomFieldScheduler::effectiveRefreshIntervalSeconds(const CustomStatusLineField& field)
{
    return std::max(field.refreshIntervalSeconds, kMinimumRefreshIntervalSeconds);
}

void CustomFieldScheduler::setCustomFields(const QList<CustomStatusLineField>& fields)
{
    if (stopped_)
        return;
    // A repeated id keeps its last field.
    QMap<QString, CustomStatusLineField> kept;
    for (const CustomStatusLineField& field : fields) {
        if (field.supportedHarnesses.contains(pane_.harness))
            kept.insert(field.id, field);
    }

    // A copy of the keys, because the loop removes entries from the map.
    const QStringList scheduledIDs = scheduled_.keys();
    for (const QString& id : scheduledIDs) {
        if (kept.contains(id))
            continue;
        // A run still in flight stays marked; its result will be found stale.
        dropTimer(id);
        scheduled_.remove(id);
        values_.remove(id);
        // The number is raised, not erased, so a field that comes back cannot share one with an
        // old run. If a run of generation 3 is in flight, removal makes it 4 and adding the field
        // again makes it 5; the late result still carries 3 and is refused.
        generations_[id] = generation(id) + 1;
    }
    // Takes removed values off the display at once, without creating a status record just for
    // that.
    publishValues(false);

    for (const CustomStatusLineField& field : std::as_const(kept)) {
        const auto existing = scheduled_.constFind(field.id);
        // A field that runs alike keeps its timer, value and any run in flight; only the stored
        // definition is replaced. Any other field starts over with a run at once.
        if (existing != scheduled_.constEnd() && runsAlike(*existing, field))
            scheduled_.insert(field.id, field);
        else
            scheduleCustomField(field, kScheduled);
    }
}

CustomFieldRunOutcome CustomFieldScheduler::runCustomFieldNow(const CustomStatusLineField& field)
{
    if (stopped_ || !field.supportedHarnesses.contains(pane_.harness))
        return CustomFieldRunOutcome::Unsupported;
    const auto existing = scheduled_.constFind(field.id);
    // A match runs outside the timer's rhythm and leaves the period undisturbed; it may come back
    // as coalesced.
    if (existing != scheduled_.constEnd() && existing->command == field.command
        && existing->refreshIntervalSeconds == field.refreshIntervalSeconds
        && existing->timeoutSeconds == field.timeoutSeconds)
        return runCustomField(*existing, kManual);
    // An unknown or edited field is scheduled first. Its new generation cannot match a run in
    // flight, so the answer is Started in each case.
    scheduleCustomField(field, kManual);
    return CustomFieldRunOutcome::Started;
}

void CustomFieldScheduler::stop()
{
    // Runs in flight are not cancelled. Their results find no scheduled field and are recorded as
    // stale. The emptied values are not published from here.
    stopped_ = true;
    timers_.clear();
    scheduled_.clear();
    generations_.clear();
    inFlight_.clear();
    values_.clear();
}

void CustomFieldScheduler::scheduleCustomField(const CustomStatusLineField& field, const QString& trigger)
{
    scheduled_.insert(field.id, field);
    // Raised before the run below, so that an older run in flight neither blocks the new one nor
    // has its result accepted.
    generations_[field.id] = generation(field.id) + 1;
    dropTimer(field.id);
    // The callback may find the scheduler gone, hence the weak pointer; the field is copied
    // because the caller's reference ends with this call.
    const QPointer<CustomFieldScheduler> weak(this);
    timers_[field.id] = dependencies_.timers(std::chrono::seconds(effectiveRefreshIntervalSeconds(field)),
                                             [weak, field] {
                                                 if (weak)
                                                     weak->runCustomField(field, kScheduled);
                                             });
    // The first value does not wait for a full period to pass.
    runCustomField(field, trigger);
}

CustomFieldRunOutcome CustomFieldScheduler::runCustomField(const CustomStatusLineField& field, const QString& trigger)
{
    const qint64 g = generation(field.id);
    const auto inFlight = inFlight_.constFind(field.id);
    // Only a run of the same generation holds this one back, so a slow command never overlaps
    // itself under one schedule.
    if (inFlight != inFlight_.constEnd() && *inFlight == g)
        return CustomFieldRunOutcome::Coalesced;
    // Marked before the start: if the run finished immediately and the mark came afterwards, it
    // would stay and coalesce every later run of this generation.
    inFlight_.insert(field.id, g);
    startDetached(perform(QPointer(this), field, makeContext(), trigger, g, dependencies_.clock()));
    return CustomFieldRunOutcome::Started;
}

QCoro::Task<void> CustomFieldScheduler::perform(QPointer<CustomFieldScheduler> self, CustomStatusLineField field,
                                                CustomFieldExecutionContext context, QString trigger,
                                                qint64 generation, std::chrono::system_clock::time_point startedAt)
{
    if (!self)
        co_return;
    TracingService::shared().record(QStringLiteral("statusline.custom_field.exec_started"),
                                    self->spanAttributes(field.id, trigger));
    // The runner outlives this scheduler if it has to.
    const Runner runner = self->dependencies_.runner;
    const CustomFieldExecutionResult result = co_await runner(field, std::move(context));
    // The scheduler can be destroyed during the await, so the pointer is checked again before any
    // member is touched.
    if (!self)
        co_return;
    self->applyCustomFieldResult(field, result, startedAt, trigger, generation);
}

void CustomFieldScheduler::applyCustomFieldResult(const CustomStatusLineField& field,
                                                  const CustomFieldExecutionResult& result,
                                                  std::chrono::system_clock::time_point startedAt,
                                                  const QString& trigger, qint64 generation)
{
    // A late result of an older generation must leave the mark alone, as it now belongs to the
    // newer run.
    const auto inFlight = inFlight_.constFind(field.id);
    if (inFlight != inFlight_.constEnd() && *inFlight == generation)
        inFlight_.remove(field.id);

    const auto scheduled = scheduled_.constFind(field.id);
    // Stale results end here, before they can change a value. The command is compared as well as
    // the generation.
    const bool current = scheduled != scheduled_.constEnd() && scheduled->command == field.command
                      && this->generation(field.id) == generation;
    SpanAttributes attributes = spanAttributes(field.id, trigger);
    if (!current) {
        TracingService::shared().record(QStringLiteral("statusline.custom_field.exec_stale"), attributes);
        return;
    }

    const double durationMs =
        std::chrono::duration<double, std::milli>(dependencies_.clock() - startedAt).count();
    attributes.insert(QStringLiteral("duration_ms"), QString::asprintf("%.1f", durationMs));

    // A failure leaves the last good value in place and publishes nothing; the trace tells whether
    // there was one.
    if (const CustomFieldExecutionError* error = result.error()) {
        attributes.insert(QStringLiteral("reason"), customFieldExecutionFailureRawValue(error->reason));
        attributes.insert(QStringLiteral("retained_prior_value"),
                          values_.contains(field.id) ? QStringLiteral("true") : QStringLiteral("false"));
        if (error->exitCode)
            attributes.insert(QStringLiteral("exit_code"), QString::number(*error->exitCode));
        if (error->inputFailure) {
            attributes.insert(QStringLiteral("input_failure_stage"),
                              ChildProcessInputWriteFailure::stageRawValue(error->inputFailure->stage));
            attributes.insert(QStringLiteral("input_error_code"), QString::number(error->inputFailure->errorCode));
        }
        TracingService::shared().record(QStringLiteral("statusline.custom_field.exec_failed"), attributes);
        return;
    }

    const CustomFieldExecutionResult::Success& success = *result.successValue();
    values_.insert(field.id, success.value);
    // A success may create the status record, so a field can show a value before the pane has
    // published any data.
    publishValues(true);
    attributes.insert(QStringLiteral("output_kind"), customFieldOutputKindRawValue(success.outputKind));
    TracingService::shared().record(QStringLiteral("statusline.custom_field.exec_succeeded"), attributes);
}

CustomFieldExecutionContext CustomFieldScheduler::makeContext() const
{
    CustomFieldExecutionContext context;
    context.currentData = monitor_.currentData();
    context.paneID = pane_.paneID;
    context.paneName = pane_.paneName;
    context.tabID = pane_.tabID;
    context.tabName = pane_.tabName;
    context.harness = pane_.harness;
    context.workingDirectory = pane_.workingDirectory;
    context.profileName = monitor_.profileName();
    context.extraEnvironment = pane_.environment;
    return context;
}

SpanAttributes CustomFieldScheduler::spanAttributes(const QString& fieldID, const QString& trigger) const
{
    return {{QStringLiteral("pane.name"), pane_.paneName},
            {QStringLiteral("pane.id"), Uuid::format(pane_.paneID)},
            {QStringLiteral("tab.id"), Uuid::format(pane_.tabID)},
            {QStringLiteral("tab.name"), pane_.tabName},
            {QStringLiteral("field_id"), fieldID},
            {QStringLiteral("trigger"), trigger}};
}

void CustomFieldScheduler::publishValues(bool createRecord)
{
    if (!monitor_.currentData() && !createRecord)
        return;
    // Works on a copy of the current record and replaces its whole set of custom values, keeping
    // the other members.
    StatusLineData data = monitor_.currentData().value_or(StatusLineData());
    data.customFields = values_;
    monitor_.setCurrentData(data);
}

void CustomFieldScheduler::dropTimer(const QString& fieldID)
{
    // Erasing the entry destroys the timer and so stops it; an id without a timer is ignored.
    timers_.erase(fieldID);
}

} // namespace zenquil
