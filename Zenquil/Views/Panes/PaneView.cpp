/*
 * Shows one pane: a header, a body whose page follows the pane's setup and terminal, an optional
 * status line, and a prompt after the process has exited. Signals from the pane, the app state and
 * the settings mostly end in refresh(), which reads the model anew, so no handler has to know what
 * changed. syncTerminal() places the terminal widget it gets by way of the registry, and
 * releaseTerminal() gives it up before it can be destroyed with this view. The reaction to an exit
 * waits for the next event loop turn, and an application-wide event filter makes the pane active
 * on a press without consuming it.
 */
#include "Views/Panes/PaneView.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneActivityRules.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"
#include "Platform/AppEvents.h"
#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/Panes/ActivityIndicatorView.h"
#include "Views/Panes/PaneCard.h"
#include "Views/Panes/PaneHeaderLabel.h"
#include "Views/SymbolIcon.h"
#include "Views/Terminal/TerminalWidget.h"
#include "Views/Terminal/TerminalWidgetRegistry.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <cstring>
#include <utility>

namespace zenquil {

namespace {

QFrame* makeDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    // Sets the minimum height too, which fitStatusLine() reads to count the dividers, even while
    // one of them is hidden.
    divider->setFixedHeight(1);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::WindowText, Theme::quaternaryLabel());
    divider->setPalette(palette);
    return divider;
}

QLabel* makeCardText(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::font(TextStyle::Subheadline));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The text can be an error message from the pane's setup, so it is shown literally and not
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A page of the body with one card centred in it.
QWidget* centredPage(PaneCard* card, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the card to the layout makes the page its parent. refreshBody() relies on that: it
    // finds the page to show through the card's parentWidget().
    layout->addWidget(card, 0, Qt::AlignCenter);
    return page;
}

// "SIGKILL" for 9; the number where the system has no name for it.
QString signalName(int signal)
{
    // The C library returns the name without its prefix, "KILL" for 9, and null for a number it
    // does not know.
    if (const char* name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QString::fromLatin1(name);
    return PaneView::tr("signal %1").arg(signal);
}

QString exitMessage(const TerminalController::ProcessState& state)
{
    // A signal takes precedence over an exit code. Otherwise a process that ended with code 1
    // reads "Process exited (code 1)", and one without a code just "Process exited".
    if (state.exitSignal())
        return PaneView::tr("Process killed by %1").arg(signalName(*state.exitSignal()));
    QString text = PaneView::tr("Process exited");
    if (state.exitCode())
        text += PaneView::tr(" (code %1)").arg(*state.exitCode());
    return text;
}

} // namespace

PaneView::PaneView(std::shared_ptr<Pane> pane, bool isFocused, bool canFocus, PaneActionCallbacks callbacks,
                   AppState& appState, AppSettings& appSettings, WorkspaceViewFactories factories, QWidget* parent)
    : QWidget(parent)
    , openShellInPane([](Pane& target) {
        // The default action. The tab is looked up at the time of the call, and nothing happens
        // when the pane no longer belongs to one.
        if (const std::shared_ptr<Tab> tab = target.tab())
            tab->openShellInPane(target);
    })
    , pane_(std::move(pane))
    , isFocused_(isFocused)
    , canFocus_(canFocus)
    , callbacks_(std::move(callbacks))
    , appState_(appState)
    , appSettings_(appSettings)
    , factories_(std::move(factories))
{
    Q_ASSERT(pane_);
    // paintEvent() draws a rounded shape, so the corners outside it have to show what lies behind
    // the view.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    column_ = new QVBoxLayout(this);
    column_->setSpacing(0);
    // The border is drawn inside the edge, around the content.
    column_->setContentsMargins(1, 1, 1, 1);
    // The column is filled from top to bottom, and the status divider comes last on purpose:
    // rebuildStatusLine() appends the status line, which then lands right below it.
    buildHeader(column_);
    column_->addWidget(makeDivider(this));
    buildBody(column_);
    statusDivider_ = makeDivider(this);
    statusDivider_->hide();
    column_->addWidget(statusDivider_);
    // The prompt stays outside the column and is positioned by hand in placeExitPrompt().
    buildExitPrompt();

    connectModel();
    // Has to follow the build steps, as it uses the column, the header and the divider. It also
    // sets monitor_ and connects it before the first refresh().
    rebuildStatusLine();
    refresh();

    // Clicks reach the widget under the pointer first; watching them application-wide sees a
    // press on any of this pane's widgets (the terminal included) and nothing meant for another.
    qApp->installEventFilter(this);
}

