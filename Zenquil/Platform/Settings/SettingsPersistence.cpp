#include "Platform/Settings/SettingsPersistence.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Models/StatusLinePersistence.h"
#include "Platform/Settings/ActivityIndicatorConfig.h"
#include "Platform/Settings/AppSettingsStatusLinePersistence.h"
#include "Platform/Settings/DebugSettings.h"
#include "Platform/Settings/DefaultBranchConfig.h"
#include "Platform/Settings/FocusModeConfig.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Settings/OnboardingSettings.h"
#include "Platform/Settings/PRPollingSettings.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Settings/ProfilesContainer.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Settings/RestartConfig.h"
#include "Platform/Settings/SettingsTable.h"
#include "Platform/Settings/ShellSettings.h"
#include "Platform/Settings/TerminalSettings.h"
#include "Platform/Settings/UpdateCheckSettings.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFile.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace zenquil {

namespace {

const AppLog::Logger& log()
{
    return AppLog::logger(AppLog::Category::App);
}

QString fileText(const char* fileName)
{
    return QString::fromUtf8(fileName);
}

// The failures this run logged, keyed by full path (or file name), so a page that saves on
// every change does not flood the log.
class FailureLog {
public:
    static FailureLog& shared()
    {
        static FailureLog instance;
        return instance;
    }

    // Logs the first failure of a file, then at most one line a minute with the count of the
    // failures left out in between.
    void logFailure(const QString& key, const QString& publicText, const QString& detail)
    {
        using Clock = std::chrono::steady_clock;
        constexpr auto window = std::chrono::seconds(60);
        const Clock::time_point now = Clock::now();
        int suppressed = 0;
        {
            std::lock_guard lock(mutex_);
            FailureWindow& w = failures_[key];
            if (w.logged && now - *w.logged < window) {
                ++w.suppressed;
                return;
            }
            suppressed = w.suppressed;
            w.logged = now;
            w.suppressed = 0;
        }
        QString text = publicText;
        if (suppressed > 0)
            text += QStringLiteral(" (%1 similar failures not logged)").arg(suppressed);
        log().write(AppLog::Level::Error, text, detail);
    }

    void reset()
    {
        std::lock_guard lock(mutex_);
        failures_.clear();
    }

private:
    struct FailureWindow {
        std::optional<std::chrono::steady_clock::time_point> logged;
        int suppressed = 0;
    };

