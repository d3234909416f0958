#include "Platform/Terminal/TerminalController.h"

#include "Platform/Process/ProcessEnvironment.h"
#include "Platform/Process/ShellCommandLine.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Secrets.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

namespace zenquil {

namespace {

const QString kExitedEvent = QStringLiteral("terminal.process.exited");

void recordExit(SpanAttributes attributes, std::optional<int> exitCode)
{
    attributes.insert(QStringLiteral("exit_code"), exitCode ? QString::number(*exitCode) : QStringLiteral("nil"));
    TracingService::shared().record(kExitedEvent, attributes);
}

} // namespace

TerminalController::TerminalController(QObject* parent)
    : QObject(parent)
    , session_(new TerminalSession(this))
{
    connect(session_, &TerminalSession::attentionRaised, this, &TerminalController::attentionRaised);
    session_->onSelectionChanged = [this](bool value) { setHasSelection(value); };
    connect(session_, &TerminalSession::processFinished, this, &TerminalController::onProcessFinished);

    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(0);
    connect(settleTimer_, &QTimer::timeout, this, &TerminalController::startProcess);
}

TerminalController::~TerminalController()
{
    // Dropped while the process runs: its end is still recorded once it is reaped. The reaper
    // thread may outlive the application, so the record goes through its event loop.
    if (session_->isProcessRunning() || session_->isProcessStarting())
        session_->setExitAfterDropHandler([context = session_->telemetryContext()](std::optional<int> code) {
            postTo(QCoreApplication::instance(), [context, code] { recordExit(context, code); });
        });
}

void TerminalController::raiseAttention(const PaneAttentionEvent& event)
{
    emit attentionRaised(event);
}

bool TerminalController::hasAttentionListener() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TerminalController::attentionRaised));
}

void TerminalController::setPendingCommandArgs(const std::optional<QStringList>& args)
{
    if (pendingCommandArgs_ == args)
        return;
    pendingCommandArgs_ = args;
    emit pendingCommandArgsChanged();
}

void TerminalController::setPendingDirectory(const std::optional<QString>& directory)
{
    if (pendingDirectory_ == directory)
        return;
    pendingDirectory_ = directory;
    emit pendingDirectoryChanged();
}

void TerminalController::setPendingEnvironment(const std::optional<QStringList>& environment)
{
    if (pendingEnvironment_ == environment)
        return;
    pendingEnvironment_ = environment;
    emit pendingEnvironmentChanged();
}

void TerminalController::setPendingShell(const std::optional<QString>& shell)
{
    if (pendingShell_ == shell)
        return;
    pendingShell_ = shell;
    emit pendingShellChanged();
}

void TerminalController::setProcessState(const ProcessState& state)
{
    if (processState_ == state)
        return;
    processState_ = state;
    emit processStateChanged();
}

void TerminalController::setHasSelection(bool value)
{
    if (hasSelection_ == value)
        return;
    hasSelection_ = value;
    emit hasSelectionChanged();
}

TerminalController::CommandLine TerminalController::commandLine(const QString& shell) const
{
    CommandLine command;
    if (pendingCommandArgs_) {
        ShellCommandLine::Invocation invocation = ShellCommandLine::interactive(shell, *pendingCommandArgs_);
        command.arguments = std::move(invocation.arguments);
        command.environment = std::move(invocation.environment);
        // The record never carries the value of a secret-bearing flag.
        command.recordedArguments = ShellCommandLine::interactive(shell, redactArguments(*pendingCommandArgs_)).text();
    }
    return command;
}

bool TerminalController::beginStart()
{
    if (started_)
        return false;
    started_ = true;
    settleTimer_->stop();
    return true;
}

void TerminalController::startProcess()
{
    if (!beginStart())
        return;
    const QString shell = pendingShell_ ? *pendingShell_ : ShellResolver::detectedLoginShell();
    const CommandLine command = commandLine(shell);
    const QStringList environment =
        ProcessEnvironment::sanitize(pendingEnvironment_.value_or(QStringList{}) + command.environment,
                                     ProcessEnvironment::systemConfigurationDirectory());
    const pid_t pid = session_->startProcess(shell, command.arguments, environment, pendingDirectory_);
    recordProcessStarted(shell, command.recordedArguments, pendingDirectory_);
    if (pid > 0)
        setProcessState(ProcessState::running(qint32(pid)));
}

void TerminalController::startInBackground()
{
    if (!beginStart())
        return;
    const QString shell = pendingShell_ ? *pendingShell_ : ShellResolver::detectedLoginShell();
    const CommandLine command = commandLine(shell);
    connect(
        session_, &TerminalSession::processStarted, this,
        [this] {
            if (const pid_t pid = session_->processId(); pid > 0)
                setProcessState(ProcessState::running(qint32(pid)));
        },
        Qt::SingleShotConnection);
    // The environment reads the system's PATH files: that is done where the spawn runs.
    session_->startProcessInBackground(
        shell, command.arguments,
        [pending = pendingEnvironment_.value_or(QStringList{}) + command.environment] {
            return ProcessEnvironment::sanitize(pending, ProcessEnvironment::systemConfigurationDirectory());
        },
        pendingDirectory_);
    recordProcessStarted(shell, command.recordedArguments, pendingDirectory_);
}

void TerminalController::startWhenSettled()
{
    if (startRequested_ || started_)
        return;
    startRequested_ = true;
    connect(session_, &TerminalSession::resized, this, [this] {
        if (started_)
            return;
        if (settleAttempts_ < kMaxSettleAttempts) {
            ++settleAttempts_;
            settleTimer_->start(); // restart: wait for a turn without a change
        } else if (!settleTimer_->isActive()) {
            settleTimer_->start();
        }
    });
    if (session_->hasViewSize())
        settleTimer_->start();
}

void TerminalController::recordProcessStarted(const QString& executable, const QString& arguments,
                                              const std::optional<QString>& workingDirectory)
{
    SpanAttributes attributes = session_->telemetryContext();
    attributes.insert(QStringLiteral("executable"), executable);
    attributes.insert(QStringLiteral("args"), arguments);
    attributes.insert(QStringLiteral("working_directory"), workingDirectory.value_or(QString()));
    // The environment is never recorded.
    postTo(QCoreApplication::instance(), [attributes] {
        TracingService::shared().record(QStringLiteral("terminal.process.started"), attributes);
    });
}

void TerminalController::onProcessFinished(std::optional<int> exitCode)
{
    const QPointer<TerminalController> guard(this);
    const SpanAttributes snapshot = session_->telemetryContext();
    const std::optional<int> signal = session_->processExitSignal();
    postTo(QCoreApplication::instance(), [guard, snapshot, exitCode, signal] {
        if (guard)
            guard->setProcessState(ProcessState::exited(exitCode, signal));
        recordExit(guard ? guard->session_->telemetryContext() : snapshot, exitCode);
    });
}

} // namespace zenquil
