#pragma once

#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Tracing/SpanAttributes.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"
#include "Services/StatusMonitor/ToolAgnosticDataProvider.h"
#include "Support/AgentFileReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace zenquil {

class FileSystemEventWatcher;
struct CursorLifecyclePayload;

// The status of one pane running Cursor's agent. Our user-wide hook scripts copy each hook
// payload into this provider's own folder (handed to the agent as ZENQUIL_CURSOR_HOOK_DIR):
// "hook.json" gives the model, "lifecycle.json" whether a turn is running, "attention.json" a
// finished turn that wants the user. Snapshots add the model to the tool-agnostic facts of
// the pane's folder. GUI thread only.
class CursorDataProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    struct Options {
        ToolAgnosticDataProvider::Options baseline;
        // Where the Cursor attention switch is read; unset: the notification settings file.
        std::function<std::optional<NotificationConfig>()> readNotificationConfig;
        // The folder the hook folder is made in; empty: the private runtime folder.
        QString hookFolderParent;
        std::chrono::milliseconds attentionDebounce{150};
    };

    explicit CursorDataProvider(const StatusProviderContext& context, QObject* parent = nullptr);
    CursorDataProvider(const StatusProviderContext& context, Options options, QObject* parent = nullptr);
    ~CursorDataProvider() override;

    // Makes the hook folder and its empty files, takes a share of the user-wide hooks (in the
    // background), starts the watchers, the version probe and the periodic refresh.
    void start() override;
    // Undoes start: watchers and timers end, the share of the hooks is given back and the
    // hook folder is deleted. A second stop, or one without a start, does nothing; dropping a
    // running provider stops it.
    void stop() override;
    // Drops any pending delivery and the current watcher; with enabled (and the provider not
    // stopping) starts a new one on a fresh, empty attention file.
    void configureAttentionWatcher(bool enabled) override;
    // The hook folder, in ZENQUIL_CURSOR_HOOK_DIR; nothing without one.
    PaneLaunchFiles prepareLaunch() override;

    // true = a turn is running, false = it stopped.
    std::function<void(bool working)> onActivityChanged;

    // Empty when there is no private folder to put it in.
    const QString& hookDirectoryPath() const { return hookDirectoryPath_; }
    const QString& hookOutputFilePath() const { return hookOutputFilePath_; }
    const QString& attentionFilePath() const { return attentionFilePath_; }
    const QString& lifecycleFilePath() const { return lifecycleFilePath_; }
    const QUuid& paneID() const { return paneID_; }
    const std::optional<StatusLineData::Model>& lastHookModel() const { return lastHookModel_; }
    const std::optional<QString>& activeConversationID() const { return activeConversationID_; }
    const std::optional<QString>& activeGenerationID() const { return activeGenerationID_; }
    const std::optional<QString>& versionFetchedVersion() const { return baseline_->versionFetchedVersion(); }
    bool isWatchingAttention() const { return attentionWatcher_ != nullptr; }

    static PaneAttentionEvent attentionEvent();

private:
    AgentFileReader makeReader(const QString& filePath, const QString& role);
    FileSystemEventWatcher* makeWatcher(const QString& filePath, const QString& role, void (CursorDataProvider::*onEvent)());
    void handleHookChanged();
    void handleLifecycleChanged();
    void handleAttentionChanged();
    void readAttention();
    void applyLifecyclePayload(const CursorLifecyclePayload& payload);
    void recordIgnoredLifecycle(const CursorLifecyclePayload& payload, const QString& reason);
    SpanAttributes cursorTraceAttributes(const SpanAttributes& attributes = {}) const;
    void record(const QString& name, const SpanAttributes& attributes = {}) const;
    bool attentionEnabledSetting() const;
    void dropWatcher(FileSystemEventWatcher*& watcher);
    void removeHookFolder() const;

    QUuid paneID_;
    QString paneName_;
    QUuid tabID_;
    QString tabName_;
    QString workingDirectory_;
    QString hookDirectoryPath_;
    QString hookOutputFilePath_;
    QString attentionFilePath_;
    QString lifecycleFilePath_;
    Options options_;
    // Whatever a hook script (or anyone) puts in the folder is read only as a regular file.
    AgentFileReader hookReader_{QString()};
    AgentFileReader attentionReader_{QString()};
    AgentFileReader lifecycleReader_{QString()};
    ToolAgnosticDataProvider* baseline_ = nullptr;
    FileSystemEventWatcher* hookWatcher_ = nullptr;
    FileSystemEventWatcher* attentionWatcher_ = nullptr;
    FileSystemEventWatcher* lifecycleWatcher_ = nullptr;
    QTimer* attentionDebounce_ = nullptr;
    std::optional<StatusLineData::Model> lastHookModel_;
    std::optional<QString> activeConversationID_;
    std::optional<QString> activeGenerationID_;
    std::optional<quint64> lastAttentionPayloadFingerprint_;
    bool isStopping_ = false;
    bool isRunning_ = false;
};

} // namespace zenquil
