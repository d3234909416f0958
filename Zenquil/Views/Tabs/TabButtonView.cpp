/*
 * Shows one tab as a button that can be clicked, closed, dragged onto another button and
 * right-clicked. The tab is held weakly and its id is kept apart, so the button can outlive the
 * tab and the methods that need it lock it first. Clicks, closes and drops go to the app state;
 * the look comes back through signals to updateTexts, updateActiveLook and updateActivity.
 * rewirePanes renews the connections to the panes whenever the set of panes, or a pane's
 * controller or monitor, changes. A drag carries the tab id as plain text, which handleDrop on the
 * receiving button parses and looks up.
 */
#include "Views/Tabs/TabButtonView.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/PaneActivityRules.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/AppEvents.h"
#include "Platform/Terminal/TerminalController.h"
#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/Panes/ActivityIndicatorView.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr qreal kCornerRadius = 6.0;

// The clickable part of the button. Dragging past the system's threshold starts a tab drag
// instead of a click.
class TabMainArea final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    std::function<void()> onDragStarted;

protected:
    // The base class leaves this pure virtual. The child labels draw the content and
    // TabButtonView::paintEvent draws the shape behind them.
    void paintEvent(QPaintEvent*) override {}

    void mousePressEvent(QMouseEvent* event) override
    {
        // Kept as the start point for the drag distance; the base call then sets the down state
        // that mouseMoveEvent tests.
        pressPosition_ = event->position().toPoint();
        QAbstractButton::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The distance is the sum of both axes: with a threshold of 10, moving 6 across and 4 down
        // starts a drag. Once setDown(false) has run, isDown stops further moves of the same press
        // from starting another.
        if ((event->buttons() & Qt::LeftButton) && isDown()
            && (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
            setDown(false); // the release after a drag is no click
            // The drag runs its own loop, during which this widget may go away.
            const std::function<void()> start = onDragStarted;
            if (start)
                start();
            // Nothing may touch a member or the base class from here on, as the widget may already
            // be deleted.
            return;
        }
        QAbstractButton::mouseMoveEvent(event);
    }

private:
    QPoint pressPosition_;
};

// Gives the folder name at the end of a path: "/home/src/" becomes "src". The root stays "/", and
// a path without a slash comes back whole, because lastIndexOf then gives -1 and mid starts at 0.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Paints the name on a rounded plate to follow the pointer. Layout is in logical pixels and the
// pixmap in device pixels: a name 60 wide gives a plate of 76, and at a ratio of 2 a pixmap of
// 152.
QPixmap dragPreview(const QString& name, qreal devicePixelRatio)
{
    QFont font = Fonts::monospaced(12);
    font.setWeight(Fonts::kSemibold);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(name) + 16, metrics.height() + 8);
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared to keep the area outside the rounded
    // corners transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::overlayMaterial());
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    painter.setFont(font);
    painter.setPen(Theme::primaryLabel());
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, name);
    return pixmap;
}

} // namespace

