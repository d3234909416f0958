#include "App/MenuCommands.h"

#include "App/AuxiliaryWindowRegistry.h"
#include "Workspace/AppState.h"
#include "Workspace/Tab.h"
#include "Platform/AppEvents.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace zenquil {

MenuCommands::MenuCommands(AppState& appState, KeyBindings& keyBindings, OpenWindow openWindow, QObject* parent)
    : QObject(parent)
    , appState_(appState)
    , keyBindings_(keyBindings)
    , openWindow_(openWindow ? std::move(openWindow)
                             : OpenWindow([](const QString& id) { AuxiliaryWindowRegistry::openWindow(id); }))
{
    AppEvents& events = AppEvents::shared();
    settings_ = makeAction(QStringLiteral("Settings\u2026"), QStringLiteral("menu-settings"),
                           [&events] { emit events.toggleSettings(); });
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);

    const auto openDashboard = [this](const char* id) {
        return [this, id] {
            // Asked for first, so the check that follows the window's appearance finds it requested.
            AuxiliaryWindowRegistry::requestedWindowIDs().insert(QString::fromLatin1(id));
            openWindow_(QString::fromLatin1(id));
        };
    };
    traceDashboard_ = makeAction(QStringLiteral("Open Trace Dashboard"), QStringLiteral("menu-open-trace-dashboard"),
                                 openDashboard(AuxiliaryWindowRegistry::kTraceDashboardID));
    traceDashboard_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_D));
    invariantDashboard_ =
        makeAction(QStringLiteral("Open Invariant Dashboard"), QStringLiteral("menu-open-invariant-dashboard"),
                   openDashboard(AuxiliaryWindowRegistry::kInvariantDashboardID));
    invariantDashboard_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_I));

    newTab_ = makeAction(QStringLiteral("New Tab"), QStringLiteral("menu-new-tab"), [&events] { emit events.newTab(); });
    newPane_ = makeAction(QStringLiteral("New Pane in Current Tab"), QStringLiteral("menu-new-pane"),
                          [&events] { emit events.newPane(); });
    openShellHere_ = makeAction(QStringLiteral("Open Shell Here"), QStringLiteral("menu-open-shell-here"),
                                [&events] { emit events.openShellHere(); });
    viewPaneSettings_ = makeAction(QStringLiteral("View Pane Settings"), QStringLiteral("menu-view-pane-settings"),
                                   [&events] { emit events.viewPaneSettings(); });
    closeTab_ = makeAction(QStringLiteral("Close Tab"), QStringLiteral("menu-close-tab"),
                           [&events] { emit events.closeTab(); });

    applyKeyBindings();
    connect(&keyBindings_, &KeyBindings::changed, this, &MenuCommands::applyKeyBindings);

    connect(&appState_, &AppState::tabsChanged, this, &MenuCommands::observeActiveTab);
    connect(&appState_, &AppState::activeTabIDChanged, this, &MenuCommands::observeActiveTab);
    observeActiveTab();
}

MenuCommands::~MenuCommands()
{
    // The commands go with this object, and so do their menus; the window may outlive both.
    // Taken out first: each deletion reports back into the list.
    const QList<QMenu*> menus = std::exchange(menus_, {});
    qDeleteAll(menus);
}

QAction* MenuCommands::makeAction(const QString& title, const QString& objectName, std::function<void()> trigger)
{
    auto* action = new QAction(title, this);
    action->setObjectName(objectName);
    // Like a global menu bar: the keys work whichever window is in front.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, std::move(trigger));
    return action;
}

QList<QAction*> MenuCommands::actions() const
{
    return {settings_, traceDashboard_, invariantDashboard_, newTab_, newPane_, openShellHere_, viewPaneSettings_,
            closeTab_};
}

QKeySequence MenuCommands::shortcutFor(const QString& key, bool shifted)
{
    if (key.size() != 1)
        return QKeySequence();
    const QChar c = key.front();
    if (c.isSpace() || c.category() == QChar::Other_Control)
        return QKeySequence();
    const bool extraShift = shifted || c.isUpper();
    const QKeyCombination combination((Qt::ControlModifier | Qt::ShiftModifier) |
                                          (extraShift ? Qt::AltModifier : Qt::NoModifier),
                                      Qt::Key(c.toUpper().unicode()));
    return QKeySequence(combination);
}

void MenuCommands::applyKeyBindings()
{
    using B = KeyBindings::Binding;
    newTab_->setShortcut(shortcutFor(keyBindings_.value(B::NewTab), false));
    newPane_->setShortcut(shortcutFor(keyBindings_.value(B::NewPane), false));
    openShellHere_->setShortcut(shortcutFor(keyBindings_.value(B::OpenShellHere), true));
    viewPaneSettings_->setShortcut(shortcutFor(keyBindings_.value(B::ViewPaneSettings), false));
    closeTab_->setShortcut(shortcutFor(keyBindings_.value(B::CloseTab), false));
}

void MenuCommands::observeActiveTab()
{
    disconnect(activeTabPanes_);
    if (const std::shared_ptr<Tab> tab = appState_.activeTab())
        activeTabPanes_ = connect(tab.get(), &Tab::panesChanged, this, &MenuCommands::updateEnabled);
    updateEnabled();
}

void MenuCommands::updateEnabled()
{
    const bool hasTabs = !appState_.tabs().isEmpty();
    const std::shared_ptr<Tab> active = appState_.activeTab();
    newPane_->setEnabled(hasTabs);
    openShellHere_->setEnabled(hasTabs);
    viewPaneSettings_->setEnabled(active && !active->panes().isEmpty());
    closeTab_->setEnabled(hasTabs);
}

void MenuCommands::install(QMainWindow& window, QAction* quitAction)
{
    QMenuBar* bar = window.menuBar();

    auto* appMenu = new QMenu(QStringLiteral("Zenquil"), &window);
    appMenu->setObjectName(QStringLiteral("menu-application"));
    appMenu->addAction(settings_);
    if (quitAction) {
        appMenu->addSeparator();
        appMenu->addAction(quitAction);
    }

    auto* fileMenu = new QMenu(QStringLiteral("File"), &window);
    fileMenu->setObjectName(QStringLiteral("menu-file"));
    fileMenu->addAction(newTab_);
    fileMenu->addAction(newPane_);
    fileMenu->addAction(openShellHere_);
    fileMenu->addAction(viewPaneSettings_);
    fileMenu->addSeparator();
    fileMenu->addAction(closeTab_);

    auto* windowMenu = new QMenu(QStringLiteral("Window"), &window);
    windowMenu->setObjectName(QStringLiteral("menu-window"));
    windowMenu->addAction(traceDashboard_);
    windowMenu->addAction(invariantDashboard_);

    for (QMenu* menu : {appMenu, fileMenu, windowMenu}) {
        bar->addMenu(menu);
        menus_.append(menu);
        // The window may delete them first.
        connect(menu, &QObject::destroyed, this, [this, menu] { menus_.removeAll(menu); });
    }
}

} // namespace zenquil
