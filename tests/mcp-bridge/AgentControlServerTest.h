/*
 * Starts an Agent Control service over a small in-memory workspace before each test and stops it
 * afterwards. The credential store is shared by the service and its HTTP application, so a
 * credential registered through the one is known to the other. Setup builds the tab and pane
 * first, then configures and starts the service. Process-wide state, the log sinks and the private
 * runtime folder, is replaced in setup and put back in teardown.
 */
#pragma once

#include "AgentControl/Router/AgentControlResourceRouter.h"
#include "AgentControl/Service/AgentControlHTTPApplication.h"
#include "AgentControl/Service/AgentControlService.h"
#include "AgentControl/Tokens/AgentControlTokenStore.h"
#include "Models/AppSettings.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "support/TestAppLogSink.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace zenquil::test {

// The real Agent Control server, headless, over a workspace of one tab with one pane. It
// answers on the test thread, so a test keeps that thread's event loop running while a
// client works.
class AgentControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server's log lines stay out of the test's output.
        AppLog::setJournalSinkForTesting([](const AppLog::JournalRecord&) {});
        AppLog::setStderrSinkForTesting([](const QByteArray&) {});
        PrivateRuntimeFolder::resetForTesting();
        tracing_.setTestCaptureEnabled(true);
        invariants_.setTestCaptureEnabled(true);
        tab_ = Tab::create(Uuid::create(), QStringLiteral("Main"), home_.path("work"));
        Pane::Creation creation;
        creation.id = Uuid::create();
        creation.name = QStringLiteral("Agent");
        creation.tab = tab_;
        pane_ = Pane::create(creation);
        tab_->appendPane(pane_);
        appState_.setTabs({tab_});

        // The router factory is in place before the service is configured and started. Each
        // waitFor runs the event loop until its task has ended.
        service_->setRouterFactory(&AgentControlResourceRouter::make);
        QCoro::waitFor(service_->configure(appState_, appSettings_));
        QCoro::waitFor(service_->start());
        // A fatal failure here keeps the test's body from running against a server that is not
        // ready, while TearDown still runs.
        ASSERT_EQ(service_->state().kind, AgentControlServerState::Kind::Ready);
    }
    void TearDown() override
    {
        // The server stops first, while the silent sinks are still installed, so the lines it logs
        // while stopping stay out of the output too.
        QCoro::waitFor(service_->stop());
        PrivateRuntimeFolder::resetForTesting();
        AppLog::setJournalSinkForTesting({});
        AppLog::setStderrSinkForTesting(zenquil::testing::heldAppLogSink());
    }

    AgentControlSource source(AgentControlScope scope = AgentControlScope::Pane) const
    {
        return {pane_->id(), pane_->name(), tab_->id(), tab_->name(), scope};
    }

    // Members are built in this order and destroyed in reverse. The test home therefore exists
    // before the rest, and tracing_ outlives the reporter, store and service that were built with
    // it.
    testing::ScopedTestHome home_;
    TracingService tracing_;
    InvariantReporter invariants_{tracing_};
    AppState appState_;
    AppSettings appSettings_;
    std::shared_ptr<Tab> tab_;
    std::shared_ptr<Pane> pane_;
    AgentControlLimits limits_ = AgentControlLimits::defaults();
    std::shared_ptr<AgentControlTokenStore> store_ = std::make_shared<AgentControlTokenStore>(tracing_);
    std::shared_ptr<AgentControlService> service_ = std::make_shared<AgentControlService>(
        store_, limits_, std::make_shared<AgentControlHTTPApplication>(store_, limits_, nullptr, tracing_), tracing_);
};

} // namespace zenquil::test
