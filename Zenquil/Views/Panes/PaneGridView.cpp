/*
 * Shows the body of one tab and keeps it in step with the tab's signals. A change of panes,
 * focused pane or name runs relayout, which first matches the pane views to the tab's panes and
 * then places them; a resize or a moving drag needs only the placing. Drags are caught by an event
 * filter on the pane views, and a drop reorders the panes in the tab itself, not in the view map.
 * A request for a new pane opens the sheet here or waits in a static slot shared by the grids
 * until the one for the active tab picks it up.
 */
#include "Views/Panes/PaneGridView.h"

#include "Workspace/AppState.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalController.h"
#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/Panes/PaneView.h"
#include "Views/SymbolIcon.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Views/Theme.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// The outline over the cell a drag hovers over, drawn above the pane.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent)
        : QWidget(parent)
    {
        // The highlight lies above the pane, so without this it would take the clicks and drags
        // meant for the pane beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = Theme::accent();
        color.setAlphaF(0.6);
        painter.setPen(QPen(color, 2.0));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shape;
        // A pen 2 wide is centred on its path, so the path is inset by 1: the left edge at x = 1
        // paints from 0 to 2 and nothing is clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        painter.drawPath(shape);
    }
};

// A newPane request that reached a grid whose tab is no longer the active one (a tab was just
// selected and the main window replaces its grid on the next turn). The grid built for the
// active tab on that turn answers it; later grids never do.
struct PendingNewPane {
    // Only compared with a grid's own state, never dereferenced.
    const AppState* appState = nullptr;
    std::weak_ptr<Tab> tab;
    // Tells requests apart, so the timer of an older request cannot clear a newer one.
    quint64 generation = 0;
};

// One slot for all grids: the request has to survive the grid that received it, which may be gone
// before the next one is built.
PendingNewPane& pendingNewPane()
{
    static PendingNewPane pending;
    return pending;
}

} // namespace

