#pragma once

#include "Platform/Invariants/InvariantReporter.h"
#include "Services/StatusMonitor/Claude/ClaudeStatusProvider.h"
#include "Services/StatusMonitor/StatusLineMonitor.h"
#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/PrivateFile.h"
#include "Support/Uuid.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace zenquil::testing {

// A Claude pane's monitor over a runtime folder of the test's own, with captured spans and
// invariant reports. The folder's name holds a single quote, as a user's folder may.
class ClaudeMonitorTestBase : public StatusMonitorTestBase {
protected:
    ClaudeMonitorTestBase()
    {
        runtime = home.path(QStringLiteral("run'time")) + QLatin1Char('/');
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        InvariantReporter::shared().setTestCaptureEnabled(true);
        InvariantReporter::shared().clearViolationsForTesting();
    }
    ~ClaudeMonitorTestBase() override
    {
        for (auto& m : monitors)
            m->stop();
        InvariantReporter::shared().clearViolationsForTesting();
        InvariantReporter::shared().setTestCaptureEnabled(false);
    }

    StatusLineMonitor& claudeMonitor(std::optional<QString> folder = QStringLiteral("/w/main"),
                                     std::chrono::milliseconds gitRefresh = std::chrono::milliseconds(15000))
    {
        PaneMonitorParameters p;
        p.paneID = Uuid::create();
        p.paneName = QStringLiteral("Pane C");
        p.workingDirectory = std::move(folder);
        p.harness = Harness::Claude;
        p.processStartTime = Date::now();
        p.tabID = Uuid::create();
        p.tabName = QStringLiteral("Tab C");
        StatusLineMonitor::Dependencies deps;
        deps.pullRequests = tracker;
        deps.runtimeFolder = runtime;
        deps.gitRefreshInterval = gitRefresh;
        monitors.push_back(std::make_unique<StatusLineMonitor>(p, std::move(deps)));
        return *monitors.back();
    }

    // The monitor's Claude provider; the monitor must not have stopped.
    static ClaudeStatusProvider& claude(const StatusLineMonitor& m)
    {
        auto* provider = dynamic_cast<ClaudeStatusProvider*>(m.provider());
        if (!provider)
            ADD_FAILURE() << "no Claude provider";
        return *provider;
    }

    // Spans of one name, in order.
    QList<SpanAttributes> spans(const QString& name) const
    {
        QList<SpanAttributes> out;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name == name)
                out << e.attributes;
        }
        return out;
    }
    QList<InvariantViolation> violations() const { return InvariantReporter::shared().violationsForTesting(); }

    // Appends bytes to a file as a hook would.
    static void append(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // One hook-log line for an event, with the other members as the script writes them.
    static QByteArray hookLine(const QString& event, const QJsonObject& members = {})
    {
        QJsonObject line{{QStringLiteral("hook_event_name"), event}};
        for (const char* key : {"type", "message", "agent_id", "agent_type", "tool_name", "subagent_type",
                                "transcript_path", "session_id"})
            line.insert(QLatin1String(key), QJsonValue::Null);
        for (auto it = members.begin(); it != members.end(); ++it)
            line.insert(it.key(), it.value());
        line.insert(QStringLiteral("timestamp"), 1765800000.25);
        return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }

    QString runtime;
    std::shared_ptr<FakePullRequestTracker> tracker = std::make_shared<FakePullRequestTracker>();
    std::vector<std::unique_ptr<StatusLineMonitor>> monitors;
};

} // namespace zenquil::testing
