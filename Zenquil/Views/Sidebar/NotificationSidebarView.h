#pragma once

#include <QList>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class NotificationRowView;
struct PaneNotification;

// The column listing the workspace's notifications, priority ones in their own section when
// the setting asks for it. A click on a row acknowledges that entry; "Clear All" empties the
// list. Where the column stands, and whether at all, is the main window's business.
class NotificationSidebarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 240;

    NotificationSidebarView(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);

    // The rows as shown, top to bottom.
    const QList<NotificationRowView*>& rows() const { return rows_; }
    // The widget holding the sections, in display order.
    QWidget* sectionsWidget() const { return sections_; }

    // Empties the notification list and writes the session file, also when it was empty.
    // Delivered desktop banners stay.
    void clearAll();

private:
    void rebuild();
    void addSectionHeader(const QString& text);
    void addRow(const PaneNotification& notification);

    AppState& appState_;
    AppSettings& appSettings_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    QPushButton* clearAllButton_ = nullptr;
    QList<NotificationRowView*> rows_;
};

} // namespace zenquil
