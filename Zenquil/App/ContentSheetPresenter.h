#pragma once

#include "Views/WorkspaceViewFactories.h"

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;

// The main window's sheets: first-run setup, New Tab, Refresh Pane, the refresh's New Pane
// sheet and Pane Settings. Each is shown window-modal at most once at a time; its flag is set
// while it is asked for or up. The pane entries stay after a sheet closes: the next request
// overwrites them.
class ContentSheetPresenter : public QObject {
    Q_OBJECT
public:
    struct Options {
        WorkspaceViewFactories factories;
        std::function<QDialog*(AppState&, AppSettings&, QWidget* parent)> makeOnboardingWizard;
        // The Refresh Pane sheet's two actions.
        std::function<void(Pane&)> quickRefresh;
        std::function<void(Pane&)> refreshWithSettings;
    };

    ContentSheetPresenter(AppState& appState, AppSettings& appSettings, QWidget* window, Options options);

    void showNewTab();
    void setShowOnboarding(bool show);
    void showRefresh(const std::shared_ptr<Pane>& pane);
    void showRefreshSettings(const std::shared_ptr<Pane>& pane);
    void showPaneSettings(const std::shared_ptr<Pane>& pane);

    bool isShowingNewTab() const { return showingNewTab_; }
    bool isShowingRefreshSheet() const { return showRefreshSheet_; }
    const std::shared_ptr<Pane>& paneToRefresh() const { return paneToRefresh_; }
    bool isShowingRefreshSettingsSheet() const { return showRefreshSettingsSheet_; }
    bool isShowingOnboarding() const { return showOnboarding_; }
    bool isShowingPaneSettingsSheet() const { return showPaneSettingsSheet_; }
    const std::shared_ptr<Pane>& paneForSettings() const { return paneForSettings_; }
    // The sheet up with that object name, null without one.
    QDialog* presentedSheet(const QString& objectName) const;

private:
    enum class Sheet { Onboarding, NewTab, Refresh, RefreshSettings, PaneSettings };

    void present(Sheet sheet);
    QDialog* make(Sheet sheet);
    void closed(Sheet sheet);

    AppState& appState_;
    AppSettings& appSettings_;
    QPointer<QWidget> window_;
    Options options_;
    QHash<int, QPointer<QDialog>> sheets_;
    bool showingNewTab_ = false;
    bool showRefreshSheet_ = false;
    std::shared_ptr<Pane> paneToRefresh_;
    bool showRefreshSettingsSheet_ = false;
    bool showOnboarding_ = false;
    bool showPaneSettingsSheet_ = false;
    std::shared_ptr<Pane> paneForSettings_;
};

} // namespace zenquil
