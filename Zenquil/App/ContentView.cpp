#include "App/ContentView.h"

#include "App/EmptyStateView.h"
#include "App/StartupSequence.h"
#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/AppEvents.h"
#include "Platform/Git/GitCommandError.h"
#include "Platform/Git/WorktreeResolutionError.h"
#include "Platform/Tracing/TraceCleanupService.h"
#include "Support/Async.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Views/Theme.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace zenquil {

namespace {

// Once per process: the main window view is built once, and a second run would restore the
// session a second time on top of the open workspace.
bool gStartupSequenceStarted = false;

QWidget* placeholder(const QString& objectName, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    return widget;
}

QFrame* divider(Qt::Orientation orientation, const QString& objectName, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(objectName);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Theme::tertiaryLabel());
    line->setPalette(palette);
    return line;
}

// Hides and deletes a grid on a later turn; its tab lives until the grid is gone.
void retireGrid(QStackedLayout* stack, QWidget* grid)
{
    stack->removeWidget(grid);
    grid->hide();
    grid->deleteLater();
}

} // namespace

ContentView::ContentView(AppState& appState, AppSettings& appSettings,
                         ApplicationLifecycleRecordResult launchLifecycleResult, Options options, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , appSettings_(appSettings)
    , launchLifecycleResult_(launchLifecycleResult)
    , options_(std::move(options))
    , sheets_(appState, appSettings, this,
              {options_.factories, options_.makeOnboardingWizard,
               [this](Pane& pane) { quickRefresh(pane); }, [this](Pane& pane) { refreshWithSettings(pane); }})
    , cleanupAlert_(
          this, [this](const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) {
              closePaneAndWriteSession(tab, pane);
          },
          [this](const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) { startWorktreeCleanup(tab, pane); })
    , prResolutionAlert_(
          appState, this,
          [this](const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) {
              closePaneAndWriteSession(tab, pane);
          },
          [this](const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane) { startWorktreeCleanup(tab, pane); })
    , cleanupFailureAlert_(this)
{
    setObjectName(QStringLiteral("content-view"));
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::controlBackground());
    setPalette(background);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const WorkspaceViewFactories& factories = options_.factories;
    tabBar_ = factories.makeTabBar ? factories.makeTabBar(appState_, appSettings_, this) : nullptr;
    if (!tabBar_)
        tabBar_ = placeholder(QStringLiteral("tab-bar"), this);
    tabBar_->setFixedHeight(44);
    column->addWidget(tabBar_);
    column->addWidget(divider(Qt::Horizontal, QStringLiteral("tab-bar-divider"), this));

    auto* rowHost = new QWidget(this);
    rowHost->setObjectName(QStringLiteral("workspace-row"));
    row_ = new QHBoxLayout(rowHost);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    column->addWidget(rowHost, 1);

    sidebar_ = factories.makeNotificationSidebar ? factories.makeNotificationSidebar(appState_, appSettings_, rowHost)
                                                 : nullptr;
    if (!sidebar_)
        sidebar_ = placeholder(QStringLiteral("notification-sidebar"), rowHost);
    leftDivider_ = divider(Qt::Vertical, QStringLiteral("notification-sidebar-divider-left"), rowHost);
    rightDivider_ = divider(Qt::Vertical, QStringLiteral("notification-sidebar-divider-right"), rowHost);

    paneArea_ = new QWidget(rowHost);
    paneArea_->setObjectName(QStringLiteral("pane-area"));
    paneArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    paneStack_ = new QStackedLayout(paneArea_);
    paneStack_->setContentsMargins(0, 0, 0, 0);
    emptyState_ = new EmptyStateView(paneArea_);
    noPaneArea_ = placeholder(QStringLiteral("pane-area-empty"), paneArea_);
    paneStack_->addWidget(emptyState_);
    paneStack_->addWidget(noPaneArea_);

    row_->addWidget(sidebar_);
    row_->addWidget(leftDivider_);
    row_->addWidget(paneArea_, 1);
    row_->addWidget(rightDivider_);

    if (options_.makeKeyMonitor) {
        ShortcutCallbacks callbacks;
        callbacks.onClosePane = [this] { closeActivePane(); };
        callbacks.onCloseTab = [this] { closeActiveTab(); };
        callbacks.onSwitchTab = [this](int index) { switchTab(index); };
        callbacks.onRefreshPane = [this] { refreshActivePane(); };
        keyMonitor_ = options_.makeKeyMonitor(*this, appState_, callbacks);
        if (keyMonitor_ && !keyMonitor_->parent())
            keyMonitor_->setParent(this);
    }

    // Observers. The change observers act on changes only, never on the initial value.
    lastTabCount_ = appState_.tabs().size();
    connect(&appState_, &AppState::tabsChanged, this, &ContentView::handleTabsChanged);
    connect(&appState_, &AppState::activeTabIDChanged, this, [this] {
        writeSession();
        observeActiveTab();
        scheduleLayout();
    });
    connect(&appState_, &AppState::notificationsChanged, this, &ContentView::scheduleLayout);
    connect(&appSettings_, &AppSettings::notificationSidebarSideChanged, this, &ContentView::scheduleLayout);
    connect(&appSettings_, &AppSettings::alwaysShowNotificationsSidebarChanged, this, &ContentView::scheduleLayout);
    connect(&appSettings_, &AppSettings::hideNotificationSidebarWhileFocusedChanged, this,
            &ContentView::scheduleLayout);

    AppEvents& events = AppEvents::shared();
    connect(&events, &AppEvents::zenquilCursorNotificationSettingChanged, this, [this] {
        appState_.configureCursorAttentionWatchers(appSettings_.isCursorNotificationHookAttentionEnabled());
    });
    connect(&events, &AppEvents::newTab, this, [this] { sheets_.showNewTab(); });
    connect(&events, &AppEvents::openShellHere, this, &ContentView::handleOpenShellHere);
    connect(&events, &AppEvents::viewPaneSettings, this, &ContentView::handleViewPaneSettings);
    connect(&events, &AppEvents::closeTab, this, &ContentView::closeActiveTab);
    connect(&events, &AppEvents::prResolutionActionRequested, this, &ContentView::handlePRResolutionRequest);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                handleApplicationActivated();
        });
    }

    observeActiveTab();
    updateLayout();
}