    std::mutex mutex_;
    QHash<QString, FailureWindow> failures_;
};

void logEncodeFailure(const char* fileName)
{
    const QString name = fileText(fileName);
    FailureLog::shared().logFailure(name, QStringLiteral("Could not encode settings file %1.").arg(name), {});
}

// Writes one encoded document whole and atomically. False, and logged, on any failure.
bool writeBytes(const char* fileName, const QByteArray& bytes)
{
    const QString name = fileText(fileName);
    const QString path = SettingsPersistence::filePath(name);
    if (path.isEmpty()) {
        FailureLog::shared().logFailure(name, QStringLiteral("Could not write settings file %1.").arg(name),
                                             QStringLiteral("No writable data folder"));
        return false;
    }
    // A file this run could not read is moved aside first, never overwritten.
    if (!RejectedFileCopy::moveAsideBeforeWrite(path, name))
        return false;
    QString error;
    if (!PrivateFile::write(path, bytes, &error)) {
        FailureLog::shared().logFailure(path, QStringLiteral("Could not write settings file %1.").arg(name),
                                             error);
        return false;
    }
    return true;
}

template <class Encode>
bool writeDocument(const char* fileName, Encode&& encode)
{
    JsonWriter writer;
    encode(writer);
    const QByteArray bytes = writer.ok() ? writer.take() : QByteArray();
    if (bytes.isEmpty()) {
        logEncodeFailure(fileName);
        return false;
    }
    return writeBytes(fileName, bytes);
}

template <class Record>
bool writeRecord(const char* fileName, const Record& record)
{
    return writeDocument(fileName, [&record](JsonWriter& w) { record.writeJson(w); });
}

// One stored document, parsed; `rejectWhenInvalid` decides whether a bad one is kept aside.
struct StoredDocument {
    QString path;
    QJsonValue value;
};

std::optional<StoredDocument> readDocument(const char* fileName, bool rejectWhenInvalid)
{
    const QString name = fileText(fileName);
    const std::optional<QByteArray> bytes = SettingsPersistence::readFile(name);
    if (!bytes)
        return std::nullopt;
    const QString path = SettingsPersistence::filePath(name);
    QString error;
    std::optional<QJsonValue> value = JsonReader::parse(*bytes, &error);
    if (!value) {
        if (rejectWhenInvalid)
            RejectedFileCopy::markRejected(path, name, error);
        return std::nullopt;
    }
    return StoredDocument{path, *value};
}

// Reads and decodes one whole document. A document that does not decode is rejected when the
// launch reads it; the services that read a file again only look.
template <class T, class Decode>
std::optional<T> readRecord(const char* fileName, bool rejectWhenInvalid, Decode&& decode)
{
    const std::optional<StoredDocument> document = readDocument(fileName, rejectWhenInvalid);
    if (!document)
        return std::nullopt;
    JsonDecoder decoder(document->value);
    std::optional<T> record = decode(decoder);
    if (decoder.failed() || !record) {
        if (rejectWhenInvalid) {
            const QString reason = decoder.error() ? decoder.error()->message() : QString();
            RejectedFileCopy::markRejected(document->path, fileText(fileName), reason);
        }
        return std::nullopt;
    }
    return record;
}

template <class T>
std::optional<T> loadRecord(const char* fileName)
{
    return readRecord<T>(fileName, true, [](JsonDecoder& d) { return T::fromJson(d); });
}

std::optional<bool> decodeBareBool(JsonDecoder& d)
{
    const bool value = d.toBool();
    if (d.failed())
        return std::nullopt;
    return value;
}

bool isUnknownCatalogEntry(const DecodeError& error)
{
    return error.kind == DecodeError::Kind::DataCorrupted
        && (error.detail.startsWith(QLatin1String("Unknown CLI option: "))
            || error.detail.startsWith(QLatin1String("Unknown env var: ")));
}

// The catalogs are announced to observers on every load, even when unchanged.
void assignCLIOptions(AppSettings& settings, Harness harness, const QList<CLIOptionConfig>& merged)
{
    const bool unchanged = settings.cliOptions(harness) == merged;
    settings.setCliOptions(harness, merged);
    if (unchanged && HarnessFacts::of(harness).hasOptions())
        emit settings.cliOptionsChanged(harness);
}

void assignEnvVarOptions(AppSettings& settings, Harness harness, const QList<EnvVarConfig>& merged)
{
    const bool unchanged = settings.envVarOptions(harness) == merged;
    settings.setEnvVarOptions(harness, merged);
    if (unchanged && HarnessFacts::of(harness).hasEnvVars())
        emit settings.envVarOptionsChanged(harness);
}

void loadCLIOptionsFile(AppSettings& settings, const char* fileName, Harness harness)
{
    assignCLIOptions(settings, harness,
                     SettingsPersistence::mergeCLIOptions(
                         SettingsPersistence::loadCLIOptions(fileText(fileName), harness),
                         CLIOptionConfig::catalog(harness)));
}

void loadEnvVarsFile(AppSettings& settings, const char* fileName, Harness harness)
{
    assignEnvVarOptions(settings, harness,
                        SettingsPersistence::mergeEnvVarOptions(
                            SettingsPersistence::loadFailableArray<EnvVarConfig>(fileText(fileName)),
                            EnvVarConfig::catalog(harness)));
}

// ---- Loaders of the file table ----

void loadDefaultBranchFile(AppSettings& settings)
{
    const std::optional<StoredDocument> document = readDocument(SettingsPersistence::defaultBranchFile, true);
    if (!document)
        return;
    JsonDecoder decoder(document->value);
    if (const std::optional<DefaultBranchConfig> config = DefaultBranchConfig::fromJson(decoder);
        config && decoder.ok()) {
        settings.setIsDefaultBranchEnabled(config->isEnabled);
        settings.setDefaultBranch(config->branchName);
        return;
    }
    // Older versions stored the bare branch name.
    if (document->value.isString()) {
        const QString name = document->value.toString();
        if (!name.isEmpty()) {
            settings.setDefaultBranch(name);
            settings.setIsDefaultBranchEnabled(true);
        }
        return;
    }
    RejectedFileCopy::markRejected(document->path, fileText(SettingsPersistence::defaultBranchFile),
                                           decoder.error() ? decoder.error()->message() : QString());
}


void loadStatusLine(AppSettings& settings)
{
    const std::optional<StatusLineConfig> config = readRecord<StatusLineConfig>(
        SettingsPersistence::statusLineFile, true, [](JsonDecoder& d) { return StatusLineConfig::fromJson(d); });
    if (!config)
        return;
    settings.setStatusLineConfig(*config);
    AppSettingsStatusLinePersistence persistence(settings);
    StatusLinePersistence::writeBackIfMigrated(*config, persistence);
}

void loadActiveTools(AppSettings& settings)
{
    const std::optional<QSet<QString>> tools =
        readRecord<QSet<QString>>(SettingsPersistence::activeToolsFile, true,
                                  [](JsonDecoder& d) -> std::optional<QSet<QString>> {
                                      QSet<QString> set;
                                      for (JsonDecoder& element : d.elements()) {
                                          const QString raw = element.toString();
                                          if (d.failed())
                                              return std::nullopt;
                                          // Unknown names and the shell are dropped, not errors.
                                          const std::optional<Harness> harness = harnessFromRawValue(raw);
                                          if (harness && *harness != Harness::Shell)
                                              set.insert(raw);
                                      }
                                      if (d.failed())
                                          return std::nullopt;
                                      return set;
                                  });
    if (tools)
        settings.setActiveTools(*tools);
}

void loadNotifications(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::notificationFile, settings);
}

