#include "App/AppController.h"
#include "App/ApplicationWindowContent.h"
#include "App/AuxiliaryWindowRegistry.h"
#include "App/SettingsWindow.h"
#include "App/SettingsWindowContent.h"
#include "Platform/AppEvents.h"
#include "Views/Settings/AboutContent.h"
#include "Views/Settings/Harnesses/ToolsContent.h"
#include "Views/Settings/Profiles/ProfilesContent.h"
#include "Views/Settings/KeyboardShortcutsContent.h"
#include "Views/Settings/PanesContent.h"
#include "Views/Settings/SettingsSidebarRow.h"
#include "Views/Settings/SettingsView.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Services/Dashboards/InvariantRepository.h"
#include "Services/Dashboards/TraceRepository.h"
#include "Views/Dashboards/InvariantDashboardView.h"
#include "Views/Dashboards/TraceDashboardView.h"
#include "Views/Settings/Debug/DebugView.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using namespace zenquil::testing;

class ApplicationWindowContentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        controller.reset();
        AuxiliaryWindowRegistry::resetForTesting();
    }

    void makeController()
    {
        ShellServices services;
        services.windowContent = &content;
        AppController::Options options;
        options.quit = [] {};
        controller = std::make_unique<AppController>(services, options);
    }

    ScopedTestHome home;
    ApplicationWindowContent content;
    std::unique_ptr<AppController> controller;
};

TEST_F(ApplicationWindowContentTest, TheRegistryOpensOneTraceDashboardOverTheTracesFolder)
{
    const QString folder = PersistenceHelpers::resolvedTracingDirectory() + "/Backend-1A2B3C4D";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/claude-11111111.jsonl");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"name":"app.launched","traceId":"t1","spanId":"s1","startEpochMs":1,"endEpochMs":2,"attributes":{}})"
               "\n");
    file.close();
    makeController();

    QWidget* window = AuxiliaryWindowRegistry::requestWindow("trace-dashboard");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "trace-dashboard");
    EXPECT_EQ(window->windowTitle(), "Trace Dashboard");
    auto* dashboard = window->findChild<TraceDashboardView*>();
    ASSERT_NE(dashboard, nullptr);
    ASSERT_NE(dashboard->repository(), nullptr);
    EXPECT_EQ(dashboard->repository()->tracesDirectory(), PersistenceHelpers::resolvedTracingDirectory());

    // Coming on screen lists the folder.
    QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<QAbstractButton*>("trace-dashboard-pane-row").size(), 1, zenquil::testing::scaledDeadlineMs(5000));
    QTest::mouseClick(window->findChildren<QAbstractButton*>("trace-dashboard-pane-row")[0], Qt::LeftButton);
    EXPECT_EQ(dashboard->selectedPaneID(), "claude-11111111");

    // Closing and reopening shows the same window, content and selection.
    AuxiliaryWindowRegistry::closeWindow("trace-dashboard");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(AuxiliaryWindowRegistry::requestWindow("trace-dashboard"), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<TraceDashboardView*>(), dashboard);
    EXPECT_EQ(dashboard->selectedPaneID(), "claude-11111111");
    EXPECT_TRUE(dashboard->paneDetail() != nullptr);

    // The other dashboard is a window of its own, without trace content.
    QWidget* other = AuxiliaryWindowRegistry::requestWindow("invariant-dashboard");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, window);
    EXPECT_EQ(other->findChild<TraceDashboardView*>(), nullptr);
}

TEST_F(ApplicationWindowContentTest, TheContentOwnsItsRepository)
{
    AppSettings* settings = nullptr;
    makeController();
    settings = &controller->appSettings();
    QPointer<QWidget> view = content.makeDashboardContent("trace-dashboard", *settings);
    ASSERT_NE(view, nullptr);
    QPointer<TraceRepository> repository = static_cast<TraceDashboardView*>(view.data())->repository();
    ASSERT_NE(repository, nullptr);
    delete view.data();
    EXPECT_TRUE(repository.isNull());
    EXPECT_EQ(content.makeDashboardContent("unknown", *settings), nullptr);
}