PaneView::~PaneView()
{
    // The terminal widget sits inside terminalHost_ and would be deleted with it, although the
    // registry may still hand it to another view. It is taken out while the children still exist.
    releaseTerminal();
}

void PaneView::buildHeader(QVBoxLayout* column)
{
    header_ = new QWidget(this);
    header_->setAutoFillBackground(true);
    QPalette palette = header_->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    header_->setPalette(palette);
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(header_);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    headerLabel_ = new PaneHeaderLabel(header_);
    headerLabel_->setPaneID(pane_->id());
    connect(headerLabel_, &PaneHeaderLabel::doubleClicked, this, &PaneView::handleHeaderDoubleClick);
    row->addWidget(headerLabel_, 1);

    showAllButton_ = new QPushButton(tr("Show All Panes"), header_);
    showAllButton_->setIcon(SymbolIcon::icon(u"rectangle.split.2x2", Theme::primaryLabel()));
    showAllButton_->setIconSize(QSize(10, 10));
    QFont small = Fonts::font(TextStyle::Caption);
    small.setPixelSize(10);
    showAllButton_->setFont(small);
    showAllButton_->setToolTip(tr("Show all panes"));
    showAllButton_->setAccessibleName(tr("Show all panes"));
    // A click on the button must not take the keyboard away from the terminal.
    showAllButton_->setFocusPolicy(Qt::NoFocus);
    connect(showAllButton_, &QPushButton::clicked, this, [this] { showAllPanes(QStringLiteral("header_button")); });
    row->addWidget(showAllButton_);
    row->addSpacing(6);

    closeButton_ = new QPushButton(header_);
    closeButton_->setFlat(true);
    closeButton_->setFixedSize(16, 16);
    const QIcon xmark = SymbolIcon::icon(u"xmark", Theme::secondaryLabel());
    // Without the symbol the button would be blank, so a plain character stands in for it.
    if (xmark.isNull())
        closeButton_->setText(QStringLiteral("×"));
    closeButton_->setIcon(xmark);
    closeButton_->setIconSize(QSize(9, 9));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        // The pane's notification is cleared before the close request, while pane_ is sure to be
        // there to give its ID.
        appState_.clearNotification(pane_->id());
        if (callbacks_.onClosePane)
            callbacks_.onClosePane(*pane_);
    });
    row->addWidget(closeButton_);
    row->addSpacing(10);

    column->addWidget(header_);
}

