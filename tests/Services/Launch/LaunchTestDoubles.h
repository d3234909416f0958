/*
 * Stands in for the monitors, credential injection, revoker, port allocator and password source
 * that a pane launch needs, so launch code can be tested on fixed values.
 * LaunchFixture::dependencies() bundles the fakes as shared pointers; the code under test calls
 * them, and the test then reads their public lists and counters. Monitors built by one factory
 * write to one log, which keeps their calls in a single order. Spans and invariant reports sit in
 * process-wide singletons that the fixture clears when it is built and destroyed, so two fixtures
 * alive at once would erase each other's records.
 */
#pragma once

#include "Workspace/AgentControlCredentialRevoker.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Workspace/AgentControlLaunchInjection.h"
#include "Services/Launch/PaneLaunchDependencies.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Workspace/PaneMonitorFactory.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"
#include "support/QStringPrinting.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

namespace zenquil::testing {

// A monitor with fixed per-pane paths that logs what is done to it.
class FakeLaunchMonitor final : public PaneLaunchMonitor {
public:
    FakeLaunchMonitor(const PaneMonitorParameters& parameters, std::shared_ptr<QStringList> log, bool cursorProvider)
        : parameters_(parameters)
        , log_(std::move(log))
        , cursorProvider_(cursorProvider)
    {
    }
    // The log is co-owned with the factory, so this last entry can still be read once the monitor
    // is gone. It shows whether a monitor was stopped before it was destroyed.
    ~FakeLaunchMonitor() override { *log_ << tag() + QStringLiteral(" destroyed"); }

    Harness harness() const override { return parameters_.harness; }
    void start() override { *log_ << tag() + QStringLiteral(" start"); }
    void stop() override { *log_ << tag() + QStringLiteral(" stop"); }

    // The launch files a real monitor's provider would hand over, at fixed paths.
    PaneLaunchFiles prepareLaunch() override
    {
        PaneLaunchFiles files;
        // OpenCode and Shell return empty launch files, and so does Cursor when cursorProvider_ is
        // false. The pane's formatted ID is part of each path, so two panes never share one.
        switch (parameters_.harness) {
        case Harness::Claude:
            files.commandFile = QStringLiteral("/run/z/zenquil-settings-") + id() + QStringLiteral(".json");
            break;
        // Codex alone logs its preparation, so a test can see whether it came before or after
        // "start" and "stop". Nothing is written to disk; the paths are plain text.
        case Harness::Codex:
            *log_ << tag() + QStringLiteral(" writeCodexHookScript");
            files.commandFile = QStringLiteral("/run/z/zenquil-codex-hook-") + id() + QStringLiteral(".py");
            files.environment << QStringLiteral("ZENQUIL_CODEX_HOOK_RECORD_PATH=/run/z/zenquil-codex-session-") + id()
                                     + QStringLiteral(".json");
            break;
        case Harness::Cursor:
            if (cursorProvider_)
                files.environment << QStringLiteral("ZENQUIL_CURSOR_HOOK_DIR=/run/z/zenquil-cursor-") + id();
            break;
        case Harness::OpenCode:
        case Harness::Shell:
            break;
        }
        return files;
    }

private:
    QString id() const { return Uuid::format(parameters_.paneID); }
    // Names the harness but not the pane: two Codex monitors log identical lines, so tests with
    // several panes of one harness must tell them apart by the parameters in the factory's made
    // list.
    QString tag() const { return harnessRawValue(parameters_.harness) + QStringLiteral(" monitor"); }

    PaneMonitorParameters parameters_;
    std::shared_ptr<QStringList> log_;
    bool cursorProvider_;
};

class FakeMonitorFactory final : public PaneMonitorFactory {
public:
    // Every monitor gets this same list. Replacing the pointer later affects new monitors only;
    // existing ones go on writing to the old list.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QList<PaneMonitorParameters> made;
    // Whether Cursor monitors come with the Cursor provider.
    bool cursorProvider = true;
    // As the real factory does without a private runtime folder: no monitor for the tools
    // whose monitor needs per-pane files.
    bool noRuntimeFolder = false;

    std::unique_ptr<PaneLaunchMonitor> makeMonitor(const PaneMonitorParameters& parameters) override
    {
        // Recorded before the runtime folder check, so made also holds requests that ended in a
        // null monitor. Its size is the number of attempts, not of monitors.
        made << parameters;
        if (noRuntimeFolder && StatusLineMonitor::needsRuntimeFiles(parameters.harness))
            return nullptr;
        return std::make_unique<FakeLaunchMonitor>(parameters, log, cursorProvider);
    }
};

// Adds a token entry and "--mcp" to injected panes, or refuses with a set sentence.
class FakeInjection final : public AgentControlLaunchInjection {
public:
    QList<Request> requests;
    // While set, prepare() still records the request but returns this sentence before it touches
    // arguments or environment.
    std::optional<QString> refusal;
    std::optional<QString> cursorPluginDirectory;
    // Keeps the calls made with no directory too, as nullopt entries, so the size counts calls
    // rather than folders.
    QList<std::optional<QString>> removedPluginDirectories;

