#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace zenquil {

struct Invariant;

// The dashboard windows: what was asked for, the one window of each, and the check that no
// dashboard is open unless something asked for it. The check only reports; it never closes,
// hides or otherwise touches a window. Static members only; GUI thread only.
class AuxiliaryWindowRegistry {
public:
    AuxiliaryWindowRegistry() = delete;

    static constexpr char kTraceDashboardID[] = "trace-dashboard";
    static constexpr char kInvariantDashboardID[] = "invariant-dashboard";
    static constexpr char kCheckedEventName[] = "app.launch.auxiliary_windows_checked";

    // Window title → window id. The titles are the ones the dashboards give their windows.
    static const QHash<QString, QString>& auxiliaryWindowIDsByTitle();
    // The title of a dashboard's window; empty for an unknown id.
    static QString titleForWindowID(const QString& windowID);

    // Every id something asked to open. It only grows: a closed window stays requested.
    // Whoever opens a dashboard inserts its id here first, then calls openWindow.
    static QSet<QString>& requestedWindowIDs();
    // Inserts the id, then opens the window: the explicit way to show a dashboard.
    static QWidget* requestWindow(const QString& windowID);

    // The rule the check reports.
    static const Invariant& auxiliaryWindowsClosedInvariant();

    // Reports a violation for every title of an unrequested dashboard (each occurrence, in
    // order); true when none was reported.
    static bool check(const QStringList& openTitles, const QSet<QString>& requestedIDs);
    // Records the visible windows' titles and the requested ids, then checks them.
    static bool checkOpenWindows();
    // The titles of the application's visible windows (plain windows and dialogs; no menus or
    // tooltips), in the application's order.
    static QStringList visibleWindowTitles();

    // Builds a dashboard's window (hidden, without a parent) for an id and its title; null
    // when it cannot.
    using WindowBuilder = std::function<QWidget*(const QString& windowID, const QString& title)>;
    // Returns the previous builder. Without one, openWindow opens nothing.
    static WindowBuilder setWindowBuilder(WindowBuilder builder);

    // Shows and raises the dashboard with this id, building it on first use (Escape and
    // Ctrl+W close it) and reusing it afterwards; null for an unknown id or when nothing could
    // be built. Does not count as a request.
    static QWidget* openWindow(const QString& windowID);
    // The dashboard's window if one was built and still exists.
    static QWidget* window(const QString& windowID);
    // Hides the window; the next openWindow shows the same one again.
    static void closeWindow(const QString& windowID);
    // Deletes every dashboard window; their owner calls it before the application goes.
    static void destroyWindows();

    // Forgets the requests and deletes the windows.
    static void resetForTesting();
};

} // namespace zenquil