void loadRestart(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::restartFile, settings);
}

void loadWorktreeCleanup(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::worktreeCleanupFile, settings);
}

void loadExistingWorktreeManagement(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::existingWorktreeManagementFile, settings);
}

void loadWorktreeBaseRef(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::worktreeBaseRefFile, settings);
}

void loadPRTracking(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::prTrackingFile, settings);
}

void loadPRPolling(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::prPollingFile, settings);
}

void loadTerminal(AppSettings& settings)
{
    if (const auto t = loadRecord<TerminalSettings>(SettingsPersistence::terminalFile))
        settings.setDefaultScrollback(t->scrollback);
}

void loadExitBehavior(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::exitBehaviorFile, settings);
}


void loadProfiles(AppSettings& settings)
{
    const auto container = loadRecord<ProfilesContainer>(SettingsPersistence::profilesFile);
    if (!container)
        return;
    settings.setProfiles(container->profiles);
    AppSettingsStatusLinePersistence persistence(settings);
    StatusLinePersistence::writeBackIfMigrated(container->profiles, persistence);
}

void loadSessionName(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::sessionNameFile, settings);
}

void loadDebug(AppSettings& settings)
{
    const auto debug = loadRecord<DebugSettings>(SettingsPersistence::debugFile);
    if (!debug)
        return;
    if (debug->schemaVersion != DebugSettings::currentSchemaVersion) {
        // Another version's record is not ours to read; keep it when the switch is next saved.
        const QString name = fileText(SettingsPersistence::debugFile);
        RejectedFileCopy::markRejected(SettingsPersistence::filePath(name), name,
                                               QStringLiteral("Unsupported schema version %1")
                                                   .arg(debug->schemaVersion));
        return;
    }
    settings.setDebugModeEnabled(debug->enabled);
}

void loadShell(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::shellFile, settings);
}

void loadOnboarding(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::onboardingFile, settings);
}

void loadActivityIndicator(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::activityIndicatorFile, settings);
}

void loadFocusMode(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::focusModeFile, settings);
}

void loadUpdateCheck(AppSettings& settings)
{
    SettingsTable::load(SettingsPersistence::updateCheckFile, settings);
}

void loadAgentControl(AppSettings& settings)
{
    const char* fileName = SettingsPersistence::agentControlFile;
    SettingsTable::load(fileName, settings);
    // A file that is there but cannot be used, or holds a value neither setting can take, must
    // not leave an agent's reach at the widest default: it gets the narrowest scope and is
    // asked for, pane by pane.
    if (RejectedFileCopy::isPending(SettingsPersistence::filePath(fileText(fileName)))) {
        settings.setAgentControlScope(AgentControlScope::Pane);
        settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOn);
    }
}

// ---- Writers of the file table ----

bool writeDefaultBranch(AppSettings& s)
{
    return writeRecord(SettingsPersistence::defaultBranchFile,
                       DefaultBranchConfig{s.isDefaultBranchEnabled(), s.defaultBranch()});
}

