#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Platform/Settings/FailableDecodable.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zenquil {

class AppSettings;
class TracingService;
struct DefaultBranchConfig;
struct NotificationConfig;
struct RestartConfig;
// Records of the files, each in its own header named after it.
struct ProfilesContainer;
struct DebugSettings;
struct TerminalSettings;
struct PRPollingSettings;
struct ShellSettings;
struct OnboardingSettings;
struct ActivityIndicatorConfig;
struct FocusModeConfig;
struct UpdateCheckSettings;

// The per-topic settings files: one JSON document per topic, directly in the application's
// folder. Every file is written whole and atomically with mode 0600. A file that is missing,
// cannot be read or does not decode leaves its settings as they are; one that was present but
// could not be read (a permission or I/O error, larger than maxFileBytes), was rejected, or
// lost entries other than catalog options this version no longer knows is moved aside to
// "<name>.rejected" before this run first writes it (RejectedFileCopy), so the user's data
// survives. GUI thread only.
class SettingsPersistence {
public:
    SettingsPersistence() = delete;

    // ---- File names ----
    static constexpr const char* sessionsFile = "sessions.json";
    static constexpr const char* claudeOptionsFile = "settings.json";
    static constexpr const char* codexOptionsFile = "codex-settings.json";
    static constexpr const char* cursorOptionsFile = "cursor-settings.json";
    static constexpr const char* opencodeOptionsFile = "opencode-settings.json";
    static constexpr const char* envVarsFile = "env-var-settings.json";
    static constexpr const char* opencodeEnvVarsFile = "opencode-env-var-settings.json";
    static constexpr const char* statusLineFile = "statusline-settings.json";
    static constexpr const char* profilesFile = "profiles.json";
    static constexpr const char* activeToolsFile = "active-tools-settings.json";
    static constexpr const char* defaultBranchFile = "default-branch.json";
    static constexpr const char* notificationFile = "notification-settings.json";
    static constexpr const char* prTrackingFile = "pr-tracking-settings.json";
    static constexpr const char* prPollingFile = "pr-polling-settings.json";
    static constexpr const char* debugFile = "debug-settings.json";
    static constexpr const char* restartFile = "restart-settings.json";
    static constexpr const char* worktreeCleanupFile = "worktree-cleanup.json";
    static constexpr const char* existingWorktreeManagementFile = "existing-worktree-management.json";
    static constexpr const char* worktreeBaseRefFile = "worktree-base-ref.json";
    static constexpr const char* exitBehaviorFile = "exit-behavior.json";
    static constexpr const char* terminalFile = "terminal-settings.json";
    static constexpr const char* sessionNameFile = "session-name-settings.json";
    static constexpr const char* shellFile = "shell-settings.json";
    static constexpr const char* onboardingFile = "onboarding-settings.json";
    static constexpr const char* activityIndicatorFile = "activity-indicator-settings.json";
    static constexpr const char* focusModeFile = "focus-mode-settings.json";
    static constexpr const char* updateCheckFile = "update-check-settings.json";
    static constexpr const char* agentControlFile = "agent-control-settings.json";

    // A settings file is a few kilobytes: anything larger than this is treated as unreadable
    // and never parsed, so no file can stall the launch or balloon memory.
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    // One settings file with what reads it into, and writes it from, the settings.
    struct SettingsFile {
        const char* fileName;
        // Reads the file and applies what decoded; a missing or rejected file changes nothing
        // (the catalogs: yields the built-in catalog).
        std::function<void(AppSettings& settings)> load;
        // Writes the topic from the settings; false when encoding or writing failed.
        std::function<bool(AppSettings& settings)> save;
    };
    // Every settings file but the session file, in the order the launch loads them.
    static const std::vector<SettingsFile>& settingsFiles();

    // ---- The folder ----
    // The application's folder, created (0700, with its parents) on every call; a failure to
    // create it is logged and the path returned all the same. Empty when there is no writable
    // data folder at all.
    static QString appSupportDir();
    // appSupportDir() with the file name appended; empty when there is no folder.
    static QString filePath(const QString& fileName);

    // ---- Loading at launch ----
    // Every file of settingsFiles(), in order.
    static void loadAll(AppSettings& settings);
    // The default branch alone (the first step of the launch, also taken by runs that skip
    // the rest).
    static void loadDefaultBranch(AppSettings& settings);
    // Every file after the default branch, in order.
    static void loadRemaining(AppSettings& settings);

