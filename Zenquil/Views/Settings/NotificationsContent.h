#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace zenquil {

class AppSettings;
class BoundSettingRow;

// The Notifications page: desktop banners, the per-tool stop notifications, the sidebar's side
// and visibility, priority panes and the pull-request notifications. The page only sets the
// settings: the settings writer writes "notification-settings.json" whole at the end of the
// turn; while the page exists a change of the Cursor switch is announced after that write.
// Showing the page writes nothing.
class NotificationsContent : public QWidget {
    Q_OBJECT
public:
    // openNotificationSettings opens the desktop's notification settings; empty for the
    // standard opener.
    explicit NotificationsContent(AppSettings& appSettings, std::function<void()> openNotificationSettings = {},
                                  QWidget* parent = nullptr);

    // The row that explains banners; it keeps the form's own background.
    QWidget* bannerRow() const { return bannerRow_; }

private:
    void bannerSettingChanged();

    AppSettings& appSettings_;
    std::function<void()> openNotificationSettings_;
    QWidget* bannerRow_ = nullptr;
    QCheckBox* bannerToggle_ = nullptr;
};

} // namespace zenquil
