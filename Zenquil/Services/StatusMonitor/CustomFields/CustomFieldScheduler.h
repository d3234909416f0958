#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Models/CustomFieldRunOutcome.h"
#include "Models/CustomStatusLineField.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldExecutionContext.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldExecutionResult.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace zenquil {

class PaneStatusMonitor;

// Keeps one pane's custom status-line fields running: each applicable field runs at once and
// then on its own repeating timer, never twice at the same time for one configuration, and a
// result that no longer belongs to the field as now configured is dropped. The last good
// value of each field lands in the monitor's currentData. Owned by the pane's monitor, which
// outlives it. GUI thread only.
class CustomFieldScheduler final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMinimumRefreshIntervalSeconds = 5;

    using Runner =
        std::function<QCoro::Task<CustomFieldExecutionResult>(CustomStatusLineField, CustomFieldExecutionContext)>;
    // A repeating timer; destroying it stops it.
    class RepeatingTimer {
    public:
        virtual ~RepeatingTimer() = default;
    };
    // Makes a timer whose first fire comes one interval from now.
    using TimerFactory =
        std::function<std::unique_ptr<RepeatingTimer>(std::chrono::milliseconds interval, std::function<void()> onFire)>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Dependencies {
        Runner runner;     // empty: the real command runner
        TimerFactory timers; // empty: timers on this thread's event loop
        WallClock clock;   // empty: the system clock
    };

    // The facts of the pane every run is given.
    struct Pane {
        QUuid paneID;
        QString paneName;
        QUuid tabID;
        QString tabName;
        Harness harness = Harness::Shell;
        std::optional<QString> workingDirectory;
        QMap<QString, QString> environment;
    };

    // `values` is where the field values are kept (the monitor's cache); it and the monitor
    // must outlive the scheduler.
    CustomFieldScheduler(PaneStatusMonitor& monitor, Pane pane, QMap<QString, CustomFieldRenderValue>& values,
                         Dependencies dependencies = {});
    ~CustomFieldScheduler() override;

    static qint64 effectiveRefreshIntervalSeconds(const CustomStatusLineField& field);

    // The full list of the pane's status-line configuration; fields of other tools are left
    // out, new or changed ones run at once, missing ones lose their value.
    void setCustomFields(const QList<CustomStatusLineField>& fields);
    // A run with the trigger "manual"; a field not scheduled as given is scheduled anew.
    CustomFieldRunOutcome runCustomFieldNow(const CustomStatusLineField& field);
    // Drops every timer and all state; results still to come are then stale. Later calls
    // start nothing.
    void stop();

    const QMap<QString, CustomStatusLineField>& scheduledCustomFields() const { return scheduled_; }
    qint64 generation(const QString& fieldID) const { return generations_.value(fieldID, 0); }
    bool isInFlight(const QString& fieldID) const { return inFlight_.contains(fieldID); }
    bool hasTimer(const QString& fieldID) const { return timers_.contains(fieldID); }

private:
    void scheduleCustomField(const CustomStatusLineField& field, const QString& trigger);
    CustomFieldRunOutcome runCustomField(const CustomStatusLineField& field, const QString& trigger);
    void applyCustomFieldResult(const CustomStatusLineField& field, const CustomFieldExecutionResult& result,
                                std::chrono::system_clock::time_point startedAt, const QString& trigger,
                                qint64 generation);
    static QCoro::Task<void> perform(QPointer<CustomFieldScheduler> self, CustomStatusLineField field,
                                     CustomFieldExecutionContext context, QString trigger, qint64 generation,
                                     std::chrono::system_clock::time_point startedAt);
    CustomFieldExecutionContext makeContext() const;
    SpanAttributes spanAttributes(const QString& fieldID, const QString& trigger) const;
    void publishValues(bool createRecord);
    void dropTimer(const QString& fieldID);

    PaneStatusMonitor& monitor_;
    Pane pane_;
    QMap<QString, CustomFieldRenderValue>& values_;
    Dependencies dependencies_;

    QMap<QString, CustomStatusLineField> scheduled_;
    std::map<QString, std::unique_ptr<RepeatingTimer>> timers_;
    QMap<QString, qint64> generations_;
    QMap<QString, qint64> inFlight_;
    bool stopped_ = false;
};

} // namespace zenquil