bool writeCLIOptions(const char* fileName, const QList<CLIOptionConfig>& options)
{
    return writeDocument(fileName, [&options](JsonWriter& w) { CLIOptionConfig::writeJsonArray(w, options); });
}

bool writeEnvVars(const char* fileName, const QList<EnvVarConfig>& variables)
{
    return writeDocument(fileName, [&variables](JsonWriter& w) { EnvVarConfig::writeJsonArray(w, variables); });
}

bool writeNotifications(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::notificationFile, s);
}

template <class Value>
bool writeBare(const char* fileName, const Value& value)
{
    return writeDocument(fileName, [&value](JsonWriter& w) { w.value(value); });
}

bool writeRestart(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::restartFile, s);
}

bool writeWorktreeCleanup(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::worktreeCleanupFile, s);
}

bool writeExistingWorktreeManagement(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::existingWorktreeManagementFile, s);
}

bool writeWorktreeBaseRef(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::worktreeBaseRefFile, s);
}

bool writePRTracking(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::prTrackingFile, s);
}

bool writePRPolling(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::prPollingFile, s);
}

bool writeTerminal(AppSettings& s)
{
    return writeRecord(SettingsPersistence::terminalFile, TerminalSettings{s.defaultScrollback()});
}

bool writeExitBehavior(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::exitBehaviorFile, s);
}

bool writeSessionName(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::sessionNameFile, s);
}

bool writeShell(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::shellFile, s);
}

bool writeOnboarding(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::onboardingFile, s);
}

bool writeActivityIndicator(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::activityIndicatorFile, s);
}

bool writeFocusMode(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::focusModeFile, s);
}

bool writeUpdateCheck(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::updateCheckFile, s);
}

bool writeAgentControl(AppSettings& s)
{
    return SettingsTable::save(SettingsPersistence::agentControlFile, s);
}

// One tool's catalog file with its loader and writer bound to the tool.
SettingsPersistence::SettingsFile toolFile(const char* fileName, Harness harness,
                                           void (*load)(AppSettings&, const char*, Harness),
                                           bool (*save)(AppSettings&, Harness))
{
    return {fileName, [fileName, harness, load](AppSettings& s) { load(s, fileName, harness); },
            [harness, save](AppSettings& s) { return save(s, harness); }};
}

} // namespace

// ---- The file table ----

const std::vector<SettingsPersistence::SettingsFile>& SettingsPersistence::settingsFiles()
{
    using S = SettingsPersistence;
    static const std::vector<SettingsFile> table = [] {
        std::vector<SettingsFile> files{
            {defaultBranchFile, loadDefaultBranchFile, writeDefaultBranch},
        };
        // Each tool's option file, in the order of the tools.
        for (const HarnessFacts& tool : HarnessFacts::all()) {
            if (tool.hasOptions())
                files.push_back(toolFile(tool.optionsFile, tool.harness, loadCLIOptionsFile, S::saveCLIOptions));
        }
        files.insert(files.end(), {
            {statusLineFile, loadStatusLine, [](AppSettings& s) { return S::saveStatusLine(s); }},
            {activeToolsFile, loadActiveTools, [](AppSettings& s) { return S::saveActiveTools(s); }},
            {notificationFile, loadNotifications, writeNotifications},
            {restartFile, loadRestart, writeRestart},
            {worktreeCleanupFile, loadWorktreeCleanup, writeWorktreeCleanup},
            {existingWorktreeManagementFile, loadExistingWorktreeManagement, writeExistingWorktreeManagement},
            {worktreeBaseRefFile, loadWorktreeBaseRef, writeWorktreeBaseRef},
            {prTrackingFile, loadPRTracking, writePRTracking},
            {prPollingFile, loadPRPolling, writePRPolling},
            {terminalFile, loadTerminal, writeTerminal},
            {exitBehaviorFile, loadExitBehavior, writeExitBehavior},
        });
        // Each tool's variable file, in the order of the tools.
        for (const HarnessFacts& tool : HarnessFacts::all()) {
            if (tool.hasEnvVars())
                files.push_back(toolFile(tool.envVarsFile, tool.harness, loadEnvVarsFile, S::saveEnvVarOptions));
        }
        files.insert(files.end(), {
            {profilesFile, loadProfiles, [](AppSettings& s) { return S::saveProfiles(s); }},
            {sessionNameFile, loadSessionName, writeSessionName},
            {debugFile, loadDebug, [](AppSettings& s) { return S::saveDebugSettings(s.debugModeEnabled()); }},
            {shellFile, loadShell, writeShell},
            {onboardingFile, loadOnboarding, writeOnboarding},
            {activityIndicatorFile, loadActivityIndicator, writeActivityIndicator},
            {focusModeFile, loadFocusMode, writeFocusMode},
            {updateCheckFile, loadUpdateCheck, writeUpdateCheck},
            {agentControlFile, loadAgentControl, writeAgentControl},
        });
        return files;
    }();
    return table;
}