// Accepts a null tab: the id is then a null QUuid, the texts are empty and the activity is idle.
// The three calls at the end fill in what the widgets show, so they must come after the labels,
// the indicator and the close button exist.
TabButtonView::TabButtonView(const std::shared_ptr<Tab>& tab, AppState& appState, AppSettings& appSettings,
                             QWidget* parent)
    : QWidget(parent)
    , tab_(tab)
    , tabID_(tab ? tab->id() : QUuid())
    , appState_(appState)
    , appSettings_(appSettings)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);

    auto* mainArea = new TabMainArea(this);
    mainArea->onDragStarted = [this] { startDrag(); };
    mainArea->setCursor(Qt::OpenHandCursor);
    // Focus comes by keyboard only, so clicking a tab does not pull focus to the button itself.
    mainArea->setFocusPolicy(Qt::TabFocus);
    mainArea_ = mainArea;
    auto* mainLayout = new QHBoxLayout(mainArea);
    mainLayout->setContentsMargins(10, 5, 4, 5);
    mainLayout->setSpacing(6);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(4);
    indicator_ = new ActivityIndicatorView(PaneActivityState::Idle, appSettings_.paneActivityIndicatorsEnabled(),
                                           QStringLiteral("tab"), tab ? tab->name() : QString(), false, mainArea);
    // The indicator and both labels let the mouse through, so a press on them reaches the main
    // area and can become a click or a drag.
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameRow->addWidget(indicator_, 0, Qt::AlignVCenter);
    nameLabel_ = new QLabel(mainArea);
    // Plain text keeps a name such as "<b>x</b>" from being read as markup.
    nameLabel_->setTextFormat(Qt::PlainText);
    Theme::setForeground(nameLabel_, Theme::primaryLabel());
    nameRow->addWidget(nameLabel_);
    texts->addLayout(nameRow);
    folderLabel_ = new QLabel(mainArea);
    folderLabel_->setTextFormat(Qt::PlainText);
    QFont folderFont = font();
    folderFont.setPixelSize(10);
    folderLabel_->setFont(folderFont);
    Theme::setForeground(folderLabel_, Theme::secondaryLabel());
    texts->addWidget(folderLabel_);
    nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    folderLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    mainLayout->addLayout(texts);
    mainLayout->addStretch(0);
    row->addWidget(mainArea);
    connect(mainArea_, &QAbstractButton::clicked, this, &TabButtonView::select);

    closeButton_ = new QToolButton(this);
    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(20, 20);
    const QIcon closeIcon = SymbolIcon::icon(u"xmark", Theme::secondaryLabel());
    // A null icon means the symbol could not be drawn; the button then shows a multiplication sign
    // instead.
    if (!closeIcon.isNull()) {
        closeButton_->setIcon(closeIcon);
        closeButton_->setIconSize(QSize(9, 9));
    } else {
        closeButton_->setText(QStringLiteral("\u00D7"));
    }
    closeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    connect(closeButton_, &QToolButton::clicked, this, &TabButtonView::closeTab);

    // This fires on the buttons of all tabs, so the one losing the active state redraws as well as
    // the one gaining it.
    connect(&appState_, &AppState::activeTabIDChanged, this, &TabButtonView::updateActiveLook);
    connect(&appState_, &AppState::notificationsChanged, this, &TabButtonView::updateActivity);
    connect(&appSettings_, &AppSettings::paneActivityIndicatorsEnabledChanged, this, &TabButtonView::updateActivity);
    if (tab) {
        connect(tab.get(), &Tab::nameChanged, this, &TabButtonView::updateTexts);
        connect(tab.get(), &Tab::directoryChanged, this, &TabButtonView::updateTexts);
        connect(tab.get(), &Tab::panesChanged, this, &TabButtonView::rewirePanes);
    }

    updateTexts();
    updateActiveLook();
    rewirePanes();
}

TabButtonView::~TabButtonView() = default;

bool TabButtonView::isActive() const
{
    // Wrapping the id in an optional makes the comparison false when no tab is active, even for a
    // button with a null id.
    return appState_.activeTabID() == std::optional<QUuid>(tabID_);
}

QAbstractButton* TabButtonView::mainArea() const
{
    return mainArea_;
}

void TabButtonView::select()
{
    appState_.switchToTab(tabID_, appSettings_.focusModeTabSwitchBehavior());
}

void TabButtonView::closeTab()
{
    // Held for the call: closing drops the workspace's reference.
    if (const std::shared_ptr<Tab> tab = tab_.lock())
        appState_.closeTab(tab);
}

