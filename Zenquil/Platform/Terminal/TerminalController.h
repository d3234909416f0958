#pragma once

#include "Models/PaneAttentionEvent.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

namespace zenquil {

class TerminalSession;

// The model object of one pane's terminal: it owns the pane's headless terminal session,
// holds the launch request the workspace prepares (shell, folder, environment, command
// line), starts the process once, records its start and end, and publishes the process
// state and whether the view has a selection. One controller serves one process run; a
// restart uses a new controller. Its owners stop the process through session()->terminate().
// GUI thread only; needs no QtGui or QtWidgets.
class TerminalController : public QObject {
    Q_OBJECT
public:
    class ProcessState {
    public:
        enum class Kind { Running, Exited, Idle };

        static ProcessState running(qint32 pid) { return ProcessState(Kind::Running, pid, std::nullopt); }
        // A signal that ended the process comes without a code.
        static ProcessState exited(std::optional<qint32> code, std::optional<int> signal = std::nullopt)
        {
            ProcessState state(Kind::Exited, 0, code);
            state.signal_ = code ? std::nullopt : signal;
            return state;
        }
        static ProcessState idle() { return ProcessState(); }

        ProcessState() = default;
        Kind kind() const { return kind_; }
        qint32 pid() const { return pid_; }                            // Running only
        const std::optional<qint32>& exitCode() const { return code_; } // Exited only
        const std::optional<int>& exitSignal() const { return signal_; } // Exited only
        bool operator==(const ProcessState&) const = default;

    private:
        ProcessState(Kind kind, qint32 pid, std::optional<qint32> code)
            : kind_(kind)
            , pid_(pid)
            , code_(code)
        {
        }
        Kind kind_ = Kind::Idle;
        qint32 pid_ = 0;
        std::optional<qint32> code_;
        std::optional<int> signal_;
    };

    // Size changes that restart the wait for a settled size, at most; then it starts anyway.
    static constexpr int kMaxSettleAttempts = 10;

    explicit TerminalController(QObject* parent = nullptr);
    ~TerminalController() override;

    TerminalSession* session() const { return session_; }

    ProcessState processState() const { return processState_; }
    bool hasSelection() const { return hasSelection_; }

    const std::optional<QStringList>& pendingCommandArgs() const { return pendingCommandArgs_; }
    void setPendingCommandArgs(const std::optional<QStringList>& args);
    const std::optional<QString>& pendingDirectory() const { return pendingDirectory_; }
    void setPendingDirectory(const std::optional<QString>& directory);
    const std::optional<QStringList>& pendingEnvironment() const { return pendingEnvironment_; }
    void setPendingEnvironment(const std::optional<QStringList>& environment);
    const std::optional<QString>& pendingShell() const { return pendingShell_; }
    void setPendingShell(const std::optional<QString>& shell);

    // Sends an attention event that reached the pane by another road (a tool's hook) the same
    // way as the terminal's own.
    void raiseAttention(const PaneAttentionEvent& event);
    // Whether anything listens to attentionRaised (an unwired old terminal has nobody).
    bool hasAttentionListener() const;

    // Starts the process from the pending values, once: later calls do nothing. The shell
    // is the pending one, else $SHELL, else the fallback shell; a command line runs as
    // `<shell> -i -c <quoted command>` (ShellCommandLine::interactive), no command starts
    // the bare shell.
    void startProcess();
    // Starts the process once the view's size has settled: after the first size the view
    // gives, on the first event-loop turn without another size change, or after
    // kMaxSettleAttempts changes at the latest.
    void startWhenSettled();
    // Starts the process from the pending values now, once, without waiting for a view: it is
    // spawned off this thread at the terminal's current size, and the state turns to running
    // when it has started. Sizes a view gives later resize its pty; what it prints meanwhile
    // is on the screen the view shows.
    void startInBackground();
    // Whether a start ran (also one that started nothing).
    bool hasStarted() const { return started_; }

signals:
    // Every attention event of the terminal: its bell and OSC 777, and raiseAttention.
    void attentionRaised(const PaneAttentionEvent& event);
    void processStateChanged();
    void hasSelectionChanged();
    void pendingCommandArgsChanged();
    void pendingDirectoryChanged();
    void pendingEnvironmentChanged();
    void pendingShellChanged();

private:
    struct CommandLine {
        QStringList arguments;
        QStringList environment; // added to the pending environment
        QString recordedArguments;
    };
    CommandLine commandLine(const QString& shell) const;
    bool beginStart();
    void setProcessState(const ProcessState& state);
    void setHasSelection(bool value);
    void recordProcessStarted(const QString& executable, const QString& arguments,
                              const std::optional<QString>& workingDirectory);
    void onProcessFinished(std::optional<int> exitCode);
    void armSettleTimer();

    TerminalSession* session_ = nullptr;
    ProcessState processState_;
    bool hasSelection_ = false;
    std::optional<QStringList> pendingCommandArgs_;
    std::optional<QString> pendingDirectory_;
    std::optional<QStringList> pendingEnvironment_;
    std::optional<QString> pendingShell_;

    bool started_ = false;
    bool startRequested_ = false;
    int settleAttempts_ = 0;
    QTimer* settleTimer_ = nullptr;
};

} // namespace zenquil
