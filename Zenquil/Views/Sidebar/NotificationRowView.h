#pragma once

#include "Models/PaneNotification.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class QLabel;

namespace zenquil {

class TruncatingLabel;

// One entry of the notification sidebar: a kind marker, "tab / pane", the reason and the
// time. The whole row is the click target; the sidebar decides what a click does.
class NotificationRowView : public QAbstractButton {
    Q_OBJECT

public:
    // What stands before the text: a symbol when `symbol` is set, else a filled circle.
    struct Marker {
        std::optional<QString> symbol;
        QColor color;
        bool operator==(const Marker&) const = default;
    };

    explicit NotificationRowView(const PaneNotification& notification, QWidget* parent = nullptr);
    // `now` decides the time's form, so the row agrees with its list's clock.
    NotificationRowView(const PaneNotification& notification, const QDateTime& now, QWidget* parent = nullptr);

    // Shows another entry in this row, touching only what differs: a replaced entry of the
    // same pane mostly changes its id and timestamp, which redraw nothing.
    void setNotification(const PaneNotification& notification, const QDateTime& now);

    const QUuid& notificationID() const { return notificationID_; }
    const QUuid& paneID() const { return paneID_; }
    const TruncatingLabel* titleLabel() const { return title_; }
    const TruncatingLabel* reasonLabel() const { return reason_; }
    const QLabel* timeLabel() const { return time_; }
    const Marker& marker() const;

    static Marker markerFor(const PaneNotification& notification);
    static QColor reasonColor(const PaneNotification& notification);
    // "HH:mm" when the time falls on the same local day as `now`, else "MM/dd/yyyy".
    static QString formattedTime(const Date& timestamp, const QDateTime& now);
    // Re-evaluates the time's form; the clock-only form is right only until the day ends.
    void updateTime(const QDateTime& now);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class KindMarker;

    QUuid notificationID_;
    QUuid paneID_;
    Date timestamp_;
    KindMarker* marker_ = nullptr;
    TruncatingLabel* title_ = nullptr;
    TruncatingLabel* reason_ = nullptr;
    QLabel* time_ = nullptr;
};

} // namespace zenquil
