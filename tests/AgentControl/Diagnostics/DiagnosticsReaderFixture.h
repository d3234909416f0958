/*
 * Gives the diagnostics reader tests a small workspace, builders for the files the router reads,
 * and blocking calls to its asynchronous readers. A test writes trace or invariant lines below the
 * test home, picks a caller with a scope and calls readTraces, tracesFor or readInvariants. These
 * run the router's task through settle inside QCoro::waitFor and hand back a ReadOutcome, so a
 * cancelled read arrives as a flag instead of an exception.
 */
#pragma once

#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "Models/AppSettings.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace zenquil::diagnosticstest {

// A reader's outcome, its errors caught inside the task, started from a turn of the event
// loop: QCoro::waitFor never returns for a task that throws or is done before its loop runs.
template <class Record>
struct ReadOutcome {
    // Stays empty when the read was cancelled, so check it before use.
    std::optional<DiagnosticFileReadResult<Record>> result;
    bool cancelled = false;
};

// Takes start by value, so the callable and what it captured live in this coroutine's frame until
// the read is done. It is called inside the try block, which lets a Cancelled thrown at the call
// or while awaiting end up in the outcome. Other exceptions are not caught here.
template <class Record>
QCoro::Task<ReadOutcome<Record>> settle(std::function<QCoro::Task<DiagnosticFileReadResult<Record>>()> start)
{
    co_await sleepFor(std::chrono::milliseconds(0));
    ReadOutcome<Record> outcome;
    try {
        outcome.result = co_await start();
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

// Builds a query with its bounds already in epoch milliseconds, as the readers expect them.
inline AgentControlResolvedDiagnosticQuery window(qint64 since, qint64 until, qint64 limit = 200)
{
    AgentControlResolvedDiagnosticQuery query;
    query.sinceEpochMs = since;
    query.untilEpochMs = until;
    query.limit = limit;
    return query;
}

// Writes the file, creating its folders.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Two tabs of the live workspace: "Main" with the caller's pane and a sibling, "Other" with
// one pane. Files are written below the folders the readers resolve in the test home.
class DiagnosticsReaderFixture : public ::testing::Test {
protected:
    DiagnosticsReaderFixture()
    {
        tab = Tab::create(Uuid::create(), QStringLiteral("Main"), QStringLiteral("/work/main"));
        otherTab = Tab::create(Uuid::create(), QStringLiteral("Other"), QStringLiteral("/work/other"));
        ownPane = addPane(tab, QStringLiteral("Own"));
        siblingPane = addPane(tab, QStringLiteral("Sibling"));
        foreignPane = addPane(otherTab, QStringLiteral("Foreign"));
        // The tabs enter the state with their panes already in place, so the router finds the full
        // workspace on its first read.
        appState.setTabs({tab, otherTab});
    }

    // Links both ways: the pane is created with its tab, and the tab gets the pane appended. The
    // id is fresh for each pane, so tests must take ids from the returned pane and cannot
    // hard-code them.
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& owner, const QString& name)
    {
        Pane::Creation creation;
        creation.id = Uuid::create();
        creation.name = name;
        creation.tab = owner;
        auto pane = Pane::create(creation);
        owner->appendPane(pane);
        return pane;
    }

    // The caller is the "Own" pane in "Main" whatever the scope, so tests that differ only in
    // scope can be compared directly.
    AgentControlSource caller(AgentControlScope scope) const
    {
        return AgentControlSource{ownPane->id(), ownPane->name(), tab->id(), tab->name(), scope};
    }

    // Resolved anew at each call, so the path follows the test home that is in force at that
    // moment.
    static QString tracesFolder() { return PersistenceHelpers::resolvedTracingDirectory(); }
    static QString invariantLogPath()
    {
        return QDir(PersistenceHelpers::resolvedInvariantDirectory()).filePath(QStringLiteral("invariants.jsonl"));
    }

    // Ends each line with a line feed, the last one included; a test that needs an unfinished last
    // line has to append it itself.
    static QByteArray lines(const QList<QByteArray>& each)
    {
        QByteArray out;
        for (const QByteArray& line : each)
            out += line + '\n';
        return out;
    }

    // The metadata line the tracing service writes first.
    static QByteArray metadataLine(const QString& paneID, const QString& paneName, const QString& tabID,
                                   const QString& tabName)
    {
        JsonWriter w;
        w.beginObject();
        w.field("_type", "metadata");
        w.field("paneId", paneID);
        w.field("paneName", paneName);
        w.field("tabId", tabID);
        w.field("tabName", tabName);
        w.field("createdAt", "2026-12-15T03:22:49Z");
        w.key("resource");
        w.beginObject();
        w.field("service.name", "Zenquil");
        w.endObject();
        w.endObject();
        return w.take();
    }
    // Ids are written through Uuid::format, the same text form a test should use when it filters
    // by tab or pane id.
    static QByteArray metadataLine(const std::shared_ptr<Pane>& pane, const std::shared_ptr<Tab>& owner)
    {
        return metadataLine(Uuid::format(pane->id()), pane->name(), Uuid::format(owner->id()), owner->name());
    }
    // Uses "_global" for both ids, a text that is no UUID and so matches no pane or tab of the
    // fixture.
    static QByteArray globalMetadataLine()
    {
        return metadataLine(QStringLiteral("_global"), QStringLiteral("Global"), QStringLiteral("_global"),
                            QStringLiteral("Global"));
    }

    static QByteArray spanLine(const QString& name, qint64 start, qint64 end,
                               const QMap<QString, QString>& attributes = {})
    {
        // Trace and span ids are the same in each line built here, so tests tell spans apart by
        // name and times. The duration is derived: start 1000 and end 1250 give 250. An end before
        // the start gives a negative duration.
        JsonWriter w;
        w.beginObject();
        w.field("name", name);
        w.field("traceId", "0123456789abcdef0123456789abcdef");
        w.field("spanId", "0123456789abcdef");
        w.field("startEpochMs", start);
        w.field("endEpochMs", end);
        w.field("durationMs", end - start);
        w.key("attributes");
        w.beginObject();
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            w.field(it.key(), it.value());
        w.endObject();
        w.endObject();
        return w.take();
    }

    ReadOutcome<AgentControlTraceDiagnosticRecord>
    readTraces(const AgentControlResolvedDiagnosticQuery& query, const AgentControlSource& source,
               std::optional<QString> tabID = std::nullopt, std::optional<QString> paneID = std::nullopt,
               QSet<QString> eventNames = {}, CancelToken cancel = {})
    {
        // The lambda copies the query, source and filters and holds the fixture by pointer. That
        // is enough because waitFor runs the event loop here until the task is done, so the
        // fixture outlives the read.
        return QCoro::waitFor(settle<AgentControlTraceDiagnosticRecord>(
            [=, this] { return router.readTraces(query, source, tabID, paneID, eventNames, cancel); }));
    }
    DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord>
    tracesFor(const AgentControlSource& source, std::optional<QString> tabID = std::nullopt,
              std::optional<QString> paneID = std::nullopt)
    {
        // The window starts at 0 and reaches far past present-day timestamps, so ordinary spans
        // are not dropped for their time.
        auto outcome = readTraces(window(0, 4000000000000), source, tabID, paneID);
        // A function that returns a value cannot use ASSERT. A cancelled read is recorded as a
        // failure, and the default result keeps the caller from dereferencing an empty optional.
        EXPECT_TRUE(outcome.result);
        return outcome.result.value_or(DiagnosticFileReadResult<AgentControlTraceDiagnosticRecord>{});
    }

    ReadOutcome<AgentControlInvariantDiagnosticRecord>
    readInvariants(const AgentControlResolvedDiagnosticQuery& query, const AgentControlSource& source,
                   std::optional<QString> tabID = std::nullopt, std::optional<QString> paneID = std::nullopt,
                   QSet<QString> invariantIDs = {}, QSet<QString> integrations = {}, QSet<QString> severities = {},
                   CancelToken cancel = {})
    {
        return QCoro::waitFor(settle<AgentControlInvariantDiagnosticRecord>([=, this] {
            return router.readInvariants(query, source, tabID, paneID, invariantIDs, integrations, severities, cancel);
        }));
    }

    // Declared first, so the test home exists before the state, settings and router are built and
    // goes away only after them.
    zenquil::testing::ScopedTestHome home;
    AppState appState;
    AppSettings appSettings;
    // Built from the two members above and must stay below them, since members are initialised in
    // the order of declaration.
    AgentControlDiagnosticsRouter router{appState, appSettings};
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Tab> otherTab;
    std::shared_ptr<Pane> ownPane;
    std::shared_ptr<Pane> siblingPane;
    std::shared_ptr<Pane> foreignPane;
};

// Keeps the order of the records, so comparing with a list of names checks the sorting as well as
// the selection. It works for record types with a name member.
template <class Record>
QStringList namesOf(const QList<Record>& records)
{
    QStringList names;
    for (const Record& r : records)
        names.append(r.name);
    return names;
}

} // namespace zenquil::diagnosticstest
