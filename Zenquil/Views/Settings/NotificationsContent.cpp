/*
 * Lays out the notification settings as sections of switches. All but the banner row are
 * BoundSettingRow objects, each tied to one entry of the settings table. The banner row has its
 * own check box, so this class keeps it in step by hand: a click goes to AppSettings, and a change
 * there comes back through bannerSettingChanged. The settings object is held by reference and must
 * outlive the page.
 */
#include "Views/Settings/NotificationsContent.h"

#include "Models/AppSettings.h"
#include "Models/SidebarSide.h"
#include "Platform/AppEvents.h"
#include "Platform/Process/NotificationSettingsOpener.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Platform/Settings/SettingsTable.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/BoundSettingRow.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kSidebarPickerWidth = 120;

// A row of the notification settings file, as the settings table describes it.
SettingsTableRow notificationRow(const char* property)
{
    // The property must be listed in the table and belong to the notification file; the assertion
    // checks both in debug builds. The entry is returned as a copy, so callers hold no pointer
    // into the table.
    const SettingsTableRow* row = SettingsTable::row(property);
    Q_ASSERT(row && qstrcmp(row->fileName, SettingsPersistence::notificationFile) == 0);
    return *row;
}

// Fills in just the texts and the object name. The sidebar position starts from the same
// presentation and adds its options afterwards.
BoundSettingRow::Presentation toggle(const char* title, const char* description, const char* objectName)
{
    BoundSettingRow::Presentation p;
    p.title = QString::fromUtf8(title);
    p.description = QString::fromUtf8(description);
    p.objectName = QString::fromLatin1(objectName);
    return p;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = SheetParts::label(text, TextStyle::Caption, Theme::secondaryLabel(), parent);
    // Lets a long sentence break over several lines instead of forcing the page wider.
    label->setWordWrap(true);
    return label;
}

} // namespace

