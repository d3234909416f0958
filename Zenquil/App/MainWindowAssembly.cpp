#include "App/MainWindowAssembly.h"

#include "App/KeyboardShortcutMonitor.h"
#include "Platform/Git/WorktreeResolver.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Services/Launch/LauncherPaneSetupLaunch.h"
#include "Views/NewPane/DialogWorktreeTakeoverPrompter.h"
#include "Views/NewPane/NewPaneSheet.h"
#include "Views/NewTab/NewTabSheet.h"
#include "Views/Onboarding/OnboardingWizardView.h"
#include "Views/Panes/PaneContextMenu.h"
#include "Views/Panes/PaneGridView.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Sidebar/NotificationSidebarView.h"
#include "Views/StatusLine/PullRequestPopover.h"
#include "Views/StatusLine/StatusLineView.h"
#include "Views/Tabs/TabBarView.h"

namespace zenquil {

namespace {

std::shared_ptr<Pane> sharedPane(Tab& tab, const Pane* pane)
{
    if (!pane)
        return nullptr;
    for (const std::shared_ptr<Pane>& candidate : tab.panes()) {
        if (candidate.get() == pane)
            return candidate;
    }
    return nullptr;
}

} // namespace

ContentView::Options MainWindowAssembly::contentOptions(Inputs inputs)
{
    ContentView::Options options;
    WorkspaceViewFactories& factories = options.factories;
    factories.makeStatusLine = [](Pane& pane, PaneStatusMonitor& monitor, AppSettings& settings, QWidget* parent) {
        return new StatusLineView(pane, monitor, settings, parent);
    };
    factories.populatePaneContextMenu = &PaneContextMenu::populate;
    factories.makePaneSettingsSheet = [](Pane& pane, AppState& appState, AppSettings& settings,
                                         QWidget* parent) -> QDialog* {
        return new PaneSettingsSheet(pane, appState, settings, parent);
    };
    factories.makeNewPaneSheet = [](Tab& tab, Pane* refreshingPane, AppState& appState, AppSettings& settings,
                                    QWidget* parent) -> QDialog* {
        const auto launch = std::make_shared<LauncherPaneSetupLaunch>();
        PaneCreationFlow::Dependencies dependencies;
        dependencies.launch = launch;
        dependencies.prompter = std::make_shared<DialogWorktreeTakeoverPrompter>(parent);
        auto flow = std::make_shared<PaneCreationFlow>(appState, settings, std::move(dependencies));
        auto* sheet = new NewPaneSheet(tab.shared_from_this(), sharedPane(tab, refreshingPane), appState, settings,
                                       NewPaneSheet::flowSubmit(std::move(flow)), parent);
        // The same lookup the creation makes, so the sheet says so before anything is made.
        sheet->lookUpTools(
            [launch](Harness tool, QString shell) { return launch->isInstalled(tool, std::move(shell)); });
        // The same listing the creation reads, so the preview names the folder it will use.
        sheet->lookUpCheckouts([directory = tab.directory()] { return WorktreeResolver(directory).listWorktrees(); });
        return sheet;
    };
    factories.makeNewTabSheet = [](AppState& appState, AppSettings& settings, QWidget* parent) -> QDialog* {
        return new NewTabSheet(appState, settings, parent);
    };
    TabBarView::Options tabBarOptions;
    tabBarOptions.updateAvailability = inputs.updateAvailability;
    tabBarOptions.showSettingsSection = inputs.showSettingsSection;
    factories.makeTabBar = [tabBarOptions](AppState& appState, AppSettings& settings, QWidget* parent) {
        return new TabBarView(appState, settings, tabBarOptions, parent);
    };
    factories.makeNotificationSidebar = [](AppState& appState, AppSettings& settings, QWidget* parent) {
        return new NotificationSidebarView(appState, settings, parent);
    };

    // The grid holds its tab: find the workspace's own handle of it.
    options.makePaneGrid = [factories](Tab& tab, const PaneActionCallbacks& callbacks, AppState& appState,
                                       AppSettings& settings, QWidget* parent) -> QWidget* {
        return new PaneGridView(tab.shared_from_this(), callbacks, appState, settings, factories, parent);
    };
    options.makeKeyMonitor = [](QWidget& content, AppState& appState,
                                const ContentView::ShortcutCallbacks& callbacks) -> QObject* {
        auto* monitor = new KeyboardShortcutMonitor(&content);
        monitor->update(&appState, {callbacks.onClosePane, callbacks.onCloseTab, callbacks.onSwitchTab,
                                    callbacks.onRefreshPane});
        return monitor;
    };
    options.openShellPane = [](Tab& tab, Pane* activePane, AppSettings& settings, AppState& appState) {
        tab.openShellPane(sharedPane(tab, activePane), &settings, &appState);
    };
    options.quickRefreshPane = [](Tab& tab, Pane& pane) {
        if (std::shared_ptr<Pane> shared = sharedPane(tab, &pane))
            tab.refreshPane(shared);
    };
    options.makeOnboardingWizard = [](AppState& appState, AppSettings& settings, QWidget* parent) -> QDialog* {
        return new OnboardingWizardView(appState, settings, parent);
    };
    options.startup.startUpdateChecking = std::move(inputs.startUpdateChecking);
    return options;
}

} // namespace zenquil
