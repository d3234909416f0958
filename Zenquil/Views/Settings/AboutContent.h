#pragma once

#include "Support/Date.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zenquil {

class AppSettings;
class SettingRow;
class SettingsFormSection;
class UpdateCheckCoordinator;

// The About page: the running version, where a build from source came from and, for builds
// with an update channel, what the last check found, with the check and install buttons and the
// update reminder. Everything about updates is read from the coordinator; only the buttons and
// the reminder switch act on it.
class AboutContent : public QWidget {
    Q_OBJECT
public:
    // Reminder descriptions and update hints, by channel.
    static constexpr const char* kSourceReminderDescription =
        "Show a reminder in the tab bar when a newer commit exists on GitHub main.";
    static constexpr const char* kReleaseReminderDescription =
        "Show a reminder in the tab bar when a newer release is available.";
    static constexpr const char* kSourceUpdateHint = "Run git pull && make run to update.";
    static constexpr const char* kReleaseUpdateHint = "Download and install the latest release.";

    // "Version " and the dictionary's short version, or "unknown" when that is missing or no text.
    static QString versionLine(const QVariantMap& infoDictionary);
    // The first 7 characters, or all of a shorter commit.
    static QString shortCommit(const QString& commit);

    AboutContent(AppSettings& appSettings, UpdateCheckCoordinator& coordinator, QVariantMap infoDictionary,
                 std::function<Date()> now = Date::now, QWidget* parent = nullptr);

private:
    void refresh();
    void reminderChanged();

    AppSettings& appSettings_;
    QPointer<UpdateCheckCoordinator> coordinator_;
    QVariantMap infoDictionary_;
    std::function<Date()> now_;
    bool updatesShown_ = false;

    SettingsFormSection* versionSection_ = nullptr;
    SettingsFormSection* buildSection_ = nullptr;
    QLabel* buildLine_ = nullptr;
    QLabel* commitDate_ = nullptr;
    SettingsFormSection* updatesSection_ = nullptr;
    QWidget* latestBlock_ = nullptr;
    QLabel* latestVersion_ = nullptr;
    QLabel* lastChecked_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerHint_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QProgressBar* checkProgress_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QLabel* checkHint_ = nullptr;
    QLabel* checkFailure_ = nullptr;
    SettingRow* reminderRow_ = nullptr;
    QCheckBox* reminderToggle_ = nullptr;
};

} // namespace zenquil