// ---- The folder ----

QString SettingsPersistence::appSupportDir()
{
    QString error;
    const QString created = PersistenceHelpers::ensureAppSupportDirectory(&error);
    if (!created.isEmpty())
        return created;
    const QString path = PersistenceHelpers::appSupportDirectory();
    FailureLog::shared().logFailure(QStringLiteral("folder:") + path,
                                         QStringLiteral("Could not create the application's folder."), error);
    return path;
}

QString SettingsPersistence::filePath(const QString& fileName)
{
    const QString dir = appSupportDir();
    if (dir.isEmpty())
        return {};
    return dir + QLatin1Char('/') + fileName;
}

std::optional<QByteArray> SettingsPersistence::readFile(const QString& fileName)
{
    const QString path = filePath(fileName);
    if (path.isEmpty())
        return std::nullopt;
    PrivateFile::ReadResult read = PrivateFile::readBounded(path, maxFileBytes);
    switch (read.status) {
    case PrivateFile::ReadResult::Status::Read: return std::move(read.bytes);
    case PrivateFile::ReadResult::Status::Missing: return std::nullopt;
    case PrivateFile::ReadResult::Status::Failed: break;
    }
    // Something is there that this run cannot use: it must survive the next save.
    RejectedFileCopy::markRejected(path, fileName, read.error);
    return std::nullopt;
}

bool SettingsPersistence::writeFile(const char* fileName, const QByteArray& bytes)
{
    return writeBytes(fileName, bytes);
}

void SettingsPersistence::logFileFailure(const QString& key, const QString& publicText, const QString& detail)
{
    FailureLog::shared().logFailure(key, publicText, detail);
}

// ---- Loading ----

void SettingsPersistence::loadAll(AppSettings& settings)
{
    for (const SettingsFile& file : settingsFiles())
        file.load(settings);
}

void SettingsPersistence::loadDefaultBranch(AppSettings& settings)
{
    loadDefaultBranchFile(settings);
}

void SettingsPersistence::loadRemaining(AppSettings& settings)
{
    for (const SettingsFile& file : settingsFiles()) {
        if (qstrcmp(file.fileName, defaultBranchFile) != 0)
            file.load(settings);
    }
}

// ---- Writers that report success ----

bool SettingsPersistence::saveCLIOptions(AppSettings& settings, Harness harness)
{
    const char* fileName = HarnessFacts::of(harness).optionsFile;
    return fileName && writeCLIOptions(fileName, settings.cliOptions(harness));
}

bool SettingsPersistence::saveEnvVarOptions(AppSettings& settings, Harness harness)
{
    const char* fileName = HarnessFacts::of(harness).envVarsFile;
    return fileName && writeEnvVars(fileName, settings.envVarOptions(harness));
}

bool SettingsPersistence::saveStatusLine(AppSettings& settings)
{
    const StatusLineConfig written = settings.statusLineConfig();
    if (!writeRecord(statusLineFile, written))
        return false;
    if (written.needsPersistenceMigration) {
        StatusLineConfig handled = settings.statusLineConfig();
        handled.markPersistenceMigrationHandled();
        // The layout's equality ignores the flags, so the setter stores the cleared copy
        // without a signal; observers still hear of the change.
        const bool setterAnnounces = !(handled == settings.statusLineConfig());
        settings.setStatusLineConfig(handled);
        if (!setterAnnounces)
            emit settings.statusLineConfigChanged();
    }
    return true;
}

bool SettingsPersistence::saveProfiles(AppSettings& settings)
{
    return saveProfiles(settings, TracingService::shared());
}

