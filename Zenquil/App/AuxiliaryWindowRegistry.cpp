/*
 * Keeps one window per dashboard id in a process-wide state, next to the set of ids that something
 * asked for. Opening goes from id to title, then to the existing window or the installed builder,
 * and ends by raising the result. The check runs the other way, from the titles of visible windows
 * back to ids, and reports those missing from the requested set. Both directions depend on the one
 * title map, so a dashboard's real window title has to match its entry there. A builder must be
 * installed before a first window can open.
 */
#include "App/AuxiliaryWindowRegistry.h"

#include "App/WindowCloseKeys.h"
#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zenquil {

namespace {

struct State {
    QSet<QString> requested;
    // A guarded pointer turns null when its window is deleted elsewhere, so the next openWindow
    // builds a new one instead of using a dangling pointer.
    QHash<QString, QPointer<QWidget>> windows;
    AuxiliaryWindowRegistry::WindowBuilder builder;
};

// Never destroyed: windows left at exit belong to an application that is already gone.
State& state()
{
    static State* s = new State;
    return *s;
}

void raiseAndActivate(QWidget* window)
{
    // show() would leave a minimised window minimised, while showNormal() would undo a maximised
    // one, so the two cases are kept apart.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

const QHash<QString, QString>& AuxiliaryWindowRegistry::auxiliaryWindowIDsByTitle()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("Trace Dashboard"), QString::fromLatin1(kTraceDashboardID)},
        {QStringLiteral("Invariant Dashboard"), QString::fromLatin1(kInvariantDashboardID)},
    };
    return map;
}

QString AuxiliaryWindowRegistry::titleForWindowID(const QString& windowID)
{
    const QHash<QString, QString>& map = auxiliaryWindowIDsByTitle();
    // The map is keyed by title, so the reverse lookup is a scan. The empty result for an unknown
    // id is what openWindow uses to reject it.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == windowID)
            return it.key();
    }
    return QString();
}

QSet<QString>& AuxiliaryWindowRegistry::requestedWindowIDs() { return state().requested; }

QWidget* AuxiliaryWindowRegistry::requestWindow(const QString& windowID)
{
    // Recorded before opening, so a check that runs while the window is being shown already finds
    // the id. The id stays recorded even when nothing could be opened.
    requestedWindowIDs().insert(windowID);
    return openWindow(windowID);
}

const Invariant& AuxiliaryWindowRegistry::auxiliaryWindowsClosedInvariant()
{
    return InvariantCatalog::get(InvariantCatalog::Rule::AppLaunchAuxiliaryWindowsClosed);
}

bool AuxiliaryWindowRegistry::check(const QStringList& openTitles, const QSet<QString>& requestedIDs)
{
    bool result = true;
    const QHash<QString, QString>& map = auxiliaryWindowIDsByTitle();
    for (const QString& title : openTitles) {
        const auto found = map.constFind(title);
        // Titles outside the map, such as the main window's, are ignored. With "Trace Dashboard"
        // visible and only "invariant-dashboard" requested, the trace window is reported and the
        // result becomes false, but the loop goes on to report later titles too.
        if (found == map.cend() || requestedIDs.contains(found.value()))
            continue;
        InvariantReporter::shared().violated(auxiliaryWindowsClosedInvariant(),
                                             {{QStringLiteral("window.title"), title},
                                              {QStringLiteral("window.id"), found.value()}});
        result = false;
    }
    return result;
}

QStringList AuxiliaryWindowRegistry::visibleWindowTitles()
{
    QStringList titles;
    // The cast also yields null when there is no application object at all, and without a GUI
    // application there are no windows to list.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return titles;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        // Menus, tooltips and the like are windows too, without a title of their own.
        const Qt::WindowType type = window->type();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            titles.append(window->title());
    }
    return titles;
}

bool AuxiliaryWindowRegistry::checkOpenWindows()
{
    const QStringList titles = visibleWindowTitles();
    QStringList requested(requestedWindowIDs().cbegin(), requestedWindowIDs().cend());
    // A set has no stable order; sorting makes equal sets give the same recorded text.
    std::sort(requested.begin(), requested.end());
    TracingService::shared().record(QString::fromLatin1(kCheckedEventName),
                                    {{QStringLiteral("window.titles"), titles.join(QLatin1Char(','))},
                                     {QStringLiteral("window.requested_ids"), requested.join(QLatin1Char(','))}});
    return check(titles, requestedWindowIDs());
}

AuxiliaryWindowRegistry::WindowBuilder AuxiliaryWindowRegistry::setWindowBuilder(WindowBuilder builder)
{
    return std::exchange(state().builder, std::move(builder));
}

QWidget* AuxiliaryWindowRegistry::openWindow(const QString& windowID)
{
    const QString title = titleForWindowID(windowID);
    if (title.isEmpty())
        return nullptr;
    QWidget* window = AuxiliaryWindowRegistry::window(windowID);
    if (!window) {
        if (!state().builder)
            return nullptr;
        window = state().builder(windowID, title);
        if (!window)
            return nullptr;
        WindowCloseKeys::install(*window);
        // Stored only after a successful build, so a builder that returned null is asked again on
        // the next call.
        state().windows.insert(windowID, window);
    }
    raiseAndActivate(window);
    return window;
}

QWidget* AuxiliaryWindowRegistry::window(const QString& windowID) { return state().windows.value(windowID); }

void AuxiliaryWindowRegistry::closeWindow(const QString& windowID)
{
    if (QWidget* window = AuxiliaryWindowRegistry::window(windowID))
        window->hide();
}

void AuxiliaryWindowRegistry::destroyWindows()
{
    // Taken out first: deleting a window may come back here.
    const QHash<QString, QPointer<QWidget>> windows = std::exchange(state().windows, {});
    // Entries whose window is already gone hold null, and deleting null does nothing.
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

void AuxiliaryWindowRegistry::resetForTesting()
{
    // The installed builder is kept; only windows and requests are dropped.
    destroyWindows();
    state().requested.clear();
}

} // namespace zenquil
