#include "Workspace/WorkspaceServices.h"

#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(PaneLaunchServicesTest, StandInsKeepPaneFilesPrivateAndHandOutNoCredential)
{
    PaneMonitorParameters parameters;
    parameters.paneID = Uuid::create();
    parameters.harness = Harness::Codex;
    const std::unique_ptr<PaneLaunchMonitor> monitor = WorkspaceServices::monitors()->makeMonitor(parameters);
    const QString folder = PrivateRuntimeFolder::path();
    ASSERT_FALSE(folder.isEmpty());
    for (const QString& path : {monitor->settingsFilePath(), monitor->codexHookScriptFilePath(),
                                monitor->codexHookRecordFilePath()}) {
        EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        EXPECT_TRUE(path.contains(Uuid::format(parameters.paneID))) << path.toStdString();
    }

    AgentControlLaunchInjection::Request request;
    request.harness = Harness::Claude;
    request.injectionEnabled = true;
    request.commandArgs = QStringList{"claude"};
    request.environment = {"ZENQUIL_MCP_TOKEN=old", "HOME=/h"};
    const auto outcome = WorkspaceServices::agentControl()->prepare(request);
    ASSERT_TRUE(outcome.isPrepared());
    EXPECT_EQ(outcome.value().environment, QStringList{"HOME=/h"});
    EXPECT_EQ(outcome.value().commandArgs, request.commandArgs);
}

TEST(PaneLaunchServicesTest, InstallingNullPutsTheStandInBack)
{
    class Refusing final : public AgentControlLaunchInjection {
    public:
        Outcome prepare(const Request&) override { return Outcome::refused(QStringLiteral("no")); }
        QStringList removingControlArguments(const QStringList& c, Harness) const override { return c; }
        void removeCursorPluginDirectory(const std::optional<QString>&) override {}
    };
    const auto refusing = std::make_shared<Refusing>();
    WorkspaceServices::Set services = WorkspaceServices::current();
    services.agentControl = refusing;
    const WorkspaceServices::Set before = WorkspaceServices::install(services);
    EXPECT_EQ(WorkspaceServices::agentControl(), refusing);
    services.agentControl = nullptr;
    EXPECT_EQ(WorkspaceServices::install(services).agentControl, refusing);
    EXPECT_TRUE(WorkspaceServices::agentControl()->prepare({}).isPrepared());
    WorkspaceServices::install(before);
}

} // namespace
} // namespace zenquil