void TabButtonView::populateContextMenu(QMenu& menu)
{
    // The actions hold a guarded pointer because the caller owns the menu, which may outlast this
    // button.
    QPointer<TabButtonView> self(this);
    menu.addAction(tr("Create Tab"), &menu, [] { emit AppEvents::shared().newTab(); });
    menu.addAction(tr("Delete This Tab"), &menu, [self] {
        if (self)
            self->closeTab();
    });
    menu.addAction(tr("Create Pane"), &menu, [self] {
        if (!self)
            return;
        // The New Pane sheet opens for the active tab, so this one must be active first.
        self->select();
        emit AppEvents::shared().newPane();
    });
}

// Moves the dragged tab to this button's place and saves the session. Returns true only if a move
// was made; text that is no id, an id of no known tab and a drop on itself all give false and
// change nothing.
bool TabButtonView::handleDrop(const QMimeData* data)
{
    if (!data || !data->hasText())
        return false;
    // Only the first item counts; a multi-item text payload arrives one item per line.
    QString first = data->text().section(QLatin1Char('\n'), 0, 0);
    // Lines ending in CR LF leave a carriage return after the split, which is cut off before
    // parsing.
    if (first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    const std::optional<QUuid> draggedID = Uuid::parse(first);
    if (!draggedID)
        return false;

    AppState& appState = appState_;
    const std::optional<qsizetype> source = appState.indexOfTab(*draggedID);
    if (!source)
        return false;
    // Both positions are read before the move. In A B C D, dropping A on C has source 0 and target
    // 2 and passes 3, the gap behind C; dropping D on B passes 1, the gap in front of B.
    const std::optional<qsizetype> target = appState.indexOfTab(tabID_);
    if (!target || *source == *target)
        return false;

    // The dragged tab takes the target's place: after it when coming from the left.
    appState.moveTabs({*source}, *source < *target ? *target + 1 : *target);
    WorkspaceServices::sessionSaver()->save(appState);
    return true;
}

void TabButtonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = isActive();

    qreal lineWidth = 1.0;
    QColor stroke = Qt::transparent;
    // The drop highlight comes before the active outline, so an active tab under a drag gets the
    // stronger, wider stroke but keeps its active fill.
    if (isDragTarget_) {
        stroke = withAlpha(Theme::accent(), 0.6);
        lineWidth = 2.0;
    } else if (active) {
        stroke = withAlpha(Theme::accent(), 0.4);
    }

    // The stroke lies inside the shape's edge.
    const QRectF inner = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(stroke.alpha() == 0 ? QPen(Qt::NoPen) : QPen(stroke, lineWidth));
    painter.setBrush(active ? withAlpha(Theme::accent(), 0.15) : QColor(Qt::transparent));
    painter.drawRoundedRect(inner, kCornerRadius - lineWidth / 2, kCornerRadius - lineWidth / 2);
}

void TabButtonView::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateContextMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

// Accepting here is what lets the move and drop events follow. Any text is accepted at this point;
// whether it names a tab is decided in handleDrop.
void TabButtonView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragTarget(true);
}

void TabButtonView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TabButtonView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragTarget(false);
    event->accept();
}

