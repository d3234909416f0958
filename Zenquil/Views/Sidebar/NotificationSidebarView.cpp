/*
 * Keeps a scrolling column of notification rows in step with AppState, split into Priority and
 * Other sections when that setting is on. Change signals mark an update as pending, and one posted
 * showNotifications either patches the rows of each section or, when the sections themselves
 * change, empties and refills the column. Both paths must leave rows_, priorityRowCount_ and
 * otherHeader_ in agreement with the layout, because the next patch works out its positions from
 * them. A one-shot timer separately renews the time texts when the local day changes.
 */
#include "Views/Sidebar/NotificationSidebarView.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceServices.h"
#include "Support/Async.h"
#include "Views/Fonts.h"
#include "Views/Sidebar/NotificationRowView.h"
#include "Views/Sidebar/NotificationSidebarTheme.h"
#include "Views/Theme.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zenquil {

namespace {

QFrame* makeSidebarDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette palette = divider->palette();
    // A frame line with plain shadow is drawn in the WindowText role, so that is the colour to
    // set.
    palette.setColor(QPalette::WindowText, Theme::quaternaryLabel());
    divider->setPalette(palette);
    return divider;
}

void fillBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without this a plain child widget would not paint its Window colour.
    widget->setAutoFillBackground(true);
}

// Takes a widget out of the sidebar at once. It may be the row whose click is still being
// delivered, so it is deleted later rather than now.
void discard(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

NotificationSidebarView::NotificationSidebarView(AppState& appState, AppSettings& appSettings, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , appSettings_(appSettings)
{
    setObjectName(QStringLiteral("notification-sidebar"));
    setFixedWidth(kWidth);
    fillBackground(this, NotificationSidebarTheme::containerBackground());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QLabel(tr("Notifications"), this);
    QFont headerFont = font();
    headerFont.setPixelSize(12);
    headerFont.setWeight(Fonts::kSemibold);
    header->setFont(headerFont);
    header->setContentsMargins(10, 8, 10, 8);
    fillBackground(header, NotificationSidebarTheme::headerBackground());
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::WindowText, Theme::primaryLabel());
    header->setPalette(headerPalette);
    column->addWidget(header);
    column->addWidget(makeSidebarDivider(this));

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fillBackground(scrollArea_->viewport(), NotificationSidebarTheme::surfaceBackground());
    // Has no parent yet because setWidget below hands it to the scroll area; its layout is
    // installed before that call, as QScrollArea requires.
    sections_ = new QWidget;
    fillBackground(sections_, NotificationSidebarTheme::surfaceBackground());
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(0, 4, 0, 4);
    sectionsLayout_->setSpacing(0);
    // The area stretches this widget to the viewport, so a short list needs the alignment to stay
    // packed at the top.
    sectionsLayout_->setAlignment(Qt::AlignTop);
    scrollArea_->setWidget(sections_);
    column->addWidget(scrollArea_, 1);

    column->addWidget(makeSidebarDivider(this));

    clearAllButton_ = new QPushButton(tr("Clear All"), this);
    clearAllButton_->setObjectName(QStringLiteral("notification-clear-all"));
    clearAllButton_->setFlat(true);
    clearAllButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont buttonFont = font();
    buttonFont.setPixelSize(11);
    clearAllButton_->setFont(buttonFont);
    clearAllButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent;"
                                                  " padding: 8px 0px; color: %1; }")
                                       .arg(Theme::secondaryLabel().name(QColor::HexArgb)));
    connect(clearAllButton_, &QPushButton::clicked, this, &NotificationSidebarView::clearAll);
    column->addWidget(clearAllButton_);

    dayChangeTimer_ = new QTimer(this);
    dayChangeTimer_->setSingleShot(true);
    // A coarse timer may fire minutes early on a long interval, before the day has changed.
    dayChangeTimer_->setTimerType(Qt::PreciseTimer);
    connect(dayChangeTimer_, &QTimer::timeout, this, &NotificationSidebarView::dayChanged);
    armDayChangeTimer();

    connect(&appState_, &AppState::notificationsChanged, this, &NotificationSidebarView::scheduleRebuild);
    connect(&appSettings_, &AppSettings::isPriorityNotificationsEnabledChanged, this,
            &NotificationSidebarView::scheduleRebuild);
    // First fill, done directly because the signals above report only later changes.
    showNotifications();
}