// An empty function is replaced by the standard opener here, so the button's handler can call the
// member without testing it. A caller can pass a function of its own to keep the desktop's
// settings from being opened.
NotificationsContent::NotificationsContent(AppSettings& appSettings, std::function<void()> openNotificationSettings,
                                           QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
    , openNotificationSettings_(openNotificationSettings ? std::move(openNotificationSettings)
                                                         : [] { NotificationSettingsOpener::open(); })
{
    setObjectName(QStringLiteral("settings-notifications-content"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    // The banner row is laid out here rather than as a settings row, on the form's own
    // background. Its wording is this desktop's: the notification service, not a system panel
    // with alert styles.
    SettingsFormSection* desktop = form->addSection(QStringLiteral("Desktop"));
    bannerRow_ = new QWidget;
    bannerRow_->setObjectName(QStringLiteral("settings-banner-notifications-row"));
    auto* banner = new QHBoxLayout(bannerRow_);
    banner->setContentsMargins(12, 8, 12, 8);
    banner->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    QLabel* title = SheetParts::label(QStringLiteral("Banner Notifications"), TextStyle::Body, Theme::primaryLabel(), bannerRow_);
    QFont titleFont = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    text->addWidget(title);
    text->addWidget(caption(QStringLiteral("Show a desktop notification when a background pane rings the bell. Requires "
                                           "a notification service in your desktop session."),
                            bannerRow_));
    text->addSpacing(2);
    text->addWidget(caption(QStringLiteral("Most desktops hide notifications after a few seconds. To keep them on screen "
                                           "until dismissed:"),
                            bannerRow_));
    // A nested layout lets the three numbered steps sit 2 pixels apart while the column around
    // them keeps its spacing of 4.
    auto* steps = new QVBoxLayout;
    steps->setSpacing(2);
    steps->addWidget(caption(QStringLiteral("1. Click Open Notification Settings below."), bannerRow_));
    steps->addWidget(caption(QStringLiteral("2. Find Zenquil in the list."), bannerRow_));
    steps->addWidget(caption(QStringLiteral("3. Turn off its automatic hiding, where your desktop offers it."), bannerRow_));
    text->addLayout(steps);
    QPushButton* open = SheetParts::linkButton(QStringLiteral("Open Notification Settings"), bannerRow_);
    open->setObjectName(QStringLiteral("settings-open-notification-settings-button"));
    connect(open, &QPushButton::clicked, this, [this] { openNotificationSettings_(); });
    // The alignment keeps the button at its natural width; without it the button could stretch
    // across the column.
    text->addWidget(open, 0, Qt::AlignLeft);
    // The stretch factor gives the text the spare width and leaves the check box at the right
    // edge.
    banner->addLayout(text, 1);
    bannerToggle_ = new QCheckBox(bannerRow_);
    bannerToggle_->setObjectName(QStringLiteral("settings-macos-banner-notifications-toggle"));
    bannerToggle_->setAccessibleName(QStringLiteral("Banner Notifications"));
    // Set before toggled is connected, so opening the page does not write the value back to the
    // settings.
    bannerToggle_->setChecked(appSettings_.isMacOSBannerNotificationsEnabled());
    connect(bannerToggle_, &QCheckBox::toggled, this,
            [this](bool on) { appSettings_.setIsMacOSBannerNotificationsEnabled(on); });
    banner->addWidget(bannerToggle_, 0, Qt::AlignRight | Qt::AlignVCenter);
    desktop->addRow(bannerRow_);
    // Follows changes made elsewhere as well as those from this check box. The page is the
    // receiver, so the connection ends when the page is destroyed.
    connect(&appSettings_, &AppSettings::isMacOSBannerNotificationsEnabledChanged, this,
            &NotificationsContent::bannerSettingChanged);

    // Builds the row, places it in the section and hands it back, so that a caller can connect to
    // it, as the Cursor section does. It is called while the constructor runs and is not stored,
    // so capturing this is enough.
    const auto add = [this](SettingsFormSection* section, const SettingsTableRow& row,
                            BoundSettingRow::Presentation presentation) {
        auto* bound = new BoundSettingRow(appSettings_, row, std::move(presentation));
        section->addRow(bound);
        return bound;
    };

    add(form->addSection(QStringLiteral("Claude")),
        notificationRow("isClaudeStopNotificationEnabled"),
        toggle("Notify when Claude stops", "Show a banner and sidebar row when Claude finishes a turn.",
               "settings-claude-stop-notification-toggle"));

    // Kept in a variable, unlike the other rows, because its saved signal is needed below.
    BoundSettingRow* cursor =
        add(form->addSection(QStringLiteral("Cursor")),
            notificationRow("isCursorNotificationHookAttentionEnabled"),
            toggle("Stop hook for attention",
                   "Install a Cursor stop hook so the app is notified when the agent finishes a turn (plan ready, task "
                   "complete, etc.).",
                   "settings-cursor-notification-hook-toggle"));
    // After the write, so the watchers read the new file.
    connect(cursor, &BoundSettingRow::saved, this,
            [] { emit AppEvents::shared().zenquilCursorNotificationSettingChanged(); });

    add(form->addSection(QStringLiteral("OpenCode")),
        notificationRow("isOpencodeStopNotificationEnabled"),
        toggle("Notify when OpenCode stops", "Show a banner and sidebar row when OpenCode finishes a turn.",
               "settings-opencode-stop-notification-toggle"));

    SettingsFormSection* sidebar = form->addSection(QStringLiteral("Sidebar"));
    BoundSettingRow::Presentation side = toggle("Sidebar Position", "Which side the notification sidebar appears on.",
                                                "settings-sidebar-side");
    // Each option gives the value first, then the name shown, then an explanation, which is left
    // empty since the row's description covers both sides. "left" is the value and "Left" its
    // name.
    side.options = {{QStringLiteral("left"), QStringLiteral("Left"), QString()},
                    {QStringLiteral("right"), QStringLiteral("Right"), QString()}};
    side.segmentObjectNamePrefix = QStringLiteral("settings-sidebar-side-");
    side.controlWidth = kSidebarPickerWidth;
    add(sidebar,
        notificationRow("notificationSidebarSide"),
        side);
    // Shares the section with the position row, so both sidebar settings appear under one heading.
    add(sidebar, notificationRow("alwaysShowNotificationsSidebar"),
        toggle("Always Show Notifications Bar",
               "Keep the notifications sidebar visible even when there are no notifications.",
               "settings-always-show-notifications-bar-toggle"));

    add(form->addSection(QStringLiteral("Priority")),
        notificationRow("isPriorityNotificationsEnabled"),
        toggle("Priority Notifications",
               "Allow panes to be marked as priority. Priority notifications appear at the top of the sidebar.",
               "settings-priority-notifications-toggle"));

    SettingsFormSection* github = form->addSection(QStringLiteral("GitHub PR"));
    add(github, notificationRow("isPRMergedNotificationsEnabled"),
        toggle("PR Merged Notifications", "Show a sidebar notification and desktop banner when a tracked PR is merged.",
               "settings-pr-merged-notifications-toggle"));
    // Merged and closed pull requests have separate settings, so either kind can be silenced
    // alone.
    add(github, notificationRow("isPRClosedNotificationsEnabled"),
        toggle("PR Closed Notifications",
               "Show a sidebar notification and desktop banner when a tracked PR is closed without merging.",
               "settings-pr-closed-notifications-toggle"));
}

// Reads the current value from the settings rather than taking it from the signal. After a click
// the box already shows that value and nothing changes; after a change from elsewhere the box is
// corrected. The blocker stops toggled from sending the same value to the settings a second time.
void NotificationsContent::bannerSettingChanged()
{
    {
        const QSignalBlocker blocker(bannerToggle_);
        bannerToggle_->setChecked(appSettings_.isMacOSBannerNotificationsEnabled());
    }
}

} // namespace zenquil
