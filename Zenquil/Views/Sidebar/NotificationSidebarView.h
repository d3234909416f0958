#pragma once

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class NotificationRowView;
struct PaneNotification;

// The column listing the workspace's notifications, priority ones in their own section when
// the setting asks for it. A click on a row acknowledges that entry; "Clear All" empties the
// list. Where the column stands, and whether at all, is the main window's business. Changes
// of the list are shown on a later turn, once for all of a turn's changes: a burst of
// attention events updates the rows once, not once per event. While the sections stay as
// they are, rows are kept and shown their new entries in place, and only rows whose pane has
// no entry left go or rows of new entries come: a bell replaces its pane's entry, and
// rebuilding the column for it would cost the window far more than the bell is worth.
class NotificationSidebarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 240;
    // The current local moment; the rows' time texts follow it.
    using Clock = std::function<QDateTime()>;

    NotificationSidebarView(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);

    // The rows as shown, top to bottom; a change of the list shows from the next turn.
    const QList<NotificationRowView*>& rows() const { return rows_; }
    // The widget holding the sections, in display order.
    QWidget* sectionsWidget() const { return sections_; }

    // Empties the notification list and writes the session file, also when it was empty.
    // Delivered desktop banners stay.
    void clearAll();

    // Replaces the clock (the system clock when empty), re-evaluates the rows' time texts and
    // re-arms the day-change timer against it.
    void setClock(Clock clock);
    // Fires at the next local midnight of the clock: a row's clock-only time would otherwise
    // keep standing for a day that has passed.
    QTimer* dayChangeTimer() const { return dayChangeTimer_; }

private:
    QDateTime now() const;
    void dayChanged();
    void armDayChangeTimer();
    // Which sections show, apart from their rows.
    struct Shape {
        bool prioritySection = false;
        bool otherSection = false;
        bool operator==(const Shape&) const = default;
    };

    void scheduleRebuild();
    void showNotifications();
    void rebuild(Shape shape, const QList<PaneNotification>& priority, const QList<PaneNotification>& main);
    // Brings a section's rows, which start at the layout's `start`, to the entries in order.
    QList<NotificationRowView*> updateSection(QList<NotificationRowView*> rows, const QList<PaneNotification>& entries,
                                              int start);
    QLabel* addSectionHeader(const QString& text);
    NotificationRowView* makeRow(const PaneNotification& notification);

    AppState& appState_;
    AppSettings& appSettings_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    QPushButton* clearAllButton_ = nullptr;
    QList<NotificationRowView*> rows_;
    // The first of rows_ are the priority section's.
    qsizetype priorityRowCount_ = 0;
    Shape shape_;
    QLabel* otherHeader_ = nullptr;
    Clock clock_;
    QTimer* dayChangeTimer_ = nullptr;
    bool rebuildScheduled_ = false;
};

} // namespace zenquil
