#pragma once

#include "Views/Panes/GridLayout.h"
#include "Views/WorkspaceViewFactories.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QMenu;
class QMimeData;

namespace zenquil {

class PaneView;
class Tab;

// The body of one tab: its panes as a grid shaped by their count, or in focus mode the focused
// pane over the whole area with every other pane kept built (terminals running, full size)
// one width to the right, out of sight and out of reach. A tab without panes shows a hint.
// Dropping a pane's id on another pane's cell reorders them; "Create Pane" and the newPane
// notification open the New Pane sheet for the tab. Pane views are kept per pane id across
// relayouts, so a terminal is never rebuilt by one. The grid never changes focus mode itself.
class PaneGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmptyTabHint = "Press Ctrl+Shift+P to open a pane";

    PaneGridView(std::shared_ptr<Tab> tab, PaneActionCallbacks callbacks, AppState& appState,
                 AppSettings& appSettings, WorkspaceViewFactories factories, QWidget* parent = nullptr);
    ~PaneGridView() override;

    const std::shared_ptr<Tab>& tab() const { return tab_; }
    // The main window hands the grid the newly active tab; the old tab's views are dropped and
    // their terminals handed back to the registry.
    void setTab(std::shared_ptr<Tab> tab);

    enum class Mode { Empty, Grid, Focus };
    Mode mode() const;
    GridLayout gridLayout() const;
    // The view of a pane of the tab, or null.
    PaneView* paneView(const QUuid& paneID) const;
    // Grid mode: the frames of the transparent cells that complete the last row.
    QList<QRect> fillerFrames() const;

    // The cell a drag hovers over.
    const std::optional<QUuid>& dragTargetPaneID() const { return dragTargetPaneID_; }
    // Drops `mime` on the cell of `targetPaneID`: the first line of its text must name another
    // pane of the tab, which then takes the target's place; the session file is written once.
    // False (and nothing changed or written) for anything else.
    bool dropOnPane(const QMimeData* mime, const QUuid& targetPaneID);

    bool isNewPaneSheetShown() const { return bool(newPaneSheet_); }
    // Opens the New Pane sheet for the tab unless it is already open; when it closes, keyboard
    // focus goes back to the active pane's terminal.
    void showNewPaneSheet();
    // The menu of the gaps and of the empty-tab hint: "Create Pane".
    QMenu* makeContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The tab whose views were built last; a pane view made later for it is a new pane.
    std::optional<QUuid> builtForTabID_;
    void connectTab();
    void scheduleRelayout();
    void relayout();
    void syncPaneViews();
    void placePanes();
    void dropPaneView(PaneView* view);
    void setDragTarget(const std::optional<QUuid>& paneID);
    void focusActiveTerminal();
    void onNewPaneRequested();
    void answerPendingNewPane();

    std::shared_ptr<Tab> tab_;
    const PaneActionCallbacks callbacks_;
    AppState& appState_;
    AppSettings& appSettings_;
    const WorkspaceViewFactories factories_;

    QHash<QUuid, PaneView*> views_;
    QList<QMetaObject::Connection> tabConnections_;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QWidget* dropHighlight_ = nullptr;
    std::optional<QUuid> dragTargetPaneID_;
    QPointer<QDialog> newPaneSheet_;
};

} // namespace zenquil
