#pragma once

#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Git/RepoIdentity.h"
#include "Platform/Git/ResolvedWorktree.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "Platform/Process/ProcessTestSupport.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/PerPaneSpanExporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/SerialQueue.h"
#include "support/QStringPrinting.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>

namespace zenquil {

[[maybe_unused]] static void PrintTo(const RepoIdentity& r, std::ostream* os)
{
    *os << "{" << r.host.toStdString() << ", " << r.owner.toStdString() << ", " << r.name.toStdString() << "}";
}

[[maybe_unused]] static void PrintTo(const ResolvedWorktree& w, std::ostream* os)
{
    *os << "{" << w.paneTitle.toStdString() << ", " << w.processDirectory.toStdString() << ", "
        << w.checkoutURL.toStdString() << ", external " << w.isExternalTakeover << ", created " << w.wasCreated << "}";
}

[[maybe_unused]] static void PrintTo(const WorktreeResolutionError& e, std::ostream* os)
{
    *os << e.what();
}

} // namespace zenquil

namespace zenquil::testing {

// One finished "tab.git.command" span, or any other span, as written to the trace file.
struct WrittenSpan {
    QString name;
    QJsonObject attributes;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// A private home, a git identity, a tracing service writing spans to a private folder, and
// helpers to build repositories with real git.
class GitTestBase : public ::testing::Test {
protected:
    GitTestBase()
        : author("GIT_AUTHOR_NAME", "Test Author")
        , authorEmail("GIT_AUTHOR_EMAIL", "author@example.invalid")
        , committer("GIT_COMMITTER_NAME", "Test Committer")
        , committerEmail("GIT_COMMITTER_EMAIL", "committer@example.invalid")
        , noSystemConfig("GIT_CONFIG_NOSYSTEM", "1")
    {
    }

    void SetUp() override
    {
        AppLog::setJournalSocketPathForTesting(home.path(QStringLiteral("no-journal")));
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
        tracing.configure(true, traces());
        tracing.setTestCaptureEnabled(true);
        QDir().mkpath(root());
    }

    static QString seedOf(const QString& app) { return QDir::cleanPath(app + QStringLiteral("/../seed")); }
    static QString originOf(const QString& app) { return QDir::cleanPath(app + QStringLiteral("/../origin.git")); }
    void TearDown() override
    {
        tracing.configure(false, traces());
        PerPaneSpanExporter::fileQueue().waitUntilDrained();
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
        AppLog::setJournalSocketPathForTesting({});
    }

    QString traces() const { return home.path(QStringLiteral("traces")); }
    QString root() const { return home.path(QStringLiteral("work")); }
    QString path(const QString& relative) const { return QDir(root()).filePath(relative); }

    GitCommandRunner::Options options(const QString& gitPath = QStringLiteral("/usr/bin/git"))
    {
        GitCommandRunner::Options o;
        o.gitPath = gitPath;
        o.tracing = &tracing;
        // The real git on a loaded machine: its deadlines get the tests' room too.
        o.shortTimeout = zenquil::testing::scaledDeadline(o.shortTimeout);
        o.fetchTimeout = zenquil::testing::scaledDeadline(o.fetchTimeout);
        return o;
    }

    // Runs the real git synchronously (fixture building only) and returns its trimmed output.
    QString git(const QString& directory, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(directory);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main")} + args);
        const bool finished = p.waitForFinished(zenquil::testing::scaledDeadlineMs(20000));
        EXPECT_TRUE(finished) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Under <name>: a bare "origin.git" with one commit on main, "seed" that pushed it, and the
    // clone "app", which is the tab folder.
    QString makeRepository(const QString& name = QStringLiteral("repo"))
    {
        const QString origin = path(name + QStringLiteral("/origin.git"));
        const QString seed = path(name + QStringLiteral("/seed"));
        git(root(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), origin});
        git(root(), {QStringLiteral("init"), QStringLiteral("-q"), seed});
        writeFile(QDir(seed).filePath(QStringLiteral("README")), "hello\n");
        git(seed, {QStringLiteral("add"), QStringLiteral("README")});
        git(seed, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
        git(seed, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin});
        git(seed, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        const QString app = path(name + QStringLiteral("/app"));
        git(root(), {QStringLiteral("clone"), QStringLiteral("-q"), origin, app});
        return app;
    }

    // Every span written so far, in the order they ended.
    std::vector<WrittenSpan> writtenSpans()
    {
        PerPaneSpanExporter::fileQueue().waitUntilDrained();
        std::vector<WrittenSpan> out;
        const QByteArray text = readFile(QDir(traces()).filePath(QStringLiteral("_global/global.jsonl")));
        for (const QByteArray& line : text.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty() || o.value(QStringLiteral("_type")).toString() == QStringLiteral("metadata"))
                continue;
            out.push_back({o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("attributes")).toObject(),
                           qint64(o.value(QStringLiteral("startEpochMs")).toDouble()),
                           qint64(o.value(QStringLiteral("endEpochMs")).toDouble())});
        }
        return out;
    }

    // The "args" of every git run so far, in order; only those run in `cwd` when given.
    QStringList gitCommands(const QString& cwd = {})
    {
        QStringList out;
        for (const WrittenSpan& span : writtenSpans()) {
            if (span.name != QStringLiteral("tab.git.command"))
                continue;
            if (!cwd.isEmpty() && span.attributes.value(QStringLiteral("cwd")).toString() != cwd)
                continue;
            out << span.attributes.value(QStringLiteral("args")).toString();
        }
        return out;
    }

    ScopedTestHome home;
    ScopedEnvironmentVariable author, authorEmail, committer, committerEmail, noSystemConfig;
    TracingService tracing;
};

// What a task ended with: its value or its exception.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    template <class E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    QString errorText() const
    {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return QStringLiteral("<unknown>");
    }
};

namespace detail {

template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, Outcome<T>& out)
{
    try {
        out.value.emplace(co_await std::move(task));
    } catch (...) {
        out.error = std::current_exception();
    }
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, Outcome<bool>& out)
{
    try {
        co_await std::move(task);
        out.value = true;
    } catch (...) {
        out.error = std::current_exception();
    }
}

} // namespace detail

// Awaits a task on a nested event loop (QCoro::waitFor alone never returns when the task
// throws) and hands back its value or the exception it ended with.
template <class T>
Outcome<T> await(QCoro::Task<T>&& task)
{
    Outcome<T> out;
    QCoro::waitFor(detail::settle(std::move(task), out));
    return out;
}

inline Outcome<bool> awaitVoid(QCoro::Task<void>&& task)
{
    Outcome<bool> out;
    QCoro::waitFor(detail::settleVoid(std::move(task), out));
    return out;
}

} // namespace zenquil::testing
