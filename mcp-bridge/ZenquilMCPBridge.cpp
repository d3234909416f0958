/*
 * Runs the bridge process from start to exit status. main() builds the configuration from the
 * environment, then runs a coroutine on Qt's event loop that bridges the stdio transport and the
 * HTTP one. An error from either step becomes text in describe() and ends in fail(), which
 * shortens it, logs it and prints one line before exiting with 1. Qt's messages and the bridge's
 * own entries share the journal object that logger() creates.
 */
#include "ZenquilMCPBridge.h"

#include "BridgeJournal.h"
#include "StdioStatusFlags.h"
#include "Support/CancelToken.h"
#include "Support/FileDescriptor.h"
#include "ZenquilMCPBridgeCore/BridgeTransports/AuthenticatedHTTPClientTransport.h"
#include "ZenquilMCPBridgeCore/BridgeTransports/BoundedStdioTransport.h"
#include "ZenquilMCPBridgeCore/MCPBridgeConfiguration.h"
#include "ZenquilMCPBridgeCore/MCPBridgeConfigurationError.h"
#include "ZenquilMCPBridgeCore/MCPBridgeLimits.h"
#include "ZenquilMCPBridgeCore/MCPTransportBridge/MCPTransportBridge.h"
#include "ZenquilMCPBridgeCore/MCPTransportError.h"
#include "ZenquilMCPBridgeCore/SystemError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <optional>

#include <unistd.h>

namespace zenquil {

namespace {

// Qt's own warnings (network, folders, thread teardown) never reach standard error.
void handleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    BridgeJournal::Priority priority = BridgeJournal::Priority::Debug;
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg: priority = BridgeJournal::Priority::Info; break;
    case QtWarningMsg: priority = BridgeJournal::Priority::Warning; break;
    case QtCriticalMsg: priority = BridgeJournal::Priority::Error; break;
    case QtFatalMsg: priority = BridgeJournal::Priority::Critical; break;
    }
    ZenquilMCPBridge::logger().write(priority, message);
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

// Leaves through _exit(), so no destructor runs and the stdio flags have to be restored by hand
// first.
[[noreturn]] void fail(const QString& description, const StdioStatusFlags& flags)
{
    const QString cut = ZenquilMCPBridge::cutDescription(description);
    ZenquilMCPBridge::logger().write(BridgeJournal::Priority::Error, QStringLiteral("Bridge run failed: ") + cut);
    flags.restore();
    FileDescriptor::writeAll(STDERR_FILENO, ZenquilMCPBridge::failureLine(cut));
    // Nothing of Qt's teardown may add to standard error.
    ::_exit(1);
}

struct RunOutcome {
    bool finished = false;
    std::exception_ptr error;
};

QCoro::Task<void> runBridge(MCPTransportBridge* bridge, RunOutcome* outcome)
{
    try {
        co_await bridge->run();
    } catch (...) {
        // Kept for main(), which looks at the outcome and never at the task's own result.
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    QCoreApplication::quit();
}

} // namespace

const BridgeJournal& ZenquilMCPBridge::logger()
{
    // Never destroyed: Qt may still report while the process ends.
    static const BridgeJournal* journal = [] {
        // Read once, on the first call; a later change to the variable has no effect.
        const QString path = qEnvironmentVariable(BridgeJournal::socketPathVariable);
        return path.isEmpty() ? new BridgeJournal() : new BridgeJournal(path);
    }();
    return *journal;
}

QString ZenquilMCPBridge::describe(const std::exception_ptr& error)
{
    // Rethrowing is how the stored exception gets its type back, so the pointer must not be null.
    // The specific types come before std::exception, which would otherwise catch those derived
    // from it.
    try {
        std::rethrow_exception(error);
    } catch (const MCPBridgeConfigurationError& e) {
        return e.description();
    } catch (const MCPTransportError& e) {
        return e.description();
    } catch (const SystemError& e) {
        return e.description();
    } catch (const Cancelled&) {
        return QStringLiteral("The bridge was cancelled.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString ZenquilMCPBridge::cutDescription(const QString& description)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, description);
    int count = 0;
    // Counts whole graphemes, so a cut never separates a letter from its combining mark. For "e",
    // a combining accent and "x" the boundaries are 2 and 3, so a limit of 1 would keep two code
    // units. Empty text has no next boundary and comes back unchanged.
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == maximumDescriptionCharacters)
            return description.left(graphemes.position());
    }
    return description;
}

QByteArray ZenquilMCPBridge::failureLine(const QString& cutDescription)
{
    return QByteArrayLiteral("Zenquil MCP bridge failed: ") + cutDescription.toUtf8() + '\n';
}

int ZenquilMCPBridge::main(int argc, char** argv)
{
    // Installed before the application object exists, so warnings from its construction are caught
    // too.
    qInstallMessageHandler(handleQtMessage);
    // A reader that went away shows as a broken-pipe error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Must be captured before the stdio transport exists, as that makes both descriptors
    // non-blocking.
    const StdioStatusFlags flags;
    QCoreApplication application(argc, argv);

    std::optional<MCPBridgeConfiguration> configuration;
    try {
        configuration.emplace(processEnvironment());
    } catch (...) {
        fail(describe(std::current_exception()), flags);
    }
    const QUrl& endpoint = configuration->endpoint();
    // A URL without a port reports -1, logged as 0; with no host either the entry reads "?:0".
    logger().write(BridgeJournal::Priority::Info,
                   QStringLiteral("Bridge configuration accepted for %1:%2")
                       .arg(endpoint.host().isEmpty() ? QStringLiteral("?") : endpoint.host())
                       .arg(std::max(endpoint.port(), 0)));

    // Declared outside the block so that it outlives the coroutine, which writes to it through a
    // pointer.
    RunOutcome outcome;
    {
        AuthenticatedHTTPClientTransport remote(endpoint, configuration->bearerToken());
        BoundedStdioTransport local(STDIN_FILENO, STDOUT_FILENO, MCPBridgeLimits::maximumMessageBytes);
        MCPTransportBridge bridge(local, remote);
        QCoro::Task<void> running = runBridge(&bridge, &outcome);
        // The coroutine starts running at the call and may finish before the event loop starts.
        // Its quit() would then have no effect and exec() would not return.
        if (!outcome.finished)
            QCoreApplication::exec();
        if (outcome.error)
            fail(describe(outcome.error), flags);
        // The transports go here, the stdio reader thread with them.
    }
    logger().write(BridgeJournal::Priority::Info, QStringLiteral("Bridge exited cleanly."));
    flags.restore();
    return 0;
}

} // namespace zenquil
