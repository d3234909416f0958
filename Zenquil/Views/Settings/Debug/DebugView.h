#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace zenquil {

class AppSettings;

// The Debug page: the Debug Mode switch and the buttons that open the two dashboards. The
// settings writer writes a change of Debug Mode; while the page exists, only a change that was
// written reconfigures tracing and then the invariant reporter. Showing the page writes nothing.
class DebugView : public QWidget {
    Q_OBJECT
public:
    static constexpr char kTraceDashboardID[] = "trace-dashboard";
    static constexpr char kInvariantDashboardID[] = "invariant-dashboard";
    // Where the files lie, in this desktop's words.
    static constexpr char kLimitsNote[] = "Debug files use fixed 10 MB limits under the application data folder.";

    struct Actions {
        std::function<void(const AppSettings&)> configureTracing;
        std::function<void(const AppSettings&)> configureInvariantReporter;
        // Records that a dashboard was asked for; called before openWindow.
        std::function<void(const QString& windowID)> recordWindowRequest;
        std::function<void(const QString& windowID)> openWindow;

        // The shared services; no windows.
        static Actions standard();
    };

    DebugView(AppSettings& appSettings, Actions actions, QWidget* parent = nullptr);

private:
    void debugModeChanged();
    void written(const QString& fileName, bool ok);
    void openDashboard(const QString& windowID);

    AppSettings& appSettings_;
    Actions actions_;
    QCheckBox* toggle_ = nullptr;
    bool changedSinceWrite_ = false;
};

} // namespace zenquil