ContentView::~ContentView()
{
    // The grid may still point at its tab: let it go first.
    delete paneGrid_;
    paneGrid_ = nullptr;
}

// ---- Start-up ----

bool ContentView::hasStartedStartupSequence() { return gStartupSequenceStarted; }

void ContentView::resetStartupSequenceForTesting() { gStartupSequenceStarted = false; }

void ContentView::startStartupSequence()
{
    if (gStartupSequenceStarted)
        return;
    gStartupSequenceStarted = true;
    QPointer<ContentView> self(this);
    StartupSequence::Outputs outputs;
    outputs.keepTraceCleanupService = [self](std::unique_ptr<TraceCleanupService> service) {
        if (self)
            self->traceCleanupService_ = std::move(service);
    };
    outputs.setShowOnboarding = [self](bool show) {
        if (self)
            self->sheets_.setShowOnboarding(show);
    };
    startDetached([](QPointer<ContentView> view, QCoro::Task<void> sequence) -> QCoro::Task<void> {
        co_await std::move(sequence);
        if (view)
            emit view->startupSequenceFinished();
    }(self, StartupSequence::run(QPointer<AppState>(&appState_), QPointer<AppSettings>(&appSettings_),
                                 launchLifecycleResult_, options_.startup, std::move(outputs))));
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    startStartupSequence();
    if (!launchFocusStarted_) {
        launchFocusStarted_ = true;
        launchFocusPending_ = true;
        // Once the window is on screen, after each layout until a terminal took the keyboard,
        // and when the restored panes are in place.
        QTimer::singleShot(0, this, &ContentView::focusActiveTerminal);
        connect(this, &ContentView::startupSequenceFinished, this, &ContentView::focusActiveTerminal,
                Qt::SingleShotConnection);
    }
}

// ---- Layout ----

void ContentView::scheduleLayout()
{
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    // After the change that asked for it has finished: a grid must not go away under the
    // handler that closed its tab.
    QTimer::singleShot(0, this, [this] {
        if (layoutScheduled_)
            updateLayout();
    });
}

void ContentView::observeActiveTab()
{
    const std::shared_ptr<Tab> active = appState_.activeTab();
    if (active == observedTab_.lock() && observedTabFocus_)
        return;
    disconnect(observedTabFocus_);
    observedTabFocus_ = {};
    observedTab_ = active;
    if (active)
        observedTabFocus_ = connect(active.get(), &Tab::focusedPaneIDChanged, this, &ContentView::scheduleLayout);
}