void TabButtonView::dropEvent(QDropEvent* event)
{
    // A drop brings no leave event, so the highlight has to be cleared here too.
    setDragTarget(false);
    if (handleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Returns null once the tab is gone; otherwise the caller takes ownership of the new object, which
// startDrag hands to the QDrag.
QMimeData* TabButtonView::makeDragPayload() const
{
    const std::shared_ptr<Tab> tab = tab_.lock();
    if (!tab)
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(Uuid::format(tab->id()));
    return mime;
}

void TabButtonView::startDrag()
{
    // Locked before the payload is made, so the tab cannot vanish between the two and its name is
    // still there for the preview.
    const std::shared_ptr<Tab> tab = tab_.lock();
    QMimeData* mime = makeDragPayload();
    if (!tab || !mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(dragPreview(tab->name(), devicePixelRatioF()));
    // A nested loop: this button may be gone when it returns, so nothing follows it.
    drag->exec(Qt::MoveAction);
}

void TabButtonView::setDragTarget(bool value)
{
    // Skips the repaint when the state is unchanged.
    if (isDragTarget_ == value)
        return;
    isDragTarget_ = value;
    update();
}

void TabButtonView::updateTexts()
{
    const std::shared_ptr<Tab> tab = tab_.lock();
    const QString name = tab ? tab->name() : QString();
    // Identified by name, not id: two tabs with one name share their identifiers.
    mainArea_->setObjectName(QStringLiteral("tab-button-") + name);
    mainArea_->setAccessibleName(name);
    closeButton_->setObjectName(QStringLiteral("tab-close-") + name);
    closeButton_->setAccessibleName(tr("Close %1").arg(name));
    nameLabel_->setText(name);
    folderLabel_->setText(tab ? lastPathComponent(tab->directory()) : QString());
    // The indicator is configured with the tab's name as well, so a rename has to reach it.
    updateActivity();
}

// The name is semibold while the tab is active. The outline and fill are not stored: update()
// makes paintEvent ask isActive again.
void TabButtonView::updateActiveLook()
{
    const bool active = isActive();
    QFont nameFont = font();
    nameFont.setPixelSize(12);
    nameFont.setWeight(active ? Fonts::kSemibold : QFont::Normal);
    nameLabel_->setFont(nameFont);
    mainArea_->setAccessibleDescription(active ? QStringLiteral("active") : QStringLiteral("inactive"));
    update();
}

// Drops every pane connection and builds the set anew from the current panes. Without the first
// step each call would add duplicates, and panes that left the tab but still exist would keep
// calling in. It may run from a signal whose own connection it removes, which Qt allows.
void TabButtonView::rewirePanes()
{
    for (const QMetaObject::Connection& connection : std::as_const(paneConnections_))
        disconnect(connection);
    paneConnections_.clear();

    const std::shared_ptr<Tab> tab = tab_.lock();
    if (tab) {
        for (const std::shared_ptr<Pane>& pane : tab->panes()) {
            // A new controller or monitor brings new signals to listen to.
            paneConnections_ << connect(pane.get(), &Pane::terminalControllerChanged, this, &TabButtonView::rewirePanes);
            paneConnections_ << connect(pane.get(), &Pane::statusLineMonitorChanged, this, &TabButtonView::rewirePanes);
            paneConnections_ << connect(pane.get(), &Pane::uiTestActivityStateOverrideChanged, this,
                                        &TabButtonView::updateActivity);
            // A pane may have no controller or no monitor; the two change signals connected above
            // bring this method back when one arrives.
            if (const std::shared_ptr<TerminalController>& controller = pane->terminalController()) {
                paneConnections_ << connect(controller.get(), &TerminalController::processStateChanged, this,
                                            &TabButtonView::updateActivity);
            }
            if (PaneStatusMonitor* monitor = pane->statusLineMonitor()) {
                paneConnections_ << connect(monitor, &PaneStatusMonitor::currentDataChanged, this,
                                            &TabButtonView::updateActivity);
                paneConnections_ << connect(monitor, &PaneStatusMonitor::activityChanged, this,
                                            &TabButtonView::updateActivity);
            }
        }
    }
    // Signals sent before the new connections were made are missed, so the state is read afresh
    // once they are in place.
    updateActivity();
}

// Works out state and priority from scratch on each call, from the tab and the current
// notifications, so it does not matter which signal led here or how often. Without a tab the
// result is idle and not a priority.
void TabButtonView::updateActivity()
{
    const std::shared_ptr<Tab> tab = tab_.lock();
    const QList<PaneNotification>& notifications = appState_.notifications();
    activityState_ = tab ? PaneActivityRules::tabState(*tab, notifications) : PaneActivityState::Idle;
    isPriority_ = tab ? PaneActivityRules::tabIsPriority(*tab, notifications) : false;
    indicator_->configure(activityState_, appSettings_.paneActivityIndicatorsEnabled(), QStringLiteral("tab"),
                          tab ? tab->name() : QString(), isPriority_);
}

} // namespace zenquil