    Outcome prepare(const Request& request) override
    {
        requests << request;
        if (refusal)
            return Outcome::refused(*refusal);
        // The control entries are removed from every request that is not refused, even with
        // injection off. The fake's own entries are appended afterwards, so the removal cannot
        // take them out again.
        Prepared prepared{request.commandArgs, removingControlEnvironment(request.environment), std::nullopt};
        // All three conditions must hold. A Shell pane, or a request without settings, gets its
        // arguments back unchanged and no token even if injection is enabled.
        if (request.injectionEnabled && request.settings && request.harness != Harness::Shell) {
            prepared.environment << QStringLiteral("ZENQUIL_MCP_ENDPOINT=http://127.0.0.1:9/mcp")
                                 << QStringLiteral("ZENQUIL_MCP_TOKEN=secret-token");
            // A request without a command keeps none; it does not become a command made of "--mcp"
            // alone.
            if (prepared.commandArgs)
                prepared.commandArgs->append(QStringLiteral("--mcp"));
            if (request.harness == Harness::Cursor)
                prepared.cursorPluginDirectory = cursorPluginDirectory;
        }
        return Outcome::prepared(prepared);
    }
    // Returns the command as it came, so a test that expects arguments to be removed needs another
    // double.
    QStringList removingControlArguments(const QStringList& command, Harness) const override { return command; }
    void removeCursorPluginDirectory(const std::optional<QString>& directory) override
    {
        removedPluginDirectories << directory;
    }
};

// The optionals are stored as passed, so a test can tell a missing name from an empty one.
struct RevocationCall {
    QUuid paneID;
    std::optional<QString> paneName;
    std::optional<QUuid> tabID;
    std::optional<QString> tabName;
};

class RecordingRevoker final : public AgentControlCredentialRevoker {
public:
    QList<RevocationCall> calls;
    void revoke(const QUuid& paneID, const std::optional<QString>& paneName, const std::optional<QUuid>& tabID,
                const std::optional<QString>& tabName) override
    {
        calls << RevocationCall{paneID, paneName, tabID, tabName};
    }
};

// Fake services, a fixed host environment, port and password; captures spans and invariant
// reports for the life of a test.
class LaunchFixture {
public:
    // Static, because dependencies() passes it on as a plain function pointer, with no fixture
    // behind it.
    static QStringList applicationEnvironment()
    {
        return {QStringLiteral("HOME=/home/u"), QStringLiteral("__CFBundleIdentifier=com.example"),
                QStringLiteral("PATH=/usr/bin"), QStringLiteral("LANG=C.UTF-8")};
    }
    static inline const QString kPassword = QStringLiteral("test-password-0123456789");

    LaunchFixture()
    {
        // Records left by an earlier test are dropped here, so checks on exact counts start from
        // zero.
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
    }
    ~LaunchFixture()
    {
        // Capture is switched off before the lists are emptied, so the next test inherits neither
        // the mode nor the records.
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
        InvariantReporter::shared().setTestCaptureEnabled(false);
        InvariantReporter::shared().clearViolationsForTesting();
    }
    // The destructor of a copy would stop capture and wipe the records while the first fixture is
    // still in use.
    LaunchFixture(const LaunchFixture&) = delete;
    LaunchFixture& operator=(const LaunchFixture&) = delete;

    PaneLaunchDependencies dependencies() const
    {
        PaneLaunchDependencies d;
        d.monitors = monitors;
        d.agentControl = injection;
        d.credentials = revoker;
        // The callbacks hold a pointer to this fixture, so it must outlive the returned
        // dependencies. They read port at call time, so a test may change it later, while
        // uiTesting and the three fakes are copied now and must be set before this call.
        d.allocatePort = [this](double timeout) {
            portTimeouts << timeout;
            return port;
        };
        d.generateServerPassword = [this] {
            ++passwordsGenerated;
            return kPassword;
        };
        d.applicationEnvironment = &applicationEnvironment;
        d.uiTesting = uiTesting;
        return d;
    }

    QList<TracingService::RecordedEvent> events() const { return TracingService::shared().recordedEventsForTesting(); }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& event : events())
            names << event.name;
        return names;
    }
    // Returns the first match. When a name is recorded twice, go through events() to reach the
    // later one.
    std::optional<TracingService::RecordedEvent> event(const QString& name) const
    {
        for (const auto& e : events()) {
            if (e.name == name)
                return e;
        }
        return std::nullopt;
    }
    QList<InvariantViolation> violations() const { return InvariantReporter::shared().violationsForTesting(); }

    std::shared_ptr<FakeMonitorFactory> monitors = std::make_shared<FakeMonitorFactory>();
    std::shared_ptr<FakeInjection> injection = std::make_shared<FakeInjection>();
    std::shared_ptr<RecordingRevoker> revoker = std::make_shared<RecordingRevoker>();
    // Each allocation returns this same number, so two panes of one fixture share it. Set it to
    // nullopt to play a failed allocation.
    std::optional<int> port = 4242;
    bool uiTesting = false;
    // Mutable because dependencies() is const and its callbacks still have to count.
    mutable QList<double> portTimeouts;
    mutable int passwordsGenerated = 0;
};

} // namespace zenquil::testing