bool SettingsPersistence::saveProfiles(AppSettings& settings, TracingService& tracing)
{
    const ProfilesContainer container{settings.profiles()};
    qsizetype enabledOptions = 0;
    qsizetype enabledVariables = 0;
    bool anyLayout = false;
    for (const Profile& profile : container.profiles) {
        enabledOptions += std::count_if(profile.cliOptions.begin(), profile.cliOptions.end(),
                                        [](const ProfileCLIOption& o) { return o.isEnabled; });
        enabledVariables += std::count_if(profile.envVars.begin(), profile.envVars.end(),
                                          [](const ProfileEnvVar& v) { return v.isEnabled; });
        anyLayout = anyLayout || profile.statusLineConfig.has_value();
    }
    SpanAttributes attributes{
        {QStringLiteral("profile.count"), QString::number(container.profiles.size())},
        {QStringLiteral("profile.enabled_cli_option.count"), QString::number(enabledOptions)},
        {QStringLiteral("profile.enabled_env_var.count"), QString::number(enabledVariables)},
    };
    const auto finish = [&](const char* result, bool ok) {
        attributes.insert(QStringLiteral("result"), QString::fromUtf8(result));
        tracing.record(QStringLiteral("profile.save"), attributes);
        return ok;
    };

    JsonWriter writer;
    container.writeJson(writer);
    const QByteArray bytes = writer.ok() ? writer.take() : QByteArray();
    if (bytes.isEmpty()) {
        logEncodeFailure(profilesFile);
        return finish("encode_failed", false);
    }
    if (!writeBytes(profilesFile, bytes))
        return finish("write_failed", false);
    if (anyLayout) {
        settings.modifyProfiles([](QList<Profile>& profiles) {
            for (Profile& profile : profiles) {
                if (profile.statusLineConfig)
                    profile.statusLineConfig->markPersistenceMigrationHandled();
            }
        });
    }
    return finish("success", true);
}

bool SettingsPersistence::saveActiveTools(AppSettings& settings)
{
    QStringList tools(settings.activeTools().begin(), settings.activeTools().end());
    std::sort(tools.begin(), tools.end());
    return writeBare(activeToolsFile, tools);
}

bool SettingsPersistence::saveDebugSettings(bool enabled)
{
    return writeRecord(debugFile, DebugSettings{DebugSettings::currentSchemaVersion, enabled});
}

// ---- Writers without a result ----

void SettingsPersistence::saveDefaultBranch(AppSettings& settings)
{
    writeDefaultBranch(settings);
}

void SettingsPersistence::saveNotificationSettings(AppSettings& settings)
{
    writeNotifications(settings);
}

void SettingsPersistence::savePRPollingSettings(AppSettings& settings)
{
    writePRPolling(settings);
}

void SettingsPersistence::savePRTrackingEnabled(AppSettings& settings)
{
    writePRTracking(settings);
}

void SettingsPersistence::saveRestartSettings(AppSettings& settings)
{
    writeRestart(settings);
}

void SettingsPersistence::saveWorktreeCleanupBehavior(AppSettings& settings)
{
    writeWorktreeCleanup(settings);
}

void SettingsPersistence::saveExistingWorktreeManagement(AppSettings& settings)
{
    writeExistingWorktreeManagement(settings);
}

void SettingsPersistence::saveWorktreeBaseRef(AppSettings& settings)
{
    writeWorktreeBaseRef(settings);
}

void SettingsPersistence::saveExitBehavior(AppSettings& settings)
{
    writeExitBehavior(settings);
}

void SettingsPersistence::saveTerminalSettings(AppSettings& settings)
{
    writeTerminal(settings);
}

void SettingsPersistence::saveSessionNameSettings(AppSettings& settings)
{
    writeSessionName(settings);
}

void SettingsPersistence::saveShellSettings(AppSettings& settings)
{
    writeShell(settings);
}

void SettingsPersistence::saveOnboardingSettings(AppSettings& settings)
{
    writeOnboarding(settings);
}

void SettingsPersistence::saveActivityIndicatorSettings(AppSettings& settings)
{
    writeActivityIndicator(settings);
}

void SettingsPersistence::saveFocusModeSettings(AppSettings& settings)
{
    writeFocusMode(settings);
}

void SettingsPersistence::saveUpdateCheckSettings(AppSettings& settings)
{
    writeUpdateCheck(settings);
}

void SettingsPersistence::saveAgentControlSettings(AppSettings& settings)
{
    writeAgentControl(settings);
}

// ---- Catalog loaders ----