void PaneView::buildBody(QVBoxLayout* column)
{
    body_ = new QWidget(this);
    // Shows one of four pages at a time: terminal, failure, loading or empty. refreshBody()
    // chooses among them.
    bodyPages_ = new QStackedLayout(body_);
    bodyPages_->setContentsMargins(0, 0, 0, 0);

    terminalHost_ = new QWidget(body_);
    // The bottom margin of this layout is not fixed at 0: placeExitPrompt() widens it to keep the
    // terminal clear of the prompt, and refreshExitPrompt() resets it.
    auto* hostLayout = new QVBoxLayout(terminalHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    bodyPages_->addWidget(terminalHost_);

    failedCard_ = new PaneCard(body_);
    failedMessage_ = makeCardText(QString(), Theme::primaryLabel(), failedCard_);
    failedCard_->column()->addWidget(failedMessage_);
    auto* remove = new QPushButton(tr("Remove Pane"), failedCard_);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (callbacks_.onClosePane)
            callbacks_.onClosePane(*pane_);
    });
    failedCard_->column()->addWidget(remove, 0, Qt::AlignCenter);
    bodyPages_->addWidget(centredPage(failedCard_, body_));

    loadingCard_ = new PaneCard(body_);
    auto* progress = new QProgressBar(loadingCard_);
    // An empty range makes the bar a busy indicator, since there is no progress to measure.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    loadingCard_->column()->addWidget(progress, 0, Qt::AlignCenter);
    loadingCard_->column()->addWidget(makeCardText(tr("Setting up workspace…"), Theme::secondaryLabel(), loadingCard_));
    bodyPages_->addWidget(centredPage(loadingCard_, body_));

    plainBody_ = new QWidget(body_);
    bodyPages_->addWidget(plainBody_);

    // The terminal takes whatever height the header and the status line leave (see
    // fitStatusLine): it asks for none itself.
    body_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(body_, 1);
}