void ContentView::updateLayout()
{
    layoutScheduled_ = false;
    observeActiveTab();
    const std::shared_ptr<Tab> active = appState_.activeTab();

    // The sidebar.
    const bool hasItems = !appState_.notifications().isEmpty();
    const bool focusHides =
        appSettings_.hideNotificationSidebarWhileFocused() && active && active->focusedPaneID().has_value();
    const bool showSidebar = (hasItems || appSettings_.alwaysShowNotificationsSidebar()) && !focusHides;
    const bool onLeft = appSettings_.notificationSidebarSide() == SidebarSide::Left;
    row_->removeWidget(sidebar_);
    if (onLeft)
        row_->insertWidget(0, sidebar_);
    else
        row_->addWidget(sidebar_);
    sidebar_->setVisible(showSidebar);
    leftDivider_->setVisible(showSidebar && onLeft);
    rightDivider_->setVisible(showSidebar && !onLeft);

    // The pane area: no tabs wins over a stale active id.
    if (appState_.tabs().isEmpty() || !active) {
        if (paneGrid_)
            retireGrid(paneStack_, std::exchange(paneGrid_, nullptr));
        paneGridTab_.reset();
        paneStack_->setCurrentWidget(appState_.tabs().isEmpty() ? static_cast<QWidget*>(emptyState_) : noPaneArea_);
        return;
    }
    if (!paneGrid_ || paneGridTab_ != active) {
        if (paneGrid_)
            retireGrid(paneStack_, std::exchange(paneGrid_, nullptr));
        paneGridTab_ = active;
        paneGrid_ = options_.makePaneGrid
                        ? options_.makePaneGrid(*active, paneActionCallbacks(), appState_, appSettings_, paneArea_)
                        : nullptr;
        if (!paneGrid_)
            paneGrid_ = placeholder(QStringLiteral("pane-grid"), paneArea_);
        // The grid may reach its tab until it is deleted, also after the tab was closed.
        connect(paneGrid_, &QObject::destroyed, [keep = active] {});
        paneStack_->addWidget(paneGrid_);
    }
    paneStack_->setCurrentWidget(paneGrid_);
    if (launchFocusPending_)
        QTimer::singleShot(0, this, [this] {
            if (launchFocusPending_)
                focusActiveTerminal();
        });
}

// ---- Session ----

void ContentView::writeSession() { WorkspaceServices::sessionSaver()->save(appState_); }

void ContentView::handleTabsChanged()
{
    const qsizetype count = appState_.tabs().size();
    if (count != lastTabCount_) {
        lastTabCount_ = count;
        writeSession();
    }
    scheduleLayout();
}

// ---- Observers ----

void ContentView::handleApplicationActivated()
{
    focusActiveTerminal();
}

void ContentView::focusActiveTerminal()
{
    const std::shared_ptr<Pane> pane = appState_.activePane();
    if (!pane || !pane->terminalController())
        return;
    TerminalWidget* view = TerminalWidgetRegistry::shared().existingWidget(pane->terminalController().get());
    if (view && view->parentWidget() && view->isVisible()) {
        view->setFocus(Qt::ActiveWindowFocusReason);
        launchFocusPending_ = false;
    }
}

void ContentView::handleOpenShellHere()
{
    const std::shared_ptr<Tab> tab = appState_.activeTab();
    if (!tab || !options_.openShellPane)
        return;
    const std::shared_ptr<Pane> active = appState_.activePane();
    options_.openShellPane(*tab, active.get(), appSettings_, appState_);
}

void ContentView::handleViewPaneSettings()
{
    // Only the active pane: unlike closing and refreshing, no other pane stands in.
    if (const std::shared_ptr<Pane> pane = appState_.activePane())
        requestPaneSettings(*pane);
}

void ContentView::handlePRResolutionRequest(const QVariantMap& userInfo)
{
    prResolutionAlert_.handleRequest(userInfo);
}

// ---- Actions ----

std::shared_ptr<Pane> ContentView::sharedPane(Pane& pane) const
{
    if (const std::shared_ptr<Tab> tab = pane.tab()) {
        if (std::shared_ptr<Pane> found = tab->pane(pane.id()); found.get() == &pane)
            return found;
    }
    for (const std::shared_ptr<Tab>& tab : appState_.tabs()) {
        for (const std::shared_ptr<Pane>& candidate : tab->panes()) {
            if (candidate.get() == &pane)
                return candidate;
        }
    }
    return nullptr;
}

PaneActionCallbacks ContentView::paneActionCallbacks()
{
    QPointer<ContentView> self(this);
    PaneActionCallbacks callbacks;
    callbacks.onClosePane = [self](Pane& pane) {
        if (self)
            self->handleClosePane(pane);
    };
    callbacks.onRefreshPane = [self](Pane& pane) {
        if (self)
            self->requestRefresh(pane);
    };
    callbacks.onViewPaneSettings = [self](Pane& pane) {
        if (self)
            self->requestPaneSettings(pane);
    };
    return callbacks;
}

void ContentView::handleClosePane(Pane& paneRef)
{
    const std::shared_ptr<Tab> tab = paneRef.tab();
    if (!tab)
        return;
    const std::shared_ptr<Pane> pane = tab->pane(paneRef.id());
    if (!pane)
        return;
    const WorktreeCleanupBehavior behavior = appSettings_.worktreeCleanupBehavior();
    if (behavior == WorktreeCleanupBehavior::Ask && pane->hasManagedWorktreeFolder()) {
        cleanupAlert_.request(tab, pane);
        return;
    }
    closePaneAndWriteSession(tab, pane);
    if (behavior == WorktreeCleanupBehavior::Delete && pane->hasManagedWorktreeFolder())
        startWorktreeCleanup(tab, pane);
}

