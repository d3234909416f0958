#pragma once

#include "Models/PaneActivityState.h"

#include <QList>
#include <QMetaObject>
#include <QUuid>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;

namespace zenquil {

class AppSettings;
class ActivityIndicatorView;
class AppState;
class Tab;

// One tab in the tab bar: its activity, name and folder, a close button and a context menu.
// A click selects the tab; dropping another tab's id on it moves that tab to this one's place
// and writes the session file. It changes the workspace only through AppState.
class TabButtonView : public QWidget {
    Q_OBJECT

public:
    TabButtonView(const std::shared_ptr<Tab>& tab, AppState& appState, AppSettings& appSettings,
                  QWidget* parent = nullptr);
    ~TabButtonView() override;

    // The tab shown; null once it is gone.
    std::shared_ptr<Tab> tab() const { return tab_.lock(); }
    const QUuid& tabID() const { return tabID_; }

    bool isActive() const;
    bool isDragTarget() const { return isDragTarget_; }
    PaneActivityState activityState() const { return activityState_; }
    bool isPriority() const { return isPriority_; }

    // The main area (a click selects) and the close button.
    QAbstractButton* mainArea() const;
    QToolButton* closeButton() const { return closeButton_; }
    ActivityIndicatorView* activityIndicator() const { return indicator_; }

    void select();
    void closeTab();
    // "Create Tab", "Delete This Tab", "Create Pane".
    void populateContextMenu(QMenu& menu);
    // What dragging this button carries: the tab's id as upper-case UUID text. Null once the
    // tab is gone.
    QMimeData* makeDragPayload() const;
    // A drop of `data` on this button; false when it is refused, in which case nothing changed.
    bool handleDrop(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void startDrag();
    void setDragTarget(bool value);
    void updateTexts();
    void updateActiveLook();
    void rewirePanes();
    void updateActivity();

    std::weak_ptr<Tab> tab_;
    QUuid tabID_;
    AppState& appState_;
    AppSettings& appSettings_;
    QAbstractButton* mainArea_ = nullptr;
    ActivityIndicatorView* indicator_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    bool isDragTarget_ = false;
    PaneActivityState activityState_ = PaneActivityState::Idle;
    bool isPriority_ = false;
    QList<QMetaObject::Connection> paneConnections_;
};

} // namespace zenquil
