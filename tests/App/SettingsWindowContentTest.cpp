/*
 * Follows an agent control scope from the button on the Panes settings page to the sessions of a
 * running service. The fixture builds the page through SettingsWindowContent::pages with an
 * updater made by scopeUpdater(service). A click then changes AppSettings and, while the service
 * exists, also the bound session's scope, which leaves one tracing span. The service runs over an
 * idle HTTP application, so no real port is opened.
 */
#include "AgentControl/Service/AgentControlHTTPApplicationControl.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "App/KeyBindings.h"
#include "App/SettingsWindowContent.h"
#include "Models/AppSettings.h"
#include "Platform/Tracing/TracingService.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Support/Uuid.h"
#include "Views/Settings/PanesContent.h"
#include "Workspace/AppState.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

// The HTTP side of the service, bound at once to a made-up port.
class IdleApplication final : public AgentControlHTTPApplicationControl {
public:
    QCoro::Task<int> start() override { co_return 4711; }
    QCoro::Task<void> stop() override { co_return; }
    // The router is dropped because no request ever arrives here to be routed.
    void setResourceRouter(std::shared_ptr<AgentControlRouter>) override {}
    QCoro::Task<void> disconnectSessions(std::optional<QUuid>, std::optional<AgentControlTokenHash>) override
    {
        co_return;
    }
};

class SettingsWindowContentTest : public ::testing::Test {
protected:
    // Capture has to be on before the test body acts, or scopeSpans() would have no recorded
    // events to read.
    void SetUp() override { tracing.setTestCaptureEnabled(true); }

    // Filters by name so that other events recorded by the service or the store do not upset the
    // counts.
    QList<TracingService::RecordedEvent> scopeSpans() const
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& event : tracing.recordedEventsForTesting()) {
            if (event.name == QLatin1String("agent_control.scope.updated"))
                out.append(event);
        }
        return out;
    }

    // Takes the page from the factory registered for the Panes section. The factory returns a raw
    // pointer, which the unique_ptr takes over; the page has to work after the local pages table
    // is gone.
    std::unique_ptr<QWidget> panesPage(AgentControlSettingsSection::ScopeUpdater updateScope)
    {
        const SettingsPages pages = SettingsWindowContent::pages(KeyBindings::shared(), UpdateCheckCoordinator::shared(),
                                                                 std::move(updateScope));
        return std::unique_ptr<QWidget>(pages.factories.value(SettingsSection::Panes)({appState, appSettings}));
    }

    // Declared first so that the settings, store and service below are built inside the test home.
    // The order matters further down too: the store needs tracing, and the service needs both.
    testing::ScopedTestHome home;
    TracingService tracing;
    AppState appState;
    AppSettings appSettings;
    testing::ScopedSettingsWriter writer{appSettings};
    std::shared_ptr<AgentControlTokenStore> store = std::make_shared<AgentControlTokenStore>(tracing);
    std::shared_ptr<AgentControlService> service = std::make_shared<AgentControlService>(
        store, AgentControlLimits::defaults(), std::make_shared<IdleApplication>(), tracing);
};

TEST_F(SettingsWindowContentTest, TheScopeChosenOnThePanesPageReachesRunningAgents)
{
    QCoro::waitFor(service->start());
    const AgentControlSource source{Uuid::create(), QStringLiteral("P"), Uuid::create(), QStringLiteral("T"),
                                    AgentControlScope::Global};
    // The session has to be registered and bound before the click. It starts at Global, so ending
    // at Tab can only come from the page.
    const AgentControlCredential credential = service->registerCredential(source);
    ASSERT_TRUE(store->bind(QStringLiteral("session-1"), credential.bearerToken, AgentControlLimits::defaults()));

    const std::unique_ptr<QWidget> page = panesPage(SettingsWindowContent::scopeUpdater(service));
    ASSERT_NE(qobject_cast<PanesContent*>(page.get()), nullptr);
    page->findChild<QAbstractButton*>(QStringLiteral("settings-agent-control-scope-option-tab"))->click();
    // Lets pending settings writes finish before the results are checked.
    writer.waitForWrites();

    EXPECT_EQ(store->source(QStringLiteral("session-1"))->scope, AgentControlScope::Tab);
    const auto spans = scopeSpans();
    // One click must update the service once; a second span would mean the change was sent twice.
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].attributes, (SpanAttributes{{QStringLiteral("scope"), QStringLiteral("tab")}}));
    QCoro::waitFor(service->stop());
}

TEST_F(SettingsWindowContentTest, AServiceGoneBeforeThePageChangesOnlyTheSetting)
{
    // The updater is made from a live service and then outlives it. The click must still store
    // Pane in the settings, while the missing span shows that no scope update ran.
    const AgentControlSettingsSection::ScopeUpdater updater = SettingsWindowContent::scopeUpdater(service);
    service.reset();
    const std::unique_ptr<QWidget> page = panesPage(updater);
    page->findChild<QAbstractButton*>(QStringLiteral("settings-agent-control-scope-option-pane"))->click();
    EXPECT_EQ(appSettings.agentControlScope(), AgentControlScope::Pane);
    EXPECT_TRUE(scopeSpans().isEmpty());
}

} // namespace
} // namespace zenquil