    // ---- Writers that report success ----
    // The tool's option file (HarnessFacts::optionsFile); false for the shell.
    static bool saveCLIOptions(AppSettings& settings, Harness harness);
    // The tool's variable file (HarnessFacts::envVarsFile); false for tools without one.
    static bool saveEnvVarOptions(AppSettings& settings, Harness harness);
    // After a successful write of a migrated layout, clears its migration flag on the stored
    // setting (and announces the change).
    static bool saveStatusLine(AppSettings& settings);
    // Records "profile.save" once per call. After a successful write, clears the migration
    // flags of every profile's own layout.
    static bool saveProfiles(AppSettings& settings);
    static bool saveProfiles(AppSettings& settings, TracingService& tracing);
    // The active tools sorted by raw value.
    static bool saveActiveTools(AppSettings& settings);
    // Schema version 1 with the given state.
    static bool saveDebugSettings(bool enabled);

    // ---- Writers without a result: failures are logged, never reported ----
    static void saveDefaultBranch(AppSettings& settings);
    static void saveNotificationSettings(AppSettings& settings);
    static void savePRPollingSettings(AppSettings& settings);
    // The files that the settings pages write themselves.
    static void savePRTrackingEnabled(AppSettings& settings);
    static void saveRestartSettings(AppSettings& settings);
    static void saveWorktreeCleanupBehavior(AppSettings& settings);
    static void saveExistingWorktreeManagement(AppSettings& settings);
    static void saveWorktreeBaseRef(AppSettings& settings);
    static void saveExitBehavior(AppSettings& settings);
    static void saveTerminalSettings(AppSettings& settings);
    static void saveSessionNameSettings(AppSettings& settings);
    static void saveShellSettings(AppSettings& settings);
    static void saveOnboardingSettings(AppSettings& settings);
    static void saveActivityIndicatorSettings(AppSettings& settings);
    static void saveFocusModeSettings(AppSettings& settings);
    static void saveUpdateCheckSettings(AppSettings& settings);
    static void saveAgentControlSettings(AppSettings& settings);

    // ---- Catalog loaders ----
    // The stored options of a catalog file, element by element: elements that do not decode
    // are left out, file order and duplicates kept. Missing, unreadable or not an array: empty.
    // `harness` is the tool whose catalog is searched first.
    static QList<CLIOptionConfig> loadCLIOptions(const QString& fileName, Harness harness);
    // The same for any record with T::fromJson(JsonDecoder&).
    template <class T>
    static QList<T> loadFailableArray(const QString& fileName)
    {
        QList<T> out;
        forEachStoredElement(fileName, [&out](const JsonDecoder& element) {
            FailableDecodable<T> decoded =
                FailableDecodable<T>::decode(element, [](JsonDecoder& d) { return T::fromJson(d); });
            if (decoded.value)
                out.append(std::move(*decoded.value));
            return decoded.error;
        });
        return out;
    }

    // ---- Catalog merges ----
    // The built-in catalog in its order with the user's choices of the stored entries copied
    // on (the last stored entry of an id wins; ids not in the catalog are dropped), followed
    // by the stored user additions in stored order.
    static QList<CLIOptionConfig> mergeCLIOptions(const QList<CLIOptionConfig>& stored,
                                                  const QList<CLIOptionConfig>& builtIn);
    static QList<EnvVarConfig> mergeEnvVarOptions(const QList<EnvVarConfig>& stored,
                                                  const QList<EnvVarConfig>& builtIn);

    // ---- Files that services read again when they need them ----
    // Nothing when the file is missing, unreadable or does not decode. The records are declared
    // in their own headers.
    static std::optional<NotificationConfig> readNotificationConfig();
    static std::optional<bool> readPRTrackingEnabled();
    static std::optional<PRPollingSettings> readPRPollingSettings();
    static std::optional<UpdateCheckSettings> readUpdateCheckSettings();

    // The whole file; nothing when it is missing or cannot be read. One that is there but
    // cannot be read, or is larger than maxFileBytes, is marked to be kept aside.
    static std::optional<QByteArray> readFile(const QString& fileName);

    // Writes one encoded settings document whole and atomically, first moving aside a file
    // this run could not read. False, and logged, on failure.
    static bool writeFile(const char* fileName, const QByteArray& bytes);

    // Logs a failure to write one of the application's files: the first at once, then at most
    // one line a minute per key with the count left out in between.
    static void logFileFailure(const QString& key, const QString& publicText, const QString& detail);

    // Forgets which files this run rejected and warned about (tests start each case afresh).
    static void resetRejectedFilesForTesting();

private:
    // Reads a stored array and hands each element to `decode`, which returns the element's
    // error when it did not decode. Marks the file rejected when it is no array or an element
    // failed for another reason than an id that no catalog knows.
    static void forEachStoredElement(const QString& fileName,
                                     const std::function<std::optional<DecodeError>(const JsonDecoder&)>& decode);
};

} // namespace zenquil