void SettingsPersistence::forEachStoredElement(
    const QString& fileName, const std::function<std::optional<DecodeError>(const JsonDecoder&)>& decode)
{
    const QByteArray name = fileName.toUtf8();
    const std::optional<StoredDocument> document = readDocument(name.constData(), true);
    if (!document)
        return;
    if (!document->value.isArray()) {
        RejectedFileCopy::markRejected(document->path, fileName,
                                               QStringLiteral("The document is not an array."));
        return;
    }
    JsonDecoder root(document->value);
    std::optional<DecodeError> kept;
    for (const JsonDecoder& element : root.elements()) {
        const std::optional<DecodeError> error = decode(element);
        // An option or variable this version no longer has is expected after an update.
        if (error && !isUnknownCatalogEntry(*error) && !kept)
            kept = error;
    }
    if (kept)
        RejectedFileCopy::markRejected(document->path, fileName, kept->message());
}

QList<CLIOptionConfig> SettingsPersistence::loadCLIOptions(const QString& fileName, Harness harness)
{
    QList<CLIOptionConfig> out;
    forEachStoredElement(fileName, [&out, harness](const JsonDecoder& element) {
        FailableDecodable<CLIOptionConfig> decoded = FailableDecodable<CLIOptionConfig>::decode(
            element, [harness](JsonDecoder& d) { return CLIOptionConfig::fromJson(d, harness); });
        if (decoded.value)
            out.append(std::move(*decoded.value));
        return decoded.error;
    });
    return out;
}

// ---- Catalog merges ----

namespace {

template <class Entry, class CopyChoices>
QList<Entry> mergeCatalog(const QList<Entry>& stored, const QList<Entry>& builtIn, CopyChoices copyChoices)
{
    QList<Entry> result = builtIn;
    QList<Entry> additions;
    for (const Entry& entry : stored) {
        if (entry.isUserAdded) {
            additions.append(entry);
            continue;
        }
        const auto match =
            std::find_if(result.begin(), result.end(), [&entry](const Entry& e) { return e.id == entry.id; });
        if (match != result.end())
            copyChoices(*match, entry);
    }
    result.append(additions);
    return result;
}

} // namespace

QList<CLIOptionConfig> SettingsPersistence::mergeCLIOptions(const QList<CLIOptionConfig>& stored,
                                                            const QList<CLIOptionConfig>& builtIn)
{
    return mergeCatalog(stored, builtIn, [](CLIOptionConfig& target, const CLIOptionConfig& from) {
        target.isAvailable = from.isAvailable;
        target.isDefaultEnabled = from.isDefaultEnabled;
        target.presetValues = from.presetValues;
        target.allowsMultipleValues = from.allowsMultipleValues;
    });
}

QList<EnvVarConfig> SettingsPersistence::mergeEnvVarOptions(const QList<EnvVarConfig>& stored,
                                                           const QList<EnvVarConfig>& builtIn)
{
    return mergeCatalog(stored, builtIn, [](EnvVarConfig& target, const EnvVarConfig& from) {
        target.isAvailable = from.isAvailable;
        target.isDefaultEnabled = from.isDefaultEnabled;
        target.defaultValue = from.defaultValue;
    });
}

// ---- Files that services read again ----

std::optional<NotificationConfig> SettingsPersistence::readNotificationConfig()
{
    return readRecord<NotificationConfig>(notificationFile, false,
                                          [](JsonDecoder& d) { return NotificationConfig::fromJson(d); });
}

std::optional<bool> SettingsPersistence::readPRTrackingEnabled()
{
    return readRecord<bool>(prTrackingFile, false, decodeBareBool);
}

std::optional<PRPollingSettings> SettingsPersistence::readPRPollingSettings()
{
    return readRecord<PRPollingSettings>(prPollingFile, false,
                                         [](JsonDecoder& d) { return PRPollingSettings::fromJson(d); });
}

std::optional<UpdateCheckSettings> SettingsPersistence::readUpdateCheckSettings()
{
    return readRecord<UpdateCheckSettings>(updateCheckFile, false,
                                           [](JsonDecoder& d) { return UpdateCheckSettings::fromJson(d); });
}

void SettingsPersistence::resetRejectedFilesForTesting()
{
    RejectedFileCopy::resetForTesting();
    FailureLog::shared().reset();
}

} // namespace zenquil