TEST_F(ApplicationWindowContentTest, TheSettingsWindowKeepsItsPageAcrossClosingAndReopening)
{
    makeController();
    // Without a provider the window stays empty.
    EXPECT_EQ(content.makeSettingsContent(controller->appState(), controller->appSettings()), nullptr);
    content.setSettingsContentProvider(SettingsWindowContent::make);
    controller->toggleSettings();
    SettingsWindow* window = controller->settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selection(), SettingsSection::Panes);
    EXPECT_NE(window->findChild<PanesContent*>("settings-page-panes"), nullptr);

    // The pages built so far come from their factories.
    QTest::mouseClick(view->sidebarRow(SettingsSection::Shortcuts), Qt::LeftButton);
    EXPECT_NE(window->findChild<KeyboardShortcutsContent*>("settings-page-shortcuts"), nullptr);
    QTest::mouseClick(view->sidebarRow(SettingsSection::About), Qt::LeftButton);
    EXPECT_NE(window->findChild<AboutContent*>("settings-page-about"), nullptr);
    QTest::mouseClick(view->sidebarRow(SettingsSection::Tools), Qt::LeftButton);
    EXPECT_NE(window->findChild<ToolsContent*>("settings-page-tools"), nullptr);

    QTest::mouseClick(view->sidebarRow(SettingsSection::Profiles), Qt::LeftButton);
    controller->toggleSettings();
    EXPECT_FALSE(window->isVisible());
    // A request while the window is closed selects the page but leaves the window closed.
    emit AppEvents::shared().showSettingsSection({{AppEvents::kSectionKey, QStringLiteral("debug")}});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(view->selection(), SettingsSection::Debug);
    QTest::mouseClick(view->sidebarRow(SettingsSection::Profiles), Qt::LeftButton);

    controller->toggleSettings();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<SettingsView*>(), view);
    EXPECT_EQ(view->selection(), SettingsSection::Profiles);
    EXPECT_TRUE(view->sidebarRow(SettingsSection::Profiles)->isChecked());
    EXPECT_NE(window->findChild<ProfilesContent*>("settings-page-profiles"), nullptr);

    // The update pill's way in: the window shows on the About page.
    controller->toggleSettings();
    controller->showSettingsSection(QStringLiteral("about"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view->selection(), SettingsSection::About);
}

TEST_F(ApplicationWindowContentTest, TheDebugPageOpensEachDashboardOnceAsRequested)
{
    makeController();
    content.setSettingsContentProvider(SettingsWindowContent::make);
    controller->showSettingsSection(QStringLiteral("debug"));
    SettingsWindow* window = controller->settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* page = window->findChild<DebugView*>("settings-page-debug");
    ASSERT_NE(page, nullptr);

    for (int press = 0; press < 2; ++press)
        QTest::mouseClick(page->findChild<QPushButton*>("settings-open-invariant-dashboard-button"), Qt::LeftButton);
    QWidget* dashboard = AuxiliaryWindowRegistry::window("invariant-dashboard");
    ASSERT_NE(dashboard, nullptr);
    EXPECT_TRUE(dashboard->isVisible());
    auto* view = dashboard->findChild<InvariantDashboardView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->repository()->fileURL(), PersistenceHelpers::resolvedInvariantDirectory() + "/invariants.jsonl");
    EXPECT_EQ(dashboard->findChildren<InvariantDashboardView*>().size(), 1);

    QTest::mouseClick(page->findChild<QPushButton*>("settings-open-trace-dashboard-button"), Qt::LeftButton);
    ASSERT_NE(AuxiliaryWindowRegistry::window("trace-dashboard"), nullptr);
    EXPECT_TRUE(AuxiliaryWindowRegistry::window("trace-dashboard")->isVisible());
    EXPECT_EQ(AuxiliaryWindowRegistry::requestedWindowIDs(), (QSet<QString>{"invariant-dashboard", "trace-dashboard"}));
    // Both were asked for, so neither is reported.
    EXPECT_TRUE(AuxiliaryWindowRegistry::checkOpenWindows());
}

} // namespace
} // namespace zenquil