void PaneView::buildExitPrompt()
{
    // The parent is the view and not the body, so its position is in the same coordinates as
    // body_->geometry(), which placeExitPrompt() uses.
    exitPrompt_ = new PaneCard(this);
    exitMessage_ = makeCardText(QString(), Theme::primaryLabel(), exitPrompt_);
    exitPrompt_->column()->addWidget(exitMessage_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Kept so that placeExitPrompt() can switch the row of buttons to a stack in a narrow pane.
    exitButtons_ = buttons;
    auto* restart = new QPushButton(tr("Restart"), exitPrompt_);
    auto* openShell = new QPushButton(tr("Open Shell"), exitPrompt_);
    auto* close = new QPushButton(tr("Close"), exitPrompt_);
    for (QPushButton* button : {restart, openShell, close}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    connect(restart, &QPushButton::clicked, this, &PaneView::restartFromPrompt);
    connect(openShell, &QPushButton::clicked, this, &PaneView::openShellFromPrompt);
    connect(close, &QPushButton::clicked, this, [this] {
        if (callbacks_.onClosePane)
            callbacks_.onClosePane(*pane_);
    });
    exitPrompt_->column()->addLayout(buttons);
    exitPrompt_->hide();
}

void PaneView::connectModel()
{
    const auto redraw = [this] { refresh(); };
    Pane* pane = pane_.get();
    // The list works only while these signals share one member pointer type. A signal with other
    // parameters needs a connect() of its own.
    for (auto signal : {&Pane::nameChanged, &Pane::terminalControllerChanged, &Pane::restartTokenChanged,
                        &Pane::setupStateChanged, &Pane::scrollbackOverrideChanged,
                        &Pane::uiTestActivityStateOverrideChanged, &Pane::appSettingsChanged})
        connect(pane, signal, this, redraw);
    // The status line is rebuilt first, so the refresh already sees the new monitor.
    connect(pane, &Pane::statusLineMonitorChanged, this, [this] {
        rebuildStatusLine();
        refresh();
    });
    connect(&appState_, &AppState::activePaneIDChanged, this, redraw);
    // Notifications show only in the header's indicator: every pane repainting itself whole
    // for each bell of any one of them would cost the window more than the bells do.
    connect(&appState_, &AppState::notificationsChanged, this, &PaneView::refreshHeader);
    connect(&appSettings_, &AppSettings::exitBehaviorChanged, this, redraw);
    connect(&appSettings_, &AppSettings::paneActivityIndicatorsEnabledChanged, this, redraw);
    connect(&appSettings_, &AppSettings::defaultScrollbackChanged, this, redraw);
    // The tab's name is among the values that syncTerminal() hands to the terminal, so a rename
    // has to lead to a refresh.
    if (const std::shared_ptr<Tab> tab = pane_->tab())
        connect(tab.get(), &Tab::nameChanged, this, redraw);
    connect(&AppEvents::shared(), &AppEvents::zenquilPRTrackingSettingChanged, this,
            &PaneView::onPRTrackingSettingChanged);
}

void PaneView::connectController()
{
    // A replaced controller may live on for a while, and its late state changes must not reach
    // this view. On the first call the stored connection is empty and disconnecting it does
    // nothing.
    disconnect(controllerConnection_);
    if (controller_)
        controllerConnection_ = connect(controller_.data(), &TerminalController::processStateChanged, this,
                                        &PaneView::onProcessStateChanged);
}

void PaneView::connectMonitor()
{
    // Ends the connections to the previous monitor one by one. Without this, a monitor that
    // outlives its replacement would go on refreshing the view.
    for (const QMetaObject::Connection& connection : std::as_const(monitorConnections_))
        disconnect(connection);
    monitorConnections_.clear();
    if (!monitor_)
        return;
    const auto redraw = [this] { refresh(); };
    for (auto signal : {&PaneStatusMonitor::currentDataChanged, &PaneStatusMonitor::activityChanged})
        monitorConnections_ << connect(monitor_.data(), signal, this, redraw);
}

void PaneView::setIsFocused(bool value)
{
    if (isFocused_ == value)
        return;
    isFocused_ = value;
    // The focused state affects only the header: the Show All Panes button and whether the pane
    // can be dragged. A full refresh is not needed.
    refreshHeader();
}

void PaneView::setCanFocus(bool value)
{
    // Nothing to redraw: the value is read only when the header is double-clicked.
    canFocus_ = value;
}

bool PaneView::isActive() const
{
    // Being active is separate from being focused. Active is the one pane ID held by the app
    // state, asked for anew each time; isFocused_ is set by the owner and says that the tab shows
    // this pane alone.
    return appState_.activePaneID() == pane_->id();
}

PaneActivityState PaneView::activityState() const
{
    return PaneActivityRules::paneState(*pane_, appState_.notifications());
}

bool PaneView::isExitPromptShown() const
{
    // Asks whether the prompt itself was hidden. isVisible() would also be false whenever the
    // window around it is not shown.
    return !exitPrompt_->isHidden();
}

void PaneView::activate()
{
    appState_.setActivePane(pane_->id());
}

void PaneView::focusPane(const QString& reason)
{
    // Changing the active pane emits signals whose handlers may rebuild the views. From activate()
    // on, this method uses the local copy and no member, so it keeps working even if this view is
    // gone.
    const std::shared_ptr<Pane> keep = pane_;
    activate();
    if (const std::shared_ptr<Tab> tab = keep->tab())
        tab->setFocusedPane(keep->id(), reason);
}

void PaneView::showAllPanes(const QString& reason)
{
    if (const std::shared_ptr<Tab> tab = pane_->tab())
        tab->setFocusedPane(std::nullopt, reason);
}

void PaneView::handleHeaderDoubleClick()
{
    // Acts as a switch: a focused pane returns to the full grid, any other is focused if canFocus_
    // allows it, and otherwise nothing happens.
    if (isFocused_)
        showAllPanes(QStringLiteral("header_double_click"));
    else if (canFocus_)
        focusPane(QStringLiteral("header_double_click"));
}

QMenu* PaneView::makeContextMenu()
{
    auto* menu = new QMenu(this);
    // A shown menu deletes itself when it closes. A caller that never shows it has to delete it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (factories_.populatePaneContextMenu)
        factories_.populatePaneContextMenu(*menu, *this);
    return menu;
}

void PaneView::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepted even when no menu follows, so the request does not travel on to a parent widget.
    event->accept();
    QMenu* menu = makeContextMenu();
    if (menu->isEmpty()) {
        // An empty menu is never opened and so never closes, which means WA_DeleteOnClose would
        // not free it before the view goes.
        menu->deleteLater();
        return;
    }
    menu->popup(event->globalPos());
}

StatusLineConfig PaneView::resolvedStatusLineConfig(const Pane& pane, const AppSettings& settings)
{
    // The profile's own configuration comes first. The global one applies when the pane has no
    // profile, when its profile no longer exists, and when the profile sets no configuration.
    if (pane.profileID()) {
        for (const Profile& profile : settings.profiles()) {
            if (profile.id == *pane.profileID()) {
                if (profile.statusLineConfig)
                    return *profile.statusLineConfig;
                break;
            }
        }
    }
    return settings.statusLineConfig();
}

std::optional<QString> PaneView::resolvedProfileName(const Pane& pane, const AppSettings& settings)
{
    if (!pane.profileID())
        return std::nullopt;
    for (const Profile& profile : settings.profiles()) {
        if (profile.id == *pane.profileID())
            return profile.name;
    }
    // A profile that was deleted gives the same empty result as no profile at all.
    return std::nullopt;
}

// Safe to call for any change and as often as needed: the parts are set from the model's present
// state, and syncTerminal() replaces the terminal only when its controller or restart token
// differs.
void PaneView::refresh()
{
    setObjectName(QStringLiteral("pane-") + pane_->name());
    refreshHeader();
    refreshBody();
    syncTerminal();
    refreshExitPrompt();
    // The border shows whether the pane is active and is drawn in paintEvent(), so a repaint is
    // needed even when no child changed.
    update();
}

// Also called alone for notification and focus changes, so anything in the header that depends on
// those has to be set here.
void PaneView::refreshHeader()
{
    const QString& name = pane_->name();
    header_->setObjectName(QStringLiteral("pane-header-") + name);
    headerLabel_->nameLabel()->setObjectName(QStringLiteral("pane-name-") + name);
    headerLabel_->setPaneName(name);
    headerLabel_->indicator()->configure(activityState(), appSettings_.paneActivityIndicatorsEnabled(),
                                         QStringLiteral("pane"), name,
                                         PaneActivityRules::paneIsPriority(*pane_, appState_.notifications()));
    // A focused pane is not dragged: the grid has no drop targets then.
    headerLabel_->setDraggable(!isFocused_);
    showAllButton_->setObjectName(QStringLiteral("pane-show-all-") + name);
    showAllButton_->setVisible(isFocused_);
    closeButton_->setObjectName(QStringLiteral("pane-close-") + name);
    closeButton_->setAccessibleName(QStringLiteral("close-") + name);
}

void PaneView::refreshBody()
{
    const QString& name = pane_->name();
    terminalHost_->setObjectName(QStringLiteral("pane-terminal-") + name);
    failedCard_->setObjectName(QStringLiteral("pane-error-overlay-") + name);
    loadingCard_->setObjectName(QStringLiteral("pane-loading-overlay-") + name);
    exitPrompt_->setObjectName(QStringLiteral("pane-exit-prompt-") + name);

    const std::optional<PaneSetupState>& setup = pane_->setupState();
    // The empty page is the fallback for a pane with neither a terminal nor a setup that failed or
    // is still loading.
    QWidget* page = plainBody_;
    // A controller wins over the setup state: once there is a terminal it is shown, whatever the
    // setup last reported.
    if (pane_->terminalController()) {
        page = terminalHost_;
    } else if (setup && setup->isFailed()) {
        failedMessage_->setText(setup->error());
        page = failedCard_->parentWidget();
    } else if (setup && setup->isLoading()) {
        page = loadingCard_->parentWidget();
    }
    bodyPages_->setCurrentWidget(page);
}

// Brings the hosted terminal in line with the pane. A wish for keyboard focus is good for one
// placement: std::exchange clears it once a widget is there, even when the pane turns out not to
// be active, so the keyboard does not jump on some later refresh.
void PaneView::syncTerminal()
{
    TerminalController* controller = pane_->terminalController().get();
    const std::shared_ptr<Tab> tab = pane_->tab();
    // A bundle of the pane's current values, made anew on each call. The text after the scrollback
    // limit tells whether that limit is the pane's own or the global default.
    const TerminalRepresentable bridge{controller,
                                       isActive(),
                                       pane_->effectiveScrollback(),
                                       pane_->scrollbackOverride() ? QStringLiteral("pane_override")
                                                                   : QStringLiteral("global"),
                                       Uuid::format(pane_->id()),
                                       pane_->name(),
                                       tab ? Uuid::format(tab->id()) : QString(),
                                       tab ? tab->name() : QString()};

    // A new controller or restart token discards the host's state and places the widget anew.
    if (controller != controller_.data() || pane_->restartToken() != restartToken_ || !coordinator_) {
        // A restarted pane's new terminal may take the keyboard, like a new pane's.
        if (coordinator_ && controller_ && controller)
            focusTerminalWhenPlaced_ = true;
        // Must come before controller_ is overwritten, because the old widget is detached from the
        // registry by its old controller.
        releaseTerminal();
        coordinator_ = std::make_unique<TerminalRepresentable::Coordinator>();
        controller_ = controller;
        // Stored with the controller, since a restart can keep the controller and change the token
        // alone. Without this line each refresh would place the terminal again.
        restartToken_ = pane_->restartToken();
        connectController();
        // With no controller the state is reset all the same, but nothing is placed and
        // refreshBody() shows another page.
        if (controller) {
            TerminalWidget* widget = bridge.makeView(TerminalWidgetRegistry::shared());
            terminalHost_->layout()->addWidget(widget);
            widget->show();
            terminalWidget_ = widget;
        }
    }
    // Runs on every refresh and not just after a placement, so that a new name, scrollback limit
    // or active state reaches a terminal that stays in place.
    if (controller && terminalWidget_)
        bridge.update(terminalWidget_, *coordinator_);
    // Only the active pane's: a program that starts or restarts never moves the active pane
    // (nor writes the session), so the keyboard and the active pane stay together.
    if (controller && terminalWidget_ && std::exchange(focusTerminalWhenPlaced_, false) && tab &&
        appState_.activeTab() == tab && isActive())
        coordinator_->focusWhenReady(terminalWidget_, 0);
}

void PaneView::releaseTerminal()
{
    if (!terminalWidget_)
        return;
    // Only while it is still ours: another view may already show the same widget.
    if (terminalHost_->isAncestorOf(terminalWidget_)) {
        // controller_ is a guarded pointer and is null once the controller has been destroyed. The
        // registry can then not be asked by controller, so the widget is taken out of the host by
        // hand.
        if (controller_) {
            TerminalWidgetRegistry::shared().detach(controller_.data());
        } else {
            terminalWidget_->hide();
            terminalWidget_->setParent(nullptr);
        }
    }
    // Forgotten even when another view has it by now: this view must not touch it any more.
    terminalWidget_ = nullptr;
}

void PaneView::rebuildStatusLine()
{
    if (statusLine_) {
        // At once: the old line refers to the monitor that was just replaced.
        statusLine_->hide();
        delete statusLine_.data();
    }
    // Hidden first and shown again only when a new line was made, so each early return leaves no
    // stray divider.
    statusDivider_->hide();
    monitor_ = pane_->statusLineMonitor();
    // Done before the early return, because the monitor's activity also shows in the header when
    // there is no status line.
    connectMonitor();
    if (!monitor_ || !factories_.makeStatusLine)
        return;
    QWidget* line = factories_.makeStatusLine(*pane_, *monitor_, appSettings_, this);
    // The factory may decline by returning null; the pane then simply has no status line.
    if (!line)
        return;
    statusLine_ = line;
    column_->addWidget(line);
    statusDivider_->show();
    line->show();
    // Adding a line does not resize the view, so resizeEvent() cannot be relied on to set the
    // bound.
    fitStatusLine();
}

void PaneView::fitStatusLine()
{
    if (!statusLine_)
        return;
    // What the terminal keeps: a few lines and its padding.
    static const int kept =
        kTerminalLinesKept * qCeil(QFontMetricsF(Fonts::monospaced(TerminalWidget::kFontPixelSize)).height()) +
        2 * TerminalWidget::kMargin;
    const QMargins border = column_->contentsMargins();
    // Both dividers have the same fixed height, hence the factor 2. With a height of 300, borders
    // of 1 + 1, a header of 30, dividers of 1 and 100 kept for the terminal, 300 - 2 - 30 - 2 -
    // 100 = 166 pixels are left for the strip.
    const int room = height() - border.top() - border.bottom() - header_->sizeHint().height() -
                     2 * statusDivider_->minimumHeight() - kept;
    // Only what fits below the terminal's lines: the strip leaves out its lower rows.
    if (statusLine_->maximumHeight() == std::max(0, room))
        return;
    // In a low pane the room can be negative, and the bound is then 0, which gives the terminal
    // what there is.
    statusLine_->setMaximumHeight(std::max(0, room));
    // Laid out again now: the layout already placed the parts for this size, with the old bound.
    column_->activate();
}

void PaneView::refreshExitPrompt()
{
    const TerminalController* controller = pane_->terminalController().get();
    // A missing controller counts as not exited, so the prompt disappears when the terminal is
    // taken away.
    const bool exited = controller && controller->processState().kind() == TerminalController::ProcessState::Kind::Exited;
    const bool shown = exited && appSettings_.exitBehavior() == ExitBehavior::Prompt;
    if (shown) {
        // The message has to be set before placing the prompt, whose size depends on the text.
        exitMessage_->setText(exitMessage(controller->processState()));
        placeExitPrompt();
        exitPrompt_->raise();
    } else {
        // Gives the terminal back the band that was reserved for the prompt.
        terminalHost_->layout()->setContentsMargins(0, 0, 0, 0);
    }
    exitPrompt_->setVisible(shown);
}

void PaneView::placeExitPrompt()
{
    // Below the terminal, which gives up the room: its last lines, often the error the exit
    // is about, stay readable above the prompt.
    constexpr int kGap = 8;
    // A pane too narrow for the buttons side by side stacks them, rather than squeezing each
    // below its text; but not where the stack would be taller than the pane's body, which
    // would cover its header.
    exitButtons_->setDirection(QBoxLayout::LeftToRight);
    // Applies the new direction at once; otherwise the size hint read next could still be that of
    // the former arrangement.
    exitPrompt_->layout()->activate();
    if (exitPrompt_->sizeHint().width() > width()) {
        exitButtons_->setDirection(QBoxLayout::TopToBottom);
        exitPrompt_->layout()->activate();
        // The stack does not fit, so the side-by-side row is restored and the bounded size below
        // narrows it instead.
        if (exitPrompt_->sizeHint().height() > body_->height()) {
            exitButtons_->setDirection(QBoxLayout::LeftToRight);
            exitPrompt_->layout()->activate();
        }
    }
    const QSize size = exitPrompt_->sizeHint().boundedTo(this->size());
    // The band is the prompt plus a gap above and below, but no more than the body. A prompt 90
    // high needs 90 + 16 = 106 pixels.
    const int band = std::min(size.height() + 2 * kGap, body_->height());
    terminalHost_->layout()->setContentsMargins(0, 0, 0, band);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 below. For a body from
    // 31 with height 400 it is 430, so a prompt 90 high in a band of 106 starts at 431 - 106 + 8 =
    // 333 and ends 8 pixels above the body's lower edge.
    const QRect body = body_->geometry();
    exitPrompt_->setGeometry(QRect(QPoint(body.left() + (body.width() - size.width()) / 2,
                                          body.bottom() + 1 - band + (band - size.height()) / 2),
                                   size));
}

void PaneView::onProcessStateChanged()
{
    // Comes first, so the prompt is already up when the setting asks for one. The refresh may also
    // change controller_, which is why it is tested again afterwards.
    refresh();
    if (!controller_ || controller_->processState().kind() != TerminalController::ProcessState::Kind::Exited)
        return;
    // The reaction replaces or closes the pane, which ends the controller that is still
    // emitting: run it on the next turn, if that controller is still the pane's then.
    QPointer<TerminalController> exited = controller_;
    // With the view as context object, the queued call is dropped if the view is destroyed before
    // its turn.
    QMetaObject::invokeMethod(
        this,
        [this, exited] {
            if (!exited || exited.data() != pane_->terminalController().get())
                return;
            // The setting is read when the call runs, not when the process ended, so a change in
            // between counts. For Prompt there is nothing left to do, as the refresh has shown it.
            switch (appSettings_.exitBehavior()) {
            case ExitBehavior::Prompt:
                break;
            case ExitBehavior::AutoShell:
                if (pane_->tab() && openShellInPane)
                    openShellInPane(*pane_);
                break;
            case ExitBehavior::Close:
                if (callbacks_.onClosePane)
                    callbacks_.onClosePane(*pane_);
                break;
            }
        },
        Qt::QueuedConnection);
}

void PaneView::onPRTrackingSettingChanged()
{
    // Applies to Claude panes that have a status line monitor; for others the setting changes
    // nothing here.
    if (pane_->harness() == Harness::Claude)
        if (PaneStatusMonitor* monitor = pane_->statusLineMonitor())
            monitor->refreshLaunchFiles();
}

void PaneView::restartFromPrompt()
{
    // Only asks the tab. The view follows when the pane signals a new controller or restart token.
    if (const std::shared_ptr<Tab> tab = pane_->tab())
        tab->restartPane(pane_, &appSettings_);
}

void PaneView::openShellFromPrompt()
{
    if (pane_->tab() && openShellInPane)
        openShellInPane(*pane_);
}

// Sees the events of the whole application, so the cheap tests come first. Each path returns
// false: the press still goes to the widget it was meant for.
bool PaneView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    auto* target = static_cast<QWidget*>(watched);
    // isAncestorOf() stops at window borders, so a press in this pane's context menu does not
    // count, although the menu is a child of the view.
    if (target != this && !isAncestorOf(target))
        return false;
    // Buttons do their own thing; Show All Panes and close never activate.
    for (QWidget* w = target; w && w != this; w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(w))
            return false;
    }
    // A press that a widget ignores is delivered again to its parent and passes this filter each
    // time. Time and position together identify the one physical press, so it activates the pane
    // once.
    const std::pair<quint64, QPointF> press{mouse->timestamp(), mouse->globalPosition()};
    if (lastActivationPress_ == press)
        return false;
    // Stored before activating, so the repeats are recognised whatever the activation sets off.
    lastActivationPress_ = press;
    activate();
    return false;
}

void PaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = isActive();
    const double lineWidth = active ? 1.5 : 1.0;
    // A pen draws half its width on either side of the path. Moving the path inwards by that half,
    // 0.75 for the active pane's 1.5, keeps the whole stroke inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Theme::paneBackground());
    QColor border = active ? Theme::accent() : Theme::primaryLabel();
    border.setAlphaF(active ? 0.6 : 0.10);
    painter.setPen(QPen(border, lineWidth));
    painter.drawPath(shape);
}

void PaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The status line goes first: its new bound can change the body's geometry, from which the
    // prompt's place is worked out.
    fitStatusLine();
    if (!exitPrompt_->isHidden())
        placeExitPrompt();
}

} // namespace zenquil
