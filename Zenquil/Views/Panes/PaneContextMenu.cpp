#include "Views/Panes/PaneContextMenu.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Models/StatusLineData.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalController.h"
#include "Views/Panes/PaneContextMenuHost.h"
#include "Views/Panes/PaneScrollbackFlow.h"
#include "Views/SymbolIcon.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Views/Theme.h"
#include "Views/WorkspaceViewFactories.h"

#include <QAction>
#include <QDesktopServices>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace zenquil {

namespace {

// The pane's terminal widget, if its controller has one on screen.
TerminalWidget* terminalWidget(const Pane& pane)
{
    const std::shared_ptr<TerminalController>& controller = pane.terminalController();
    return controller ? TerminalWidgetRegistry::shared().existingWidget(controller.get()) : nullptr;
}

std::optional<QUrl> pullRequestURL(const Pane& pane)
{
    const PaneStatusMonitor* monitor = pane.statusLineMonitor();
    if (!monitor || !monitor->currentData() || !monitor->currentData()->pr)
        return std::nullopt;
    const QUrl url(monitor->currentData()->pr->url, QUrl::StrictMode);
    if (!PaneContextMenu::isOpenableURL(url))
        return std::nullopt;
    return url;
}

QAction* addCheckable(QMenu& menu, const QString& title, bool checked)
{
    QAction* action = menu.addAction(title);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// A choice of the scrollback submenu: only the current one shows a checkmark. Our style draws
// an empty box beside a checkable item without an icon, so the others get a blank icon.
QAction* addLimitChoice(QMenu& menu, const QString& title, bool checked)
{
    QAction* action = addCheckable(menu, title, checked);
    if (!checked) {
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        action->setIcon(QIcon(blank));
        return action;
    }
    // Without the symbol the style's own check box stands in.
    const QIcon mark = SymbolIcon::icon(QStringLiteral("checkmark"), Theme::primaryLabel());
    if (!mark.isNull()) {
        action->setIcon(mark);
        action->setProperty("symbol", QStringLiteral("checkmark"));
    }
    return action;
}

void addScrollbackMenu(QMenu& menu, Pane& pane, AppSettings& settings, PaneScrollbackFlow* flow)
{
    QMenu* submenu = menu.addMenu(QMenu::tr("Scrollback History"));
    const QPointer<PaneScrollbackFlow> target(flow);
    const auto request = [target](const std::optional<ScrollbackLimit>& limit) {
        return [target, limit] {
            if (target)
                target->requestScrollbackChange(limit);
        };
    };
    const std::optional<ScrollbackLimit>& override = pane.scrollbackOverride();
    const QLocale locale;

    QAction* global = addLimitChoice(
        *submenu,
        QMenu::tr("Use Global Default (%1 lines)").arg(locale.toString(settings.defaultScrollback().effectiveLines())),
        !override);
    global->setObjectName(QStringLiteral("pane-scrollback-use-global"));
    QObject::connect(global, &QAction::triggered, submenu, request(std::nullopt));
    submenu->addSeparator();

    for (const qint64 lines : PaneContextMenu::kScrollbackPresets) {
        const bool checked = override && override->finiteLines() == lines;
        QAction* preset = addLimitChoice(*submenu, QMenu::tr("%1 Lines").arg(locale.toString(lines)), checked);
        QObject::connect(preset, &QAction::triggered, submenu, request(ScrollbackLimit::finite(lines)));
    }
    QAction* unlimited = addLimitChoice(*submenu, QMenu::tr("Unlimited (50,000-line cap)"),
                                      override && override->isUnlimited());
    QObject::connect(unlimited, &QAction::triggered, submenu, request(ScrollbackLimit::unlimited()));
    submenu->addSeparator();

    QAction* custom = submenu->addAction(QMenu::tr("Custom…"));
    QObject::connect(custom, &QAction::triggered, submenu, [target] {
        if (target)
            target->openCustomSheet();
    });
}

} // namespace

bool PaneContextMenu::isOpenableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

void PaneContextMenu::populate(QMenu& menu, PaneContextMenuHost& host)
{
    Pane& pane = host.pane();
    AppSettings& settings = host.appSettings();
    const QPointer<Pane> weakPane(&pane);
    const QPointer<AppState> weakState(&host.appState());
    const QPointer<AppSettings> weakSettings(&settings);
    // The host is the pane view; its widget tells whether it is still there.
    QObject* hostObject = dynamic_cast<QObject*>(&host);
    const QPointer<QObject> hostGuard(hostObject ? hostObject : host.sheetParent());
    PaneContextMenuHost* const hostPointer = &host;
    const PaneActionCallbacks actions = host.paneActions();
    // Runs a pane callback of the main window, if it is set and the pane is still there.
    const auto ask = [weakPane](std::function<void(Pane&)> callback) {
        return [weakPane, callback] {
            if (weakPane && callback)
                callback(*weakPane);
        };
    };

    const std::shared_ptr<TerminalController>& controller = pane.terminalController();
    QAction* copy = menu.addAction(QMenu::tr("Copy"));
    copy->setEnabled(controller && controller->hasSelection());
    QObject::connect(copy, &QAction::triggered, &menu, [weakPane] {
        if (!weakPane)
            return;
        if (TerminalWidget* widget = terminalWidget(*weakPane))
            widget->copySelectionToClipboard();
    });

    QAction* paste = menu.addAction(QMenu::tr("Paste"));
    QObject::connect(paste, &QAction::triggered, &menu, [weakPane, weakState] {
        if (!weakPane || !weakState)
            return;
        // The activation steps: select the pane, clear its notifications (writing the session).
        weakState->setActivePane(weakPane->id());
        if (weakPane && weakPane->terminalController()) {
            if (TerminalWidget* widget = terminalWidget(*weakPane))
                widget->pasteFromClipboard();
        }
    });
    menu.addSeparator();

    if (host.isFocused()) {
        QAction* showAll = menu.addAction(QMenu::tr("Show All Panes"));
        QObject::connect(showAll, &QAction::triggered, &menu, [weakPane] {
            if (!weakPane)
                return;
            if (const std::shared_ptr<Tab> tab = weakPane->tab())
                tab->setFocusedPane(std::nullopt, QStringLiteral("context_menu"));
        });
        menu.addSeparator();
    } else if (host.canFocus()) {
        QAction* focus = menu.addAction(QMenu::tr("Focus This Pane"));
        QObject::connect(focus, &QAction::triggered, &menu, [hostGuard, hostPointer] {
            if (hostGuard)
                hostPointer->focusPane(QStringLiteral("context_menu"));
        });
        menu.addSeparator();
    }

    QObject::connect(menu.addAction(QMenu::tr("Close This Pane")), &QAction::triggered, &menu,
                     ask(actions.onClosePane));
    if (pane.harness() != Harness::Shell)
        QObject::connect(menu.addAction(QMenu::tr("Refresh Pane…")), &QAction::triggered, &menu,
                         ask(actions.onRefreshPane));
    QObject::connect(menu.addAction(QMenu::tr("View Pane Settings…")), &QAction::triggered, &menu,
                     ask(actions.onViewPaneSettings));

    QObject::connect(menu.addAction(QMenu::tr("Create Pane")), &QAction::triggered, &menu,
                     [] { emit AppEvents::shared().newPane(); });

    QObject::connect(menu.addAction(QMenu::tr("Open Shell Here")), &QAction::triggered, &menu,
                     [weakPane, weakSettings, weakState] {
                         if (!weakPane)
                             return;
                         const std::shared_ptr<Tab> tab = weakPane->tab();
                         if (!tab)
                             return;
                         tab->openShellPane(tab->pane(weakPane->id()), weakSettings.data(), weakState.data());
                     });

    if (const std::optional<QUrl> url = pullRequestURL(pane)) {
        QObject::connect(menu.addAction(QMenu::tr("Go to Pull Request")), &QAction::triggered, &menu,
                         [url = *url] { QDesktopServices::openUrl(url); });
    }

    if (settings.isPriorityNotificationsEnabled()) {
        QAction* priority = addCheckable(menu, QMenu::tr("Priority Pane"), pane.isPriority());
        QObject::connect(priority, &QAction::toggled, &menu, [weakPane, weakState](bool on) {
            if (!weakPane)
                return;
            weakPane->setIsPriority(on);
            if (weakState)
                WorkspaceServices::sessionSaver()->save(*weakState);
        });
    }

    addScrollbackMenu(menu, pane, settings, PaneScrollbackFlow::forHost(host));
}

} // namespace zenquil