void NotificationSidebarView::clearAll()
{
    // Emptied before the save, so the session is written without the old entries.
    appState_.setNotifications({});
    WorkspaceServices::sessionSaver()->save(appState_);
}

// A new clock can change both the time texts and the wait until midnight, so it is handled like a
// change of day. An empty clock returns to the system time.
void NotificationSidebarView::setClock(Clock clock)
{
    clock_ = std::move(clock);
    dayChanged();
}

QDateTime NotificationSidebarView::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void NotificationSidebarView::dayChanged()
{
    const QDateTime current = now();
    for (NotificationRowView* row : std::as_const(rows_))
        row->updateTime(current);
    // The timer is single-shot, so each run has to arm the next one.
    armDayChangeTimer();
}

void NotificationSidebarView::armDayChangeTimer()
{
    const QDateTime current = now().toLocalTime();
    // Asks for the start of the next date instead of adding 24 hours, because a day with a clock
    // change can last 23 or 25.
    QDateTime midnight = current.date().addDays(1).startOfDay();
    if (!midnight.isValid())
        midnight = current.addDays(1);
    // Never zero or negative: a clock that jumps must not turn this into a busy loop.
    const qint64 wait = std::clamp<qint64>(current.msecsTo(midnight), 1000, qint64(25) * 3600 * 1000);
    // At 23:59:30 the wait is 30,000 ms; at 200 ms before midnight it is raised to 1,000, so the
    // timer fires just after the day has changed. The upper bound of 90,000,000 ms leaves room for
    // a day of 25 hours.
    dayChangeTimer_->start(std::chrono::milliseconds(wait));
}

void NotificationSidebarView::scheduleRebuild()
{
    // Every rebuild leaves its old rows to be deleted on a later turn: rebuilt per event, a
    // burst of events would pile up rows by the thousand before any went.
    if (std::exchange(rebuildScheduled_, true))
        return;
    // A direct call of showNotifications in the meantime clears the flag, and the posted call then
    // does nothing.
    postTo(this, [this] {
        if (rebuildScheduled_)
            showNotifications();
    });
}

void NotificationSidebarView::showNotifications()
{
    // Cleared before the state is read, so a change that arrives from here on schedules a new
    // update.
    rebuildScheduled_ = false;
    const QList<PaneNotification>& notifications = appState_.notifications();
    const bool prioritySections = appSettings_.isPriorityNotificationsEnabled();
    QList<PaneNotification> priority;
    QList<PaneNotification> other;
    for (const PaneNotification& notification : notifications)
        (notification.isPriority ? priority : other) << notification;

    const bool showPriority = prioritySections && !priority.isEmpty();
    // With sections off, the priority entries are already part of mainEntries; emptying the
    // separate list keeps them from being shown twice.
    if (!showPriority)
        priority.clear();
    const QList<PaneNotification>& mainEntries = prioritySections ? other : notifications;
    // With sections on, 2 priority and 3 other entries give {true, true}, 2 and 0 give {true,
    // false}, and 0 and 3 give {false, false}, a plain list without headers.
    const Shape shape{showPriority, showPriority && !mainEntries.isEmpty()};
    // Only a change in which sections exist forces a refill; a different number of rows is patched
    // below.
    if (shape != shape_) {
        rebuild(shape, priority, mainEntries);
        return;
    }

    // The priority section's header stands first; the other section's rows follow its header,
    // or start the column when there are no sections.
    QList<NotificationRowView*> priorityRows =
        updateSection(rows_.first(priorityRowCount_), priority, shape.prioritySection ? 1 : 0);
    // Worked out after the priority rows are updated, since that shifts the header. With 3
    // priority rows, the first header is at 0, the rows at 1 to 3, spacing, divider and spacing at
    // 4 to 6, the second header at 7, and the other rows start at 8.
    const int mainStart = otherHeader_ ? sectionsLayout_->indexOf(otherHeader_) + 1
                          : shape.prioritySection ? sectionsLayout_->count()
                                                  : 0;
    const QList<NotificationRowView*> mainRows =
        updateSection(rows_.sliced(priorityRowCount_), mainEntries, mainStart);
    // Marks where the two sections meet in rows_, so the next update can split the list again.
    priorityRowCount_ = priorityRows.size();
    rows_ = std::move(priorityRows) + mainRows;
}

