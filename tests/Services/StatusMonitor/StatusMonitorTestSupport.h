#pragma once

#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Workspace/PullRequestTracker.h"
#include "support/QueuedTurns.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zenquil::testing {

// Remembers every subscription and hands pull requests to the subscribed panes on request.
class FakePullRequestTracker final : public PullRequestTracker {
public:
    QList<Subscription> subscriptions;
    QList<QUuid> unsubscribed;
    QHash<QUuid, PRDataHandler> handlers;

    void subscribe(const Subscription& subscription, PRDataHandler onPRData) override
    {
        subscriptions << subscription;
        handlers.insert(subscription.paneID, std::move(onPRData));
    }
    void unsubscribe(const QUuid& paneID) override
    {
        unsubscribed << paneID;
        handlers.remove(paneID);
    }
    QCoro::Task<std::optional<QString>> fetchBranch(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<std::pair<QUuid, PullRequest>>> checkBranchesForResolvedPRs(QList<BranchInfo>,
                                                                                  std::shared_ptr<SpanHandle>) override
    {
        co_return QList<std::pair<QUuid, PullRequest>>{};
    }

    // False when the pane holds no subscription.
    bool deliver(const QUuid& paneID, const std::optional<PullRequest>& pr)
    {
        const auto found = handlers.constFind(paneID);
        if (found == handlers.constEnd())
            return false;
        found.value()(pr);
        return true;
    }
};

// A provider that only counts its starts and stops; the test drives its callbacks.
class FakeProvider final : public StatusLineDataProvider {
public:
    int starts = 0;
    // Shared: the monitor deletes its provider when it stops.
    std::shared_ptr<int> stops = std::make_shared<int>(0);
    // Handed to the launch as they are.
    PaneLaunchFiles launchFiles;
    void start() override { ++starts; }
    void stop() override { ++*stops; }
    PaneLaunchFiles prepareLaunch() override { return launchFiles; }
};

inline PullRequest pullRequest(qint64 number, const QString& state, const QString& title = QStringLiteral("Add it"))
{
    PullRequest pr;
    pr.number = number;
    pr.title = title;
    pr.state = state;
    return pr;
}

// A private home, captured spans, and real git repositories to look at.
class StatusMonitorTestBase : public ::testing::Test {
protected:
    StatusMonitorTestBase()
    {
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
        QDir().mkpath(root());
    }
    ~StatusMonitorTestBase() override
    {
        // A probe still waiting for its process would outlive the test: its process ends (a
        // provider's probes end with it), then what that end queued runs.
        EXPECT_TRUE(waitUntil([] { return childProcesses().isEmpty(); }, std::chrono::seconds(20)))
            << "a child process outlived the test: " << childProcesses().values().join(' ').toStdString();
        EXPECT_TRUE(finishQueuedTurns(3));
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    QString root() const { return home.path(QStringLiteral("work")); }
    QString path(const QString& relative) const { return QDir(root()).filePath(relative); }

    QList<TracingService::RecordedEvent> events() const { return TracingService::shared().recordedEventsForTesting(); }
    QStringList eventNames(const QString& prefix = QStringLiteral("statusline.")) const
    {
        QStringList names;
        for (const TracingService::RecordedEvent& e : events()) {
            if (e.name.startsWith(prefix))
                names << e.name;
        }
        return names;
    }
    void clearEvents() const { TracingService::shared().setRecordedEventsForTesting({}); }

    // Real git, synchronously, for building fixtures; the trimmed output.
    QString git(const QString& directory, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(directory);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/usr/bin/git"),
                QStringList{QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"), QStringLiteral("-c"),
                            QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                            QStringLiteral("user.email=test@example.invalid")}
                    + args);
        EXPECT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000))) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // A repository with one commit of a three-line file, on main.
    QString makeRepository(const QString& name = QStringLiteral("repo"))
    {
        const QString folder = path(name);
        git(root(), {QStringLiteral("init"), QStringLiteral("-q"), folder});
        writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "one\ntwo\nthree\n");
        git(folder, {QStringLiteral("add"), QStringLiteral("notes.txt")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
        return folder;
    }

    ScopedTestHome home;
    ScopedEnvironmentVariable noSystemConfig{"GIT_CONFIG_NOSYSTEM", QByteArray("1")};
};

} // namespace zenquil::testing
