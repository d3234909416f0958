#pragma once

#include <QObject>
#include <QVariantMap>

namespace zenquil {

// The in-process notification hub: one signal per notification name, living on the GUI
// thread. Posters emit on the GUI thread; InvariantReporter, which may run on any thread,
// queues its emission instead.
//
// Payload-carrying notifications take a userInfo map so that observers can tell a missing
// key from a value of the wrong type.
class AppEvents : public QObject {
    Q_OBJECT
public:
    // The raw names, for code that handles notifications by name.
    static constexpr const char* kToggleSettings = "toggleSettings";
    static constexpr const char* kNewTab = "newTab";
    static constexpr const char* kNewPane = "newPane";
    static constexpr const char* kCloseTab = "closeTab";
    static constexpr const char* kPRResolutionActionRequested = "prResolutionActionRequested";
    static constexpr const char* kOpenShellHere = "openShellHere";
    static constexpr const char* kViewPaneSettings = "viewPaneSettings";
    static constexpr const char* kZenquilPRTrackingSettingChanged = "zenquilPRTrackingSettingChanged";
    static constexpr const char* kZenquilCursorNotificationSettingChanged = "zenquilCursorNotificationSettingChanged";
    static constexpr const char* kShowSettingsSection = "showSettingsSection";
    static constexpr const char* kInvariantReporterDidChange = "invariantReporterDidChange";

    // userInfo keys. Every value is a QString.
    // prResolutionActionRequested: the pane's and the tab's id as upper-case UUID text, and the
    // NotificationKind raw value, "prMerged" or "prClosed".
    static constexpr const char* kPaneIDKey = "paneID";
    static constexpr const char* kTabIDKey = "tabID";
    static constexpr const char* kKindKey = "kind";
    // showSettingsSection: a settings page's raw value, such as "about".
    static constexpr const char* kSectionKey = "section";

    // Created on first use and bound to the application's main thread, whichever thread
    // asks first.
    static AppEvents& shared();

signals:
    void toggleSettings();
    void newTab();
    void newPane();
    void closeTab();
    void prResolutionActionRequested(const QVariantMap& userInfo);
    void openShellHere();
    void viewPaneSettings();
    void zenquilPRTrackingSettingChanged();
    void zenquilCursorNotificationSettingChanged();
    void showSettingsSection(const QVariantMap& userInfo);
    void invariantReporterDidChange();

private:
    AppEvents() = default;
};

} // namespace zenquil
