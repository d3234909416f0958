/*
 * Checks custom fields end to end through StatusLineMonitor, with a real shell command in place of
 * the fake runs used for the scheduler alone. The monitor is built with a pane's parameters, the
 * command echoes what it finds in its environment, and the shown text proves what reached it. The
 * same monitor is then asked for a run on request and stopped while that run is going.
 */
#include "Services/StatusMonitor/StatusLineMonitor.h"

#include "Services/StatusMonitor/StatusMonitorTestSupport.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

class StatusLineMonitorCustomFieldsTest : public testing::StatusMonitorTestBase {
protected:
    std::unique_ptr<StatusLineMonitor> makeMonitor(Harness harness)
    {
        PaneMonitorParameters p;
        p.paneID = Uuid::create();
        p.paneName = QStringLiteral("Pane A");
        p.workingDirectory = root();
        p.harness = harness;
        p.tabID = Uuid::create();
        p.tabName = QStringLiteral("Tab A");
        p.customFieldEnvironment = {{QStringLiteral("PANE_EXTRA"), QStringLiteral("yes")}};
        StatusLineMonitor::Dependencies deps;
        deps.pullRequests = tracker;
        deps.runtimeFolder = home.path(QStringLiteral("runtime/"));
        QDir().mkpath(deps.runtimeFolder);
        return std::make_unique<StatusLineMonitor>(p, std::move(deps));
    }

    // An id without a value falls back to the text of a default-constructed value.
    std::optional<QString> shownText(const PaneStatusMonitor& monitor, const QString& id) const
    {
        if (!monitor.currentData() || !monitor.currentData()->customFields)
            return std::nullopt;
        return monitor.currentData()->customFields->value(id).text;
    }

    std::shared_ptr<testing::FakePullRequestTracker> tracker = std::make_shared<testing::FakePullRequestTracker>();
};

TEST_F(StatusLineMonitorCustomFieldsTest, ThePaneMonitorRunsRealCommandsAndShowsTheirValues)
{
    const std::unique_ptr<StatusLineMonitor> monitor = makeMonitor(Harness::Shell);
    CustomStatusLineField field;
    field.command = QStringLiteral(R"cmd(echo "$ZENQUIL_HARNESS $ZENQUIL_PROFILE_NAME $PANE_EXTRA $(basename $PWD)")cmd");
    field.supportedHarnesses = {Harness::Shell};

    // Must come before the fields: their first run starts at once with the profile name of that
    // moment.
    monitor->setProfileName(QStringLiteral("Dev"));
    monitor->setCustomFields({field});
    ASSERT_TRUE(waitUntil([&] { return shownText(*monitor, field.id).has_value(); }, 10s));
    EXPECT_EQ(shownText(*monitor, field.id), QStringLiteral("shell Dev yes work"));

    // The workspace's "run now" reaches this monitor's scheduler.
    auto* runner = dynamic_cast<CustomFieldManualRunner*>(static_cast<PaneStatusMonitor*>(monitor.get()));
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->runCustomFieldNow(field), CustomFieldRunOutcome::Started);
    // The event loop does not turn between the two requests, so the first run cannot have been
    // reported as finished.
    EXPECT_EQ(runner->runCustomFieldNow(field), CustomFieldRunOutcome::Coalesced);

    // Stopping drops the values and the schedule; the run still going ends stale.
    monitor->stop();
    EXPECT_TRUE(monitor->customFieldScheduler().scheduledCustomFields().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return eventNames().contains("statusline.custom_field.exec_stale"); }, 10s));
    // The one success is the first run; the requested run ended stale.
    EXPECT_EQ(eventNames().count("statusline.custom_field.exec_succeeded"), 1);
}

} // namespace
} // namespace zenquil