PaneGridView::PaneGridView(std::shared_ptr<Tab> tab, PaneActionCallbacks callbacks, AppState& appState,
                           AppSettings& appSettings, WorkspaceViewFactories factories, QWidget* parent)
    : QWidget(parent)
    , tab_(std::move(tab))
    , callbacks_(std::move(callbacks))
    , appState_(appState)
    , appSettings_(appSettings)
    , factories_(std::move(factories))
{
    setObjectName(QStringLiteral("pane-grid"));

    placeholder_ = new QWidget(this);
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(placeholder_);
    symbol->setPixmap(SymbolIcon::pixmap(u"terminal", Theme::quaternaryLabel(), QSize(36, 36), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    placeholderText_ = new QLabel(tr(kEmptyTabHint), placeholder_);
    placeholderText_->setFont(Fonts::font(TextStyle::Subheadline));
    QPalette palette = placeholderText_->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel());
    placeholderText_->setPalette(palette);
    column->addWidget(placeholderText_, 0, Qt::AlignHCenter);
    placeholder_->hide();

    // This and the placeholder must exist before the first relayout, since placePanes uses both
    // without a null check.
    dropHighlight_ = new DropHighlight(this);

    connect(&AppEvents::shared(), &AppEvents::newPane, this, &PaneGridView::onNewPaneRequested);
    connectTab();
    relayout();
    answerPendingNewPane();
}

PaneGridView::~PaneGridView()
{
    // Runs before the base destructor deletes the child views, so the terminals are released while
    // their views still exist.
    for (PaneView* view : std::as_const(views_))
        view->releaseTerminal();
}

void PaneGridView::setTab(std::shared_ptr<Tab> tab)
{
    if (tab == tab_)
        return;
    // The views go while tab_ still holds the old tab. builtForTabID_ keeps the old id on purpose:
    // it differs from the new tab's id, so syncPaneViews does not treat the new tab's panes as
    // freshly added.
    for (PaneView* view : std::as_const(views_))
        dropPaneView(view);
    views_.clear();
    dragTargetPaneID_.reset();
    tab_ = std::move(tab);
    connectTab();
    relayout();
    answerPendingNewPane();
}

void PaneGridView::connectTab()
{
    // Connections to the previous tab must go first, or its later changes would still relayout
    // this grid.
    for (const QMetaObject::Connection& connection : std::as_const(tabConnections_))
        disconnect(connection);
    tabConnections_.clear();
    if (!tab_)
        return;
    // The name matters too, because the empty-tab hint carries it in its object name.
    for (auto signal : {&Tab::panesChanged, &Tab::focusedPaneIDChanged, &Tab::nameChanged})
        tabConnections_ << connect(tab_.get(), signal, this, &PaneGridView::relayout);
}

PaneGridView::Mode PaneGridView::mode() const
{
    if (!tab_ || tab_->panes().isEmpty())
        return Mode::Empty;
    return tab_->focusedPaneID() ? Mode::Focus : Mode::Grid;
}

GridLayout PaneGridView::gridLayout() const
{
    return GridLayout::forPaneCount(tab_ ? tab_->panes().size() : 0);
}

PaneView* PaneGridView::paneView(const QUuid& paneID) const
{
    return views_.value(paneID, nullptr);
}

QList<QRect> PaneGridView::fillerFrames() const
{
    if (mode() != Mode::Grid)
        return {};
    // The layout yields a frame for each cell, panes first. With 5 panes in a grid of 6 cells,
    // mid(5) leaves the one frame without a pane.
    const GridLayout grid = gridLayout();
    return grid.cellFrames(size()).mid(grid.paneCount);
}

void PaneGridView::relayout()
{
    syncPaneViews();
    placePanes();
}

// Moves the view of each pane still in the tab from views_ to kept and builds the ones that are
// missing. Whatever is left in views_ afterwards belongs to panes that are gone.
void PaneGridView::syncPaneViews()
{
    QHash<QUuid, PaneView*> kept;
    if (tab_) {
        for (const std::shared_ptr<Pane>& pane : tab_->panes()) {
            PaneView* view = views_.take(pane->id());
            if (!view) {
                view = new PaneView(pane, false, false, callbacks_, appState_, appSettings_, factories_, this);
                // Lets eventFilter see the drag events that reach this pane view.
                view->installEventFilter(this);
                // A pane added to a grid already shown is new; the first build only restores.
                if (builtForTabID_ == tab_->id())
                    view->focusTerminalWhenPlaced();
            }
            kept.insert(pane->id(), view);
        }
    }
    for (PaneView* gone : std::as_const(views_))
        dropPaneView(gone);
    views_ = kept;
    // Set only after the loop, which still needs the previous value to tell a first build from a
    // later addition.
    builtForTabID_ = tab_ ? std::optional<QUuid>(tab_->id()) : std::nullopt;
    if (dragTargetPaneID_ && !views_.contains(*dragTargetPaneID_))
        dragTargetPaneID_.reset();
}

// Deletion waits for the event loop, so the view must at once stop reporting drags, give up its
// terminal and disappear.
void PaneGridView::dropPaneView(PaneView* view)
{
    view->removeEventFilter(this);
    view->releaseTerminal();
    view->hide();
    // Later: the view may be the one whose button started this change.
    view->deleteLater();
}

// Expects views_ to hold a view for every pane of the tab and does not check for null, so after a
// change of panes syncPaneViews has to run first.
void PaneGridView::placePanes()
{
    const Mode current = mode();
    placeholder_->setVisible(current == Mode::Empty);
    if (current == Mode::Empty) {
        placeholderText_->setObjectName(QStringLiteral("tab-empty-state-") + (tab_ ? tab_->name() : QString()));
        placeholder_->setGeometry(rect());
        dropHighlight_->hide();
        return;
    }

    const QList<std::shared_ptr<Pane>>& panes = tab_->panes();
    // A single pane already fills the tab, so focusing it is not offered.
    const bool canFocus = panes.size() > 1;
    if (current == Mode::Grid) {
        const QList<QRect> frames = gridLayout().cellFrames(size());
        for (qsizetype i = 0; i < panes.size(); ++i) {
            PaneView* view = views_.value(panes[i]->id());
            view->setIsFocused(false);
            view->setCanFocus(canFocus);
            // Drag events reach the view, and through it eventFilter, only while it accepts drops;
            // focus mode turns this off.
            view->setAcceptDrops(true);
            view->setGeometry(frames.value(i));
            view->show();
        }
        if (dragTargetPaneID_) {
            // Frames follow the order of the panes, so the pane's index is also its cell. An index
            // of -1 would give an empty rectangle.
            const qsizetype index = panes.indexOf(tab_->pane(*dragTargetPaneID_));
            dropHighlight_->setGeometry(frames.value(index));
            dropHighlight_->show();
            // Pane views made after the highlight are stacked above it, so it has to be raised
            // each time.
            dropHighlight_->raise();
        } else {
            dropHighlight_->hide();
        }
        return;
    }

    // Focus mode: every pane keeps the full frame; all but the focused one wait out of sight,
    // hidden, so neither the pointer nor accessibility tools reach them. A hidden view keeps
    // its terminal, its size and its process.
    const std::optional<QUuid>& focused = tab_->focusedPaneID();
    for (const std::shared_ptr<Pane>& pane : panes) {
        PaneView* view = views_.value(pane->id());
        const bool isFocused = pane->id() == focused;
        view->setIsFocused(isFocused);
        view->setCanFocus(canFocus);
        view->setAcceptDrops(false);
        view->setGeometry(isFocused ? GridLayout::focusedFrame(size()) : GridLayout::asideFrame(size()));
        view->setVisible(isFocused);
    }
    dropHighlight_->hide();
}

void PaneGridView::setDragTarget(const std::optional<QUuid>& paneID)
{
    // Move events keep coming while the pointer stays in one cell; only a change of cell is worth
    // placing the panes again.
    if (dragTargetPaneID_ == paneID)
        return;
    dragTargetPaneID_ = paneID;
    placePanes();
}

bool PaneGridView::dropOnPane(const QMimeData* mime, const QUuid& targetPaneID)
{
    if (!tab_ || !mime || !mime->hasText())
        return false;
    // One item, the first line of the text.
    const QString text = mime->text();
    // Without a line break indexOf gives -1, and left(-1) keeps the whole text, so a bare id
    // parses as well.
    const std::optional<QUuid> draggedID = Uuid::parse(QStringView(text).left(text.indexOf(QLatin1Char('\n'))));
    if (!draggedID)
        return false;
    const QList<std::shared_ptr<Pane>>& panes = tab_->panes();
    const qsizetype from = panes.indexOf(tab_->pane(*draggedID));
    const qsizetype to = panes.indexOf(tab_->pane(targetPaneID));
    // An id from another tab is not found and gives -1; dropping a pane on itself changes nothing.
    // Both end before anything is saved.
    if (from < 0 || to < 0 || from == to)
        return false;
    // The destination is a gap counted before the pane is taken out. Dragging pane 0 onto pane 2
    // passes 3, the gap behind the target; dragging pane 3 onto pane 1 passes 1, the gap in front
    // of it.
    tab_->movePane({from}, from < to ? to + 1 : to);
    WorkspaceServices::sessionSaver()->save(appState_);
    return true;
}

// Returning true keeps a drag event from the pane view, so the grid alone decides about drops on
// its panes.
bool PaneGridView::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<PaneView*>(watched);
    // A dropped view can live on until the event loop deletes it, so only views still in the map
    // count.
    if (!view || !views_.contains(view->pane().id()))
        return QWidget::eventFilter(watched, event);
    const QUuid paneID = view->pane().id();
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A drag enter event is also a drag move event, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (mode() != Mode::Grid || !drag->mimeData()->hasText()) {
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        setDragTarget(paneID);
        return true;
    }
    case QEvent::DragLeave:
        setDragTarget(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The highlight goes before the panes move, so a relayout started by the move does not
        // draw it again.
        setDragTarget(std::nullopt);
        if (mode() == Mode::Grid && dropOnPane(drop->mimeData(), paneID))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QMenu* PaneGridView::makeContextMenu()
{
    auto* menu = new QMenu(this);
    // Each call makes a new menu; without this they would pile up as children of the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Create Pane"), this, &PaneGridView::showNewPaneSheet);
    return menu;
}

void PaneGridView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    makeContextMenu()->popup(event->globalPos());
}

void PaneGridView::onNewPaneRequested()
{
    PendingNewPane& pending = pendingNewPane();
    const std::shared_ptr<Tab> active = appState_.activeTab();
    if (tab_ && active && active != tab_) {
        // Suppose two requests arrive in one turn, numbered 1 and 2. The timer of 1 finds 2 in the
        // slot and leaves it alone; the timer of 2 clears it if no grid has answered. The timer
        // hangs on the shared AppEvents object, because this grid may be deleted before it fires.
        const quint64 generation = pending.generation + 1;
        pending = {&appState_, active, generation};
        // Same kind of turn as the main window's relayout, queued after it.
        QTimer::singleShot(0, &AppEvents::shared(), [generation] {
            if (pendingNewPane().generation == generation)
                pendingNewPane().tab.reset();
        });
        return;
    }
    // This grid answers the request itself, so nothing may stay behind for another grid to answer
    // again. The generation is kept, so numbers do not repeat.
    pending.tab.reset();
    showNewPaneSheet();
}

// Called once a tab is set, by the constructor and by setTab. An empty or expired slot locks to
// null, which never equals the non-null tab_.
void PaneGridView::answerPendingNewPane()
{
    PendingNewPane& pending = pendingNewPane();
    if (!tab_ || pending.appState != &appState_ || pending.tab.lock() != tab_)
        return;
    // Cleared before the sheet is queued, so the request is answered once.
    pending.tab.reset();
    // Once the main window has placed this grid.
    QMetaObject::invokeMethod(this, &PaneGridView::showNewPaneSheet, Qt::QueuedConnection);
}

void PaneGridView::showNewPaneSheet()
{
    if (newPaneSheet_ || !tab_ || !factories_.makeNewPaneSheet)
        return;
    QDialog* sheet = factories_.makeNewPaneSheet(*tab_, nullptr, appState_, appSettings_, this);
    if (!sheet)
        return;
    newPaneSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Deletion is deferred, so the pointer is cleared by hand; otherwise the sheet would still
        // count as open and block a new one.
        newPaneSheet_ = nullptr;
        sheet->deleteLater();
        focusActiveTerminal();
    });
    sheet->open();
}

void PaneGridView::focusActiveTerminal()
{
    // Asks for the active pane now, not when the sheet opened, since the active pane may have
    // changed meanwhile.
    const std::shared_ptr<Pane> pane = appState_.activePane();
    if (!pane || !pane->terminalController())
        return;
    TerminalWidget* terminal = TerminalWidgetRegistry::shared().existingWidget(pane->terminalController().get());
    // Only a terminal that is in a shown window takes the keyboard.
    if (terminal && terminal->parentWidget() && terminal->window()->isVisible())
        terminal->setFocus(Qt::OtherFocusReason);
}

void PaneGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only geometry changes here, so the set of views is left alone.
    placePanes();
}

} // namespace zenquil