// Walks the old rows and the new entries side by side, reusing a row when the panes match, and
// returns the rows in entry order; start is the layout index of the section's first row. With rows
// A, B, C and entries D, A, C, a new D goes in at start, A is reused, B is dropped and C is
// reused.
QList<NotificationRowView*> NotificationSidebarView::updateSection(QList<NotificationRowView*> rows,
                                                                   const QList<PaneNotification>& entries, int start)
{
    // The entries not shown yet, by pane: a row is kept for the next entry of its pane.
    QHash<QUuid, qsizetype> ahead;
    for (const PaneNotification& entry : entries)
        ++ahead[entry.paneID];
    const auto remove = [this](NotificationRowView* row) {
        sectionsLayout_->removeWidget(row);
        discard(row);
    };
    const QDateTime current = now();
    QList<NotificationRowView*> shown;
    shown.reserve(entries.size());
    qsizetype next = 0;
    for (const PaneNotification& entry : entries) {
        // A row whose pane still has an entry to come is left standing for it; only rows with no
        // such entry are dropped here.
        while (next < rows.size() && ahead.value(rows[next]->paneID()) == 0)
            remove(rows[next++]);
        NotificationRowView* row = nullptr;
        if (next < rows.size() && rows[next]->paneID() == entry.paneID) {
            row = rows[next++];
            row->setNotification(entry, current);
        } else {
            row = makeRow(entry);
            // The old rows before this point have been reused or removed, so exactly the shown
            // rows stand between start and the new one.
            sectionsLayout_->insertWidget(start + int(shown.size()), row);
        }
        // Counted down once the entry is placed, so the count covers only the entries after it,
        // also when one pane has several.
        --ahead[entry.paneID];
        shown << row;
    }
    // Removes what was passed over: with rows A, B and entries B, A, a new B is placed before A
    // and the old B goes here.
    while (next < rows.size())
        remove(rows[next++]);
    return shown;
}

void NotificationSidebarView::rebuild(Shape shape, const QList<PaneNotification>& priority,
                                      const QList<PaneNotification>& mainEntries)
{
    // The pointers are dropped first, as the widgets behind them are about to be discarded.
    rows_.clear();
    otherHeader_ = nullptr;
    // takeAt hands over the layout item but not its widget, so each is disposed of separately;
    // spacing items have no widget.
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            discard(widget);
        delete item;
    }

    if (shape.prioritySection) {
        addSectionHeader(tr("Priority"));
        for (const PaneNotification& notification : priority) {
            NotificationRowView* row = makeRow(notification);
            sectionsLayout_->addWidget(row);
            rows_ << row;
        }
        if (shape.otherSection) {
            sectionsLayout_->addSpacing(4);
            sectionsLayout_->addWidget(makeSidebarDivider(sections_));
            sectionsLayout_->addSpacing(4);
            otherHeader_ = addSectionHeader(tr("Other"));
        }
    }
    // Taken before the main rows are appended, so it counts the priority rows alone, or 0 without
    // that section.
    priorityRowCount_ = rows_.size();
    for (const PaneNotification& notification : mainEntries) {
        NotificationRowView* row = makeRow(notification);
        sectionsLayout_->addWidget(row);
        rows_ << row;
    }
    shape_ = shape;
}

// Appends at the end of the column, so the order of calls in rebuild decides where the header
// stands.
QLabel* NotificationSidebarView::addSectionHeader(const QString& text)
{
    auto* header = new QLabel(text, sections_);
    QFont headerFont = font();
    headerFont.setPixelSize(10);
    headerFont.setWeight(Fonts::kSemibold);
    header->setFont(headerFont);
    header->setContentsMargins(10, 6, 10, 2);
    QPalette palette = header->palette();
    palette.setColor(QPalette::WindowText, Theme::tertiaryLabel());
    header->setPalette(palette);
    sectionsLayout_->addWidget(header);
    return header;
}

// Leaves the row out of the layout: rebuild appends it, while updateSection inserts it at a
// computed index.
NotificationRowView* NotificationSidebarView::makeRow(const PaneNotification& notification)
{
    auto* row = new NotificationRowView(notification, now(), sections_);
    // The entry the row shows when clicked: rows are kept for the next entry of their pane.
    // The returned entry is of no use here: the workspace does the navigating and clearing.
    connect(row, &QAbstractButton::clicked, this, [this, row] {
        // Copied because notificationID returns a reference into the row; the copy stays good
        // whatever happens to the row during the call.
        const QUuid id = row->notificationID();
        appState_.acknowledgeNotification(id);
    });
    return row;
}

} // namespace zenquil
