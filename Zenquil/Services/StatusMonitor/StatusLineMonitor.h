#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Models/CustomFieldRunOutcome.h"
#include "Models/PullRequest.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/CustomFields/CustomFieldScheduler.h"
#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/StatusProviderRegistry.h"
#include "Workspace/PaneLaunchMonitor.h"
#include "Workspace/PaneMonitorParameters.h"
#include "Workspace/PullRequestTracker.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace zenquil {

// One pane's status watcher: the provider the registry makes for the pane's tool, whose
// snapshots become currentData and whose events the pane hears. Every pane with a folder
// follows the pull request of its branch. Made by the tab, started and stopped once by the
// pane; destroying it stops nothing, so the owner calls stop() first. GUI thread only.
class StatusLineMonitor final : public PaneLaunchMonitor, public CustomFieldManualRunner {
    Q_OBJECT
public:
    struct Dependencies {
        StatusProviderRegistry providers = StatusProviderRegistry::standard();
        // Null: the workspace's tracker at the time the monitor is made.
        std::shared_ptr<PullRequestTracker> pullRequests;
        // Empty: the private runtime folder.
        QString runtimeFolder;
        std::chrono::milliseconds gitRefreshInterval{15000};
        // Whether pull-request tracking is on, from the settings in memory; unset: on.
        std::function<bool()> pullRequestTrackingEnabled;
        // Empty members: the real command runner, event-loop timers and the system clock.
        CustomFieldScheduler::Dependencies customFields;
    };

    explicit StatusLineMonitor(const PaneMonitorParameters& parameters);
    StatusLineMonitor(const PaneMonitorParameters& parameters, Dependencies dependencies);
    ~StatusLineMonitor() override;

    // Whether the tool's provider works through per-pane files in the runtime folder.
    static bool needsRuntimeFiles(Harness harness);

    Harness harness() const override { return harness_; }
    void start() override;
    void stop() override;
    void configureAttentionWatcher(bool enabled) override;
    PaneLaunchFiles prepareLaunch() override;
    void refreshLaunchFiles() override;

    void setCustomFields(const QList<CustomStatusLineField>& fields) override;
    CustomFieldRunOutcome runCustomFieldNow(const CustomStatusLineField& field) override;
    const CustomFieldScheduler& customFieldScheduler() const { return *customFieldScheduler_; }

    const QUuid& paneID() const { return paneID_; }
    const QString& paneName() const { return paneName_; }
    const QUuid& tabID() const { return tabID_; }
    const QString& tabName() const { return tabName_; }
    const std::optional<QString>& workingDirectory() const { return workingDirectory_; }
    // The pane's file of the kind; empty without a usable runtime folder.
    QString runtimeFilePath(PaneRuntimeFiles::Kind kind) const;
    // Every per-pane file, all removed by stop().
    QStringList runtimeFilePaths() const;
    const std::optional<StatusProviderContext>& providerContext() const { return providerContext_; }
    const QMap<QString, QString>& customFieldEnvironment() const { return customFieldEnvironment_; }
    // The pane's provider; null for panes without a folder and tools without a provider.
    StatusLineDataProvider* provider() const { return provider_.get(); }

    const std::optional<StatusLineData::Repo>& cachedRepoIdentity() const { return cachedRepoIdentity_; }
    const std::optional<QString>& lastKnownPRState() const { return lastKnownPRState_; }
    bool hasFiredResolutionNotification() const { return hasFiredResolutionNotification_; }

    // "pane.name", "pane.id", "tab.id", "tab.name".
    SpanAttributes paneAttributes() const;
    // The pane attributes and "provider", the tool's raw value.
    SpanAttributes providerAttributes() const;

signals:
    void cachedRepoIdentityChanged();

private:
    void buildProvider(const StatusProviderRegistry& registry);
    StatusProviderHooks makeProviderHooks();
    void applyProviderSnapshot(const StatusLineData& snapshot);
    void handleProviderAttention(const PaneAttentionEvent& event);
    void recordEventArrival(const PaneToolEvent& event) const;
    void handleToolEvent(const PaneToolEvent& event);

    void subscribeToPullRequests();
    void handlePRData(const std::optional<PullRequest>& pr);
    void checkForPRResolutionTransition(const std::optional<PullRequest>& pr);
    void startRepoIdentityFetch(const QString& cwd);
    static QCoro::Task<void> fetchRepoIdentityInto(QPointer<StatusLineMonitor> self, QString cwd);

    QUuid paneID_;
    QString paneName_;
    QUuid tabID_;
    QString tabName_;
    std::optional<QString> workingDirectory_;
    Harness harness_;
    QString runtimeFolder_;
    std::optional<StatusProviderContext> providerContext_;
    QMap<QString, QString> customFieldEnvironment_;

    std::shared_ptr<PullRequestTracker> pullRequests_;

    std::unique_ptr<StatusLineDataProvider> provider_;

    std::optional<StatusLineData::Repo> cachedRepoIdentity_;
    QMap<QString, CustomFieldRenderValue> cachedCustomFieldValues_;

    std::optional<QString> lastKnownPRState_;
    std::optional<qint64> lastKnownPRNumber_;
    bool hasFiredResolutionNotification_ = false;

    bool started_ = false;
    bool stopped_ = false;

    // Last: it holds the value cache above and the monitor itself.
    std::unique_ptr<CustomFieldScheduler> customFieldScheduler_;
};

} // namespace zenquil