void ContentView::closeActivePane()
{
    const std::shared_ptr<Tab> tab = appState_.activeTab();
    if (!tab)
        return;
    std::shared_ptr<Pane> pane = appState_.activePane();
    if (!pane && !tab->panes().isEmpty())
        pane = tab->panes().last();
    if (pane)
        handleClosePane(*pane);
}

void ContentView::closeActiveTab()
{
    const std::shared_ptr<Tab> tab = appState_.activeTab();
    if (!tab)
        return;
    appState_.closeTab(tab);
    writeSession();
}

void ContentView::switchTab(int index)
{
    const std::shared_ptr<Tab> tab = appState_.tabAt(index);
    if (tab)
        appState_.switchToTab(tab->id(), appSettings_.focusModeTabSwitchBehavior());
}

void ContentView::refreshActivePane()
{
    const std::shared_ptr<Tab> tab = appState_.activeTab();
    if (!tab)
        return;
    std::shared_ptr<Pane> pane = appState_.activePane();
    if (!pane && !tab->panes().isEmpty())
        pane = tab->panes().last();
    if (!pane || pane->harness() == Harness::Shell)
        return;
    requestRefresh(*pane);
}

void ContentView::requestRefresh(Pane& pane)
{
    const std::shared_ptr<Pane> shared = sharedPane(pane);
    if (!shared)
        return;
    sheets_.showRefresh(shared);
}

void ContentView::requestPaneSettings(Pane& pane)
{
    const std::shared_ptr<Pane> shared = sharedPane(pane);
    if (!shared)
        return;
    sheets_.showPaneSettings(shared);
}

void ContentView::quickRefresh(Pane& pane)
{
    const std::shared_ptr<Tab> tab = pane.tab();
    if (tab && options_.quickRefreshPane)
        options_.quickRefreshPane(*tab, pane);
}

void ContentView::refreshWithSettings(Pane& pane)
{
    const std::shared_ptr<Pane> shared = sharedPane(pane);
    if (!shared)
        return;
    sheets_.showRefreshSettings(shared);
}

// ---- The two alerts' buttons ----

void ContentView::keepWorktree() { cleanupAlert_.keepWorktree(); }

void ContentView::deleteWorktree() { cleanupAlert_.deleteWorktree(); }

void ContentView::cancelWorktreeCleanup() { cleanupAlert_.cancel(); }

void ContentView::closePRResolutionPane() { prResolutionAlert_.closePane(); }

void ContentView::closePRResolutionPaneAndCleanUpWorktree() { prResolutionAlert_.closePaneAndCleanUpWorktree(); }

void ContentView::cancelPRResolution() { prResolutionAlert_.cancel(); }

void ContentView::closePaneAndWriteSession(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane)
{
    tab->closePane(pane);
    writeSession();
}

// ---- Worktree clean-up ----

void ContentView::startWorktreeCleanup(const std::shared_ptr<Tab>& tab, const std::shared_ptr<Pane>& pane)
{
    // Only what the application created, and only once the pane is closed and written.
    if (!pane->worktreeIsManaged() || !pane->worktreeDirectory()) {
        QTimer::singleShot(0, this, [this] { emit worktreeCleanupFinished(); });
        return;
    }
    WorktreeCleanup cleanup = options_.cleanupWorktree;
    if (!cleanup) {
        // The tab removes the pane's own folder wherever it lies, also a worktree taken over
        // from outside the managed folder.
        cleanup = [](const std::shared_ptr<Tab>& owner, const std::shared_ptr<Pane>& closed) {
            return owner->cleanupWorktree(closed);
        };
    }
    startDetached(runWorktreeCleanup(QPointer<ContentView>(this), std::move(cleanup), tab, pane));
}

QCoro::Task<void> ContentView::runWorktreeCleanup(QPointer<ContentView> self, WorktreeCleanup cleanup,
                                                  std::shared_ptr<Tab> tab, std::shared_ptr<Pane> pane)
{
    // The frame keeps the closed pane and its tab until git is done.
    const QString paneName = pane->name();
    bool failed = false;
    QString failure;
    try {
        co_await cleanup(tab, pane);
    } catch (const GitCommandError& error) {
        failed = true;
        failure = error.description();
    } catch (const WorktreeResolutionError& error) {
        failed = true;
        failure = error.description();
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        self->cleanupFailureAlert_.show(paneName, failure.isEmpty() ? tr("Unknown error") : failure);
    emit self->worktreeCleanupFinished();
}

} // namespace zenquil
