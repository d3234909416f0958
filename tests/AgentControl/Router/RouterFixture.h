/*
 * Runs tool calls on an AgentControlMutationRouter to completion and supplies a small workspace
 * for them: two tabs, the first with two panes and the second with one. call() parses the JSON
 * text and acts as `ownPane`; callWith() takes any caller; both end in later(), which awaits the
 * router and turns its result or exception into a CallOutcome. The fixture holds the writer and
 * the trace service, so a test can make saves fail or read the mutation spans recorded since
 * resetSpans(). later(), CallOutcome and the writer do not depend on the fixture.
 */
#pragma once

#include "AgentControl/MCP/MCPException.h"
#include "AgentControl/Router/AgentControlMutationRouter.h"
#include "AgentControl/Router/AgentControlSettingsWriter.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zenquil::routertest {

// Writes nothing; counts the writes and fails every one while `failing` is set.
class SwitchableSettingsWriter final : public AgentControlSettingsWriter {
public:
    bool failing = false;
    // One entry for each attempted write, in order, with the failed ones included.
    QStringList writes;

    bool saveProfiles(AppSettings&) override { return note(QStringLiteral("profiles")); }
    bool saveStatusLine(AppSettings&) override { return note(QStringLiteral("statusline")); }
    bool saveActiveTools(AppSettings&) override { return note(QStringLiteral("active-tools")); }
    // Option catalogues are noted under the harness's raw name, so a write for Harness::Cursor
    // shows up as "cursor".
    bool saveOptionCatalog(AppSettings&, Harness harness) override { return note(harnessRawValue(harness)); }

private:
    bool note(const QString& file)
    {
        // Noted before the result is decided, so a test can see that a save was tried even when it
        // failed.
        writes.append(file);
        return !failing;
    }
};

// later() fills in the result members on success, sets `error` when the router refuses the call,
// and sets only `cancelled` when the call was cancelled.
struct CallOutcome {
    std::optional<QJsonObject> result; // the text content, parsed
    QByteArray text;
    std::optional<QByteArray> structured;
    std::optional<MCPError> error;
    bool cancelled = false;

    // Empty when there was no error, so an empty text by itself does not show that the call
    // succeeded: a cancelled call gives one too.
    QString message() const { return error ? error->detail : QString(); }
};

// The call from a turn of the event loop, its errors caught inside: waitFor never returns
// for a task that is done before its loop starts, nor for one that throws.
inline QCoro::Task<CallOutcome> later(AgentControlMutationRouter& router, QString name,
                                      std::optional<QJsonObject> arguments, AgentControlSource caller,
                                      CancelToken cancel)
{
    co_await sleepFor(std::chrono::milliseconds(0));
    CallOutcome outcome;
    try {
        const MCPToolCallResult result = co_await router.callTool(name, arguments, caller, cancel);
        // value(0) yields an empty string when the reply has no text content, where indexing would
        // be out of range. `result` is then set, but to an empty object.
        outcome.text = result.textContent.value(0).toUtf8();
        outcome.structured = result.structuredContent;
        outcome.result = QJsonDocument::fromJson(outcome.text).object();
    } catch (const MCPException& error) {
        outcome.error = error.error();
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    }
    co_return outcome;
}

class RouterFixture : public ::testing::Test {
protected:
    RouterFixture()
    {
        tracing.setTestCaptureEnabled(true);
        tab = Tab::create(Uuid::create(), QStringLiteral("Main"), QStringLiteral("/work/main"));
        otherTab = Tab::create(Uuid::create(), QStringLiteral("Other"), QStringLiteral("/work/other"));
        // One pane for each distance from the caller: the caller itself, a pane in the same tab
        // and a pane in another tab. This lets a test probe what each scope reaches.
        ownPane = addPane(tab, QStringLiteral("Own"));
        siblingPane = addPane(tab, QStringLiteral("Sibling"));
        foreignPane = addPane(otherTab, QStringLiteral("Foreign"));
        appState.setTabs({tab, otherTab});
    }

    // Links both ways: the pane is created with its tab and then appended to that tab. Nothing is
    // launched.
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

    // The caller is `ownPane` in `tab` whatever the scope, so two calls can differ in scope alone.
    AgentControlSource source(AgentControlScope scope) const
    {
        return AgentControlSource{ownPane->id(), ownPane->name(), tab->id(), tab->name(), scope};
    }

    CallOutcome call(const QString& name, const QByteArray& arguments, AgentControlScope scope = AgentControlScope::Global,
                     CancelToken cancel = {})
    {
        std::optional<QJsonObject> object;
        // A null array means that the call has no arguments at all. An empty but non-null one,
        // such as QByteArray(""), does not parse and is sent as an empty object.
        if (!arguments.isNull())
            object = QJsonDocument::fromJson(arguments).object();
        return callWith(name, object, source(scope), cancel);
    }

    // For calls that need another caller than `ownPane`, or arguments already built as an object.
    CallOutcome callWith(const QString& name, const std::optional<QJsonObject>& arguments,
                         const AgentControlSource& caller, CancelToken cancel = {})
    {
        return QCoro::waitFor(later(router, name, arguments, caller, cancel));
    }

    // Spans from now on only.
    void resetSpans() { spanMark = tracing.recordedEventsForTesting().size(); }
    // The "result" attribute of each mutation span since the mark, in the order recorded. A span
    // without that attribute still adds an entry, an empty one.
    QStringList spanResults() const
    {
        QStringList out;
        for (const auto& event : tracing.recordedEventsForTesting().mid(spanMark)) {
            if (event.name == QLatin1String("agent_control.mutation"))
                out.append(event.attributes.value(QStringLiteral("result")));
        }
        return out;
    }
    // Returns empty attributes when no mutation span was recorded since the mark.
    SpanAttributes lastSpan() const
    {
        SpanAttributes last;
        for (const auto& event : tracing.recordedEventsForTesting().mid(spanMark)) {
            if (event.name == QLatin1String("agent_control.mutation"))
                last = event.attributes;
        }
        return last;
    }

    Profile addProfile(const QString& name, Harness harness = Harness::Claude)
    {
        Profile profile;
        profile.id = Uuid::create();
        profile.name = name;
        profile.harness = harness;
        // The list gets a copy. The returned profile has the same id, by which a test can refer to
        // the stored one.
        appSettings.modifyProfiles([&](QList<Profile>& list) { list.append(profile); });
        return profile;
    }

    // Declared first, so the test home is in place before the settings, state and router are
    // built, and outlasts them.
    zenquil::testing::ScopedTestHome home;
    // An index into the trace record. At 0 the helpers look at everything recorded since the
    // fixture was built.
    qsizetype spanMark = 0;
    TracingService tracing;
    AppState appState;
    AppSettings appSettings;
    std::shared_ptr<SwitchableSettingsWriter> writer = std::make_shared<SwitchableSettingsWriter>();
    // Needs the four members named here to be constructed already, so it must stay below them.
    AgentControlMutationRouter router{appState, appSettings, writer, tracing};
    std::shared_ptr<Tab> tab;
    std::shared_ptr<Tab> otherTab;
    std::shared_ptr<Pane> ownPane;
    std::shared_ptr<Pane> siblingPane;
    std::shared_ptr<Pane> foreignPane;
};

} // namespace zenquil::routertest
