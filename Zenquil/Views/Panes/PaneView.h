#pragma once

#include "Models/PaneActivityState.h"
#include "Models/StatusLineConfig.h"
#include "Platform/Terminal/TerminalController.h"
#include "Views/Panes/PaneContextMenuHost.h"
#include "Views/Terminal/TerminalRepresentable.h"
#include "Views/WorkspaceViewFactories.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

class QBoxLayout;

namespace zenquil {

class ActivityIndicatorView;
class PaneCard;
class PaneHeaderLabel;
class PaneStatusMonitor;
class TerminalWidget;

// One pane of the visible tab: a header (activity mark, name, Show All Panes while focused,
// close), the terminal or a card in its place (setting up, setup failed), the exit prompt over
// the pane, and the status line when the pane has a monitor. A click anywhere on it activates
// the pane; a double-click on the header's label enters or leaves focus mode. It owns only its
// widgets: every change is a workspace operation or one of the callbacks. The terminal widget
// belongs to the registry and is handed back, not deleted, when the view goes.
class PaneView : public QWidget, public PaneContextMenuHost {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 8;
    // The terminal lines a pane keeps before its status line gives up rows.
    static constexpr int kTerminalLinesKept = 5;

    PaneView(std::shared_ptr<Pane> pane, bool isFocused, bool canFocus, PaneActionCallbacks callbacks,
             AppState& appState, AppSettings& appSettings, WorkspaceViewFactories factories,
             QWidget* parent = nullptr);
    ~PaneView() override;

    void setIsFocused(bool value);
    void setCanFocus(bool value);

    // PaneContextMenuHost
    Pane& pane() const override { return *pane_; }
    AppState& appState() const override { return appState_; }
    AppSettings& appSettings() const override { return appSettings_; }
    bool isFocused() const override { return isFocused_; }
    bool canFocus() const override { return canFocus_; }
    const PaneActionCallbacks& paneActions() const override { return callbacks_; }
    // The activation steps, then focus mode on this pane (only in a tab with two or more).
    void focusPane(const QString& reason) override;
    QWidget* sheetParent() override { return this; }

    const std::shared_ptr<Pane>& panePointer() const { return pane_; }

    // Selects the pane in the active tab, clears its notifications (writing the session file)
    // and its delivered banners.
    void activate();
    // What a double-click on the header's label does.
    void handleHeaderDoubleClick();
    // The context menu as a secondary click shows it; deleted when it closes.
    QMenu* makeContextMenu();

    // Derived from the model on every refresh.
    bool isActive() const;
    PaneActivityState activityState() const;
    bool isExitPromptShown() const;

    // The layout the pane's status line follows: its profile's own, else the application's.
    static StatusLineConfig resolvedStatusLineConfig(const Pane& pane, const AppSettings& settings);
    // The name of the pane's profile; none when it has none or the profile is gone.
    static std::optional<QString> resolvedProfileName(const Pane& pane, const AppSettings& settings);

    // The terminal widget shown, if any.
    TerminalWidget* terminalWidget() const { return terminalWidget_; }
    // The pane was just created: its terminal takes the keyboard once placed, while its tab
    // is the active one and the pane the active pane.
    void focusTerminalWhenPlaced() { focusTerminalWhenPlaced_ = true; }
    // Gives the terminal widget back to the registry (hidden, unparented); the grid calls it
    // before it drops the view, so the widget never dies with it.
    void releaseTerminal();

    // How the exit reaction and "Open Shell" turn the pane into a shell: the tab's operation
    // unless replaced (tests).
    std::function<void(Pane&)> openShellInPane;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool focusTerminalWhenPlaced_ = false;
    void buildHeader(QVBoxLayout* column);
    void buildBody(QVBoxLayout* column);
    void buildExitPrompt();
    void connectModel();
    void connectController();
    void connectMonitor();

    void refresh();
    void refreshHeader();
    void refreshBody();
    void refreshExitPrompt();
    void syncTerminal();
    void rebuildStatusLine();
    void fitStatusLine();
    void placeExitPrompt();
    void onProcessStateChanged();
    void onPRTrackingSettingChanged();
    void restartFromPrompt();
    void openShellFromPrompt();
    void showAllPanes(const QString& reason);

    const std::shared_ptr<Pane> pane_;
    bool isFocused_;
    bool canFocus_;
    const PaneActionCallbacks callbacks_;
    AppState& appState_;
    AppSettings& appSettings_;
    const WorkspaceViewFactories factories_;

    // Header.
    QWidget* header_ = nullptr;
    PaneHeaderLabel* headerLabel_ = nullptr;
    QPushButton* showAllButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;

    // Body, one page at a time.
    QWidget* body_ = nullptr;
    QStackedLayout* bodyPages_ = nullptr;
    QWidget* terminalHost_ = nullptr;
    PaneCard* failedCard_ = nullptr;
    QLabel* failedMessage_ = nullptr;
    PaneCard* loadingCard_ = nullptr;
    QWidget* plainBody_ = nullptr;

    // Status line.
    QVBoxLayout* column_ = nullptr;
    QFrame* statusDivider_ = nullptr;
    QPointer<QWidget> statusLine_;

    // Exit prompt.
    PaneCard* exitPrompt_ = nullptr;
    QLabel* exitMessage_ = nullptr;
    QBoxLayout* exitButtons_ = nullptr;

    // The terminal as last placed: a new controller or restart token means a new host state.
    QPointer<TerminalController> controller_;
    QUuid restartToken_;
    QPointer<TerminalWidget> terminalWidget_;
    std::unique_ptr<TerminalRepresentable::Coordinator> coordinator_;
    QMetaObject::Connection controllerConnection_;
    QList<QMetaObject::Connection> monitorConnections_;
    QPointer<PaneStatusMonitor> monitor_;

    // The press last turned into an activation, so one click seen by several of our widgets
    // on its way up counts once.
    std::optional<std::pair<quint64, QPointF>> lastActivationPress_;
};

} // namespace zenquil
