#pragma once

#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Support/CancelToken.h"
#include "Support/Date.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTimer;

namespace zenquil {

// What any tool, or a plain shell, yields without its help: the tool's version line, the
// folder's git branch and changed lines, and the time since the pane's process started. The
// provider of shell panes and the baseline of providers that add their own sources. Every
// probe runs through the POSIX command shell in the pane's folder with standard input from
// the null device, GIT_TERMINAL_PROMPT=0 and a session of its own; one that outlives the
// time-out, or the provider, is terminated, then killed, and yields nothing. GUI thread only.
class ToolAgnosticDataProvider final : public QObject, public StatusLineDataProvider {
    Q_OBJECT
public:
    struct Options {
        QString shell;                             // empty: the POSIX command shell
        std::chrono::milliseconds probeTimeout{10000};
        std::chrono::milliseconds killGrace{1000};
        std::chrono::milliseconds refreshInterval{15000};
    };

    // toolCommand is the word placed before " --version" in the version probe.
    ToolAgnosticDataProvider(QString workingDirectory, QString toolCommand, Date processStartTime,
                             QObject* parent = nullptr);
    ToolAgnosticDataProvider(QString workingDirectory, QString toolCommand, Date processStartTime, Options options,
                             QObject* parent = nullptr);
    ~ToolAgnosticDataProvider() override;

    // Probes the version once, refreshes at once and then every refresh interval.
    void start() override;
    // Ends the periodic refresh; a probe or refresh under way still delivers.
    void stop() override;

    const QString& workingDirectory() const { return workingDirectory_; }
    const QString& toolCommand() const { return toolCommand_; }
    Date processStartTime() const { return processStartTime_; }
    const std::optional<QString>& versionFetchedVersion() const { return versionFetchedVersion_; }
    bool isRefreshScheduled() const { return refreshTimer_ != nullptr; }

    // The snapshot fields this provider owns; every other member absent.
    static StatusLineData snapshot(const QString& workingDirectory, const std::optional<QString>& branch,
                                   const std::optional<std::pair<qint64, qint64>>& lineCounts,
                                   const std::optional<QString>& version, Date processStartTime, Date now);

    // One refresh now, beside the periodic ones; its snapshot arrives through onUpdate.
    void refreshNow();

private:
    static QCoro::Task<void> probeVersion(QPointer<ToolAgnosticDataProvider> self);
    static QCoro::Task<void> refresh(QPointer<ToolAgnosticDataProvider> self);
    // The command's standard output: nothing for a failed start, a non-zero exit, a run past
    // the time-out, empty output or output that is not UTF-8.
    QCoro::Task<std::optional<QString>> runShell(QString command) const;

    QString workingDirectory_;
    QString toolCommand_;
    Date processStartTime_;
    Options options_;
    QTimer* refreshTimer_ = nullptr;
    std::optional<QString> versionFetchedVersion_;
    // Cancelled when the provider goes: nobody is left for what its probes would find.
    CancelToken gone_;
};

} // namespace zenquil
