/*
 * Tests how settings files are saved, loaded, rejected and kept aside, mostly by walking the table
 * from SettingsPersistence::settingsFiles(). changes() pairs a file name with an edit that moves
 * its settings off the defaults; a typical test applies the edit, saves, loads into a fresh
 * defaultSettings() object and compares the two with differingSettings(). The record of rejected
 * files outlives a single load, so loops that damage the same file again reset it and remove the
 * old .rejected copy first. Checks on the log take a start time or a count beforehand, because
 * earlier steps may have logged similar lines.
 */
#include "Platform/Settings/SettingsPersistence.h"

#include "Models/AppSettings.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Settings/PRPollingSettings.h"
#include "Platform/Settings/RejectedFileCopy.h"
#include "Platform/Settings/UpdateCheckSettings.h"
#include "Platform/Tracing/AppLog.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/JsonReader.h"
#include "Platform/Settings/SettingsTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <map>

namespace zenquil {
namespace {

using testing::defaultSettings;
using testing::differingSettings;
using testing::fileMode;

// Builds an option marked as the user's own, with the id doubling as the label. The two preset
// values, one containing a slash, mean that a list has to survive the round trip and not just
// single fields.
CLIOptionConfig userOption(const QString& id)
{
    CLIOptionConfig o;
    o.id = id;
    o.label = id;
    o.description = CLIOptionConfig::userAddedDescription();
    o.isAvailable = true;
    o.isDefaultEnabled = true;
    o.isUserAdded = true;
    o.customIsStringType = true;
    o.presetValues = {QStringLiteral("a/b"), QStringLiteral("c")};
    return o;
}

// The catalog with its first entry's choices changed and one option of the user's.
QList<CLIOptionConfig> changedOptions(Harness harness)
{
    QList<CLIOptionConfig> options = CLIOptionConfig::catalog(harness);
    // The flags are toggled, not assigned, so they differ from the catalog whatever the first
    // entry holds. The catalog must have at least one entry, since index 0 is used without a
    // check.
    options[0].isAvailable = !options[0].isAvailable;
    options[0].isDefaultEnabled = !options[0].isDefaultEnabled;
    options.append(userOption(QStringLiteral("--my-flag")));
    return options;
}

QList<EnvVarConfig> changedVariables(Harness harness)
{
    QList<EnvVarConfig> variables = EnvVarConfig::catalog(harness);
    variables[0].isAvailable = !variables[0].isAvailable;
    variables[0].isDefaultEnabled = true;
    // The quotes inside the value have to be escaped in the JSON and restored on loading, or the
    // round trip will not match.
    variables[0].defaultValue = QStringLiteral("value \"quoted\"");
    EnvVarConfig mine = EnvVarConfig::userDefined(QStringLiteral("MY_VARIABLE"));
    mine.isAvailable = true;
    mine.defaultValue = QStringLiteral("1");
    variables.append(mine);
    return variables;
}

// Each call draws a new id, so two calls give two distinct profiles that share a name. A test has
// to compare a loaded profile with the object that was saved, because a second sample would differ
// in its id.
Profile sampleProfile()
{
    Profile p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Reviewer");
    p.harness = Harness::Codex;
    ProfileCLIOption option;
    option.id = CLIOptionConfig::codexAll().first().id;
    option.isEnabled = true;
    p.cliOptions = {option};
    ProfileEnvVar variable;
    variable.id = QStringLiteral("SOME_VARIABLE");
    variable.isEnabled = true;
    variable.value = QStringLiteral("x");
    p.envVars = {variable};
    StatusLineConfig layout;
    layout.showPercentagesAsText = true;
    p.statusLineConfig = layout;
    return p;
}

// For each file, a change to every setting it holds, away from the defaults.
const std::map<QString, std::function<void(AppSettings&)>>& changes()
{
    // Built on the first call and shared by the tests after that. Callers look names up with at(),
    // which throws when a name is absent, so a new settings file needs an entry here;
    // EveryTopicHasOneFileInTheLaunchOrder reports a missing one by name.
    static const std::map<QString, std::function<void(AppSettings&)>> table{
        {SettingsPersistence::defaultBranchFile,
         [](AppSettings& s) {
             // The switch and the name are both changed, because an edit to one alone would not
             // show the other being dropped from the file.
             s.setIsDefaultBranchEnabled(false);
             s.setDefaultBranch(QStringLiteral("release/2.0"));
         }},
        {SettingsPersistence::claudeOptionsFile,
         [](AppSettings& s) { s.setCliOptions(Harness::Claude, changedOptions(Harness::Claude)); }},
        {SettingsPersistence::codexOptionsFile,
         [](AppSettings& s) { s.setCliOptions(Harness::Codex, changedOptions(Harness::Codex)); }},
        {SettingsPersistence::cursorOptionsFile,
         [](AppSettings& s) { s.setCliOptions(Harness::Cursor, changedOptions(Harness::Cursor)); }},
        {SettingsPersistence::opencodeOptionsFile,
         [](AppSettings& s) { s.setCliOptions(Harness::OpenCode, changedOptions(Harness::OpenCode)); }},
        {SettingsPersistence::statusLineFile,
         [](AppSettings& s) {
             // Edits a copy of the current layout and puts it back whole. The layout must have at
             // least one row, because removeLast() may not be called on an empty list.
             StatusLineConfig c = s.statusLineConfig();
             c.showPercentagesAsText = true;
             c.factLabelStyle = FactLabelStyle::LabelOnly;
             c.rows.removeLast();
             s.setStatusLineConfig(c);
         }},
        {SettingsPersistence::activeToolsFile,
         [](AppSettings& s) { s.setActiveTools({QStringLiteral("opencode"), QStringLiteral("codex")}); }},
        {SettingsPersistence::notificationFile,
         [](AppSettings& s) {
             // Nine settings share this file. Each is moved off its default so that one left out
             // by the writer or the reader shows up by name after the reload.
             s.setNotificationSidebarSide(SidebarSide::Right);
             s.setIsPriorityNotificationsEnabled(false);
             s.setIsMacOSBannerNotificationsEnabled(false);
             s.setIsCursorNotificationHookAttentionEnabled(false);
             s.setIsPRMergedNotificationsEnabled(false);
             s.setIsPRClosedNotificationsEnabled(false);
             s.setAlwaysShowNotificationsSidebar(false);
             s.setIsClaudeStopNotificationEnabled(false);
             s.setIsOpencodeStopNotificationEnabled(false);
         }},
        {SettingsPersistence::restartFile, [](AppSettings& s) { s.setContinueOnRestart(false); }},
        {SettingsPersistence::worktreeCleanupFile,
         [](AppSettings& s) { s.setWorktreeCleanupBehavior(WorktreeCleanupBehavior::Delete); }},
        {SettingsPersistence::existingWorktreeManagementFile,
         [](AppSettings& s) { s.setExistingWorktreeManagement(ExistingWorktreeManagement::Never); }},
        {SettingsPersistence::worktreeBaseRefFile, [](AppSettings& s) { s.setWorktreeBaseRef(WorktreeBaseRef::Head); }},
        {SettingsPersistence::prTrackingFile, [](AppSettings& s) { s.setGithubPRTrackingEnabled(false); }},
        {SettingsPersistence::prPollingFile,
         [](AppSettings& s) {
             // These values differ from the defaults of 30, 15 and 60 seconds and lie above the
             // floors of 15, 5 and 15 seconds that loading applies, so 45, 20 and 120 come back
             // unchanged.
             s.setPrPollingIntervalSeconds(45);
             s.setPrRequestTimeoutSeconds(20);
             s.setPrBackgroundRefreshEnabled(false);
             s.setPrBackgroundPollingIntervalSeconds(120);
         }},
        {SettingsPersistence::terminalFile, [](AppSettings& s) { s.setDefaultScrollback(ScrollbackLimit::unlimited()); }},
        {SettingsPersistence::exitBehaviorFile, [](AppSettings& s) { s.setExitBehavior(ExitBehavior::AutoShell); }},
        {SettingsPersistence::envVarsFile,
         [](AppSettings& s) { s.setEnvVarOptions(Harness::Claude, changedVariables(Harness::Claude)); }},
        {SettingsPersistence::opencodeEnvVarsFile,
         [](AppSettings& s) { s.setEnvVarOptions(Harness::OpenCode, changedVariables(Harness::OpenCode)); }},
        {SettingsPersistence::profilesFile, [](AppSettings& s) { s.setProfiles({sampleProfile(), sampleProfile()}); }},
        {SettingsPersistence::sessionNameFile, [](AppSettings& s) { s.setAutoSetSessionName(false); }},
        {SettingsPersistence::debugFile, [](AppSettings& s) { s.setDebugModeEnabled(true); }},
        {SettingsPersistence::shellFile, [](AppSettings& s) { s.setPreferredShell(QStringLiteral("/usr/bin/fish")); }},
        {SettingsPersistence::onboardingFile, [](AppSettings& s) { s.setHasCompletedOnboarding(true); }},
        {SettingsPersistence::activityIndicatorFile,
         [](AppSettings& s) { s.setPaneActivityIndicatorsEnabled(false); }},
        {SettingsPersistence::focusModeFile,
         [](AppSettings& s) {
             s.setFocusModeTabSwitchBehavior(FocusModeTabSwitchBehavior::ShowAllPanes);
             s.setHideNotificationSidebarWhileFocused(false);
         }},
        {SettingsPersistence::updateCheckFile, [](AppSettings& s) { s.setUpdateReminderEnabled(false); }},
        {SettingsPersistence::agentControlFile,
         [](AppSettings& s) {
             // Pane is also the scope a rejected file falls back to, so in the rejection tests it
             // is the policy, Always instead of AskOn, that tells this edit from the fallback.
             s.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::Always);
             s.setAgentControlScope(AgentControlScope::Pane);
         }},
    };
    return table;
}

// Gives the differing names as one std::string, which GoogleTest can stream into a failure
// message.
std::string describe(const QStringList& names)
{
    return names.join(QStringLiteral(", ")).toStdString();
}

using SettingsFileTableTest = testing::SettingsFilesTest;

// What loading a file that cannot be used leaves: the defaults, except that Agent Control
// falls back to its narrowest reach.
std::unique_ptr<AppSettings> settingsAfterRejecting(const QString& name)
{
    auto settings = defaultSettings();
    if (name == QLatin1String(SettingsPersistence::agentControlFile)) {
        // The scope is the part that departs from the defaults: an empty JSON object loads as
        // Global, a rejected file as Pane. AskOn is the default policy already and is set here so
        // that the whole fallback can be read in one place.
        settings->setAgentControlScope(AgentControlScope::Pane);
        settings->setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOn);
    }
    return settings;
}

TEST_F(SettingsFileTableTest, EveryTopicHasOneFileInTheLaunchOrder)
{
    const auto& files = SettingsPersistence::settingsFiles();
    // Adding or removing a settings file means changing this count as well as the table in
    // changes().
    EXPECT_EQ(files.size(), 27u); // the session file is the 28th, written elsewhere
    QSet<QString> names;
    for (const auto& file : files) {
        const QString name = QString::fromUtf8(file.fileName);
        EXPECT_TRUE(name.endsWith(QLatin1String(".json"))) << file.fileName;
        EXPECT_NE(name, QString::fromUtf8(SettingsPersistence::sessionsFile));
        // Two topics sharing a file name would overwrite each other's document, so a repeated name
        // fails here before any round trip is tried.
        EXPECT_FALSE(names.contains(name)) << file.fileName;
        names.insert(name);
        EXPECT_EQ(changes().count(name), 1u) << "no test change for " << file.fileName;
    }
    // The default branch comes first: runs that skip the rest of the launch still read it.
    EXPECT_STREQ(files.front().fileName, SettingsPersistence::defaultBranchFile);
    // The status line and the profiles are written back during the load; the catalogs the
    // profile editor relies on are loaded before the profiles.
    const auto position = [&files](const char* name) {
        // Gives a file's index in the table. The names are C strings, so they are compared by text
        // and not by pointer. A name that is not in the table gives files.size(), which fails the
        // checks below when it is the left-hand one.
        return std::find_if(files.begin(), files.end(), [name](const auto& f) { return qstrcmp(f.fileName, name) == 0; })
            - files.begin();
    };
    EXPECT_LT(position(SettingsPersistence::opencodeOptionsFile), position(SettingsPersistence::statusLineFile));
    EXPECT_LT(position(SettingsPersistence::opencodeEnvVarsFile), position(SettingsPersistence::profilesFile));
}

TEST_F(SettingsFileTableTest, MissingFilesLeaveEverySettingAtItsDefault)
{
    // The reference is a separate object that is never passed to a loader, so a setting changed by
    // loadAll() cannot change the expectation along with it.
    const auto reference = defaultSettings();
    const auto settings = defaultSettings();
    SettingsPersistence::loadAll(*settings);
    EXPECT_TRUE(differingSettings(*reference, *settings).isEmpty()) << describe(differingSettings(*reference, *settings));
    // Reading writes nothing.
    EXPECT_TRUE(QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsFileTableTest, EachFileRoundTripsItsTopicAndNothingElse)
{
    for (const auto& file : SettingsPersistence::settingsFiles()) {
        SCOPED_TRACE(file.fileName);
        const auto written = defaultSettings();
        changes().at(QString::fromUtf8(file.fileName))(*written);
        const auto reference = defaultSettings();
        // Guards the test itself: an edit that left the defaults in place would pass the round
        // trip without proving that anything was stored.
        ASSERT_FALSE(differingSettings(*reference, *written).isEmpty()) << "the change changes nothing";

        ASSERT_TRUE(file.save(*written));
        const auto loaded = defaultSettings();
        file.load(*loaded);
        // The comparison covers the settings of other topics too, so it proves both halves of the
        // test's name: the topic came back, and nothing else moved.
        EXPECT_TRUE(differingSettings(*written, *loaded).isEmpty()) << describe(differingSettings(*written, *loaded));

        // Loading everything reads the same, whatever the other files hold (they are missing).
        const auto all = defaultSettings();
        SettingsPersistence::loadAll(*all);
        EXPECT_TRUE(differingSettings(*written, *all).isEmpty()) << describe(differingSettings(*written, *all));
        // Without this the next round's loadAll() would also pick up this topic's change and
        // report it as a difference.
        QFile::remove(path(QString::fromUtf8(file.fileName)));
    }
}

TEST_F(SettingsFileTableTest, WrittenFilesArePrivateInAPrivateFolder)
{
    const auto settings = defaultSettings();
    for (const auto& file : SettingsPersistence::settingsFiles()) {
        ASSERT_TRUE(file.save(*settings)) << file.fileName;
        EXPECT_EQ(fileMode(path(QString::fromUtf8(file.fileName))), 0600) << file.fileName;
        // Each document is one JSON value that the readers accept.
        EXPECT_TRUE(JsonReader::parse(readRaw(QString::fromUtf8(file.fileName)))) << file.fileName;
    }
    // Both lines look at the same folder, first as SettingsPersistence reports it and then as
    // built from the test home, so a wrong location cannot pass by having the right mode.
    EXPECT_EQ(fileMode(SettingsPersistence::appSupportDir()), 0700);
    EXPECT_EQ(fileMode(home_.dataHome() + QStringLiteral("/zenquil")), 0700);
}

TEST_F(SettingsFileTableTest, AFileThatDoesNotDecodeLeavesItsDefaultsAndIsKeptBeforeItIsOverwritten)
{
    // Not JSON, and JSON of a shape no file has.
    const QByteArray broken[] = {QByteArrayLiteral("{\"unfinished\": "), QByteArrayLiteral("42")};
    for (const QByteArray& bytes : broken) {
        for (const auto& file : SettingsPersistence::settingsFiles()) {
            const QString name = QString::fromUtf8(file.fileName);
            SCOPED_TRACE(name.toStdString() + " holding " + bytes.toStdString());
            // The second pass over the broken inputs meets the same file names again. The record
            // of rejected files and the copy on disk both remain from the first pass, and both
            // must go for the file to count as newly rejected.
            SettingsPersistence::resetRejectedFilesForTesting();
            QFile::remove(path(name + QStringLiteral(".rejected")));
            writeRaw(name, bytes);

            // The expectation cannot be plain defaults for each file, because a rejected Agent
            // Control file narrows the scope to Pane.
            const auto reference = settingsAfterRejecting(name);
            const auto settings = defaultSettings();
            file.load(*settings);
            EXPECT_TRUE(differingSettings(*reference, *settings).isEmpty())
                << describe(differingSettings(*reference, *settings));
            // Loading only takes note of the bad file. The copy is due at the first save, the
            // moment at which the original bytes would otherwise be lost.
            EXPECT_FALSE(exists(name + QStringLiteral(".rejected"))) << "copied before any write";

            // With the settings moved off their fallback, the reload at the end has to return the
            // edited values, which shows that the save replaced the broken bytes with a document
            // that can be read.
            changes().at(name)(*settings);
            ASSERT_TRUE(file.save(*settings));
            EXPECT_EQ(readRaw(name + QStringLiteral(".rejected")), bytes);
            EXPECT_EQ(fileMode(path(name + QStringLiteral(".rejected"))), 0600);

            // The copy is made once: a later save in the same run keeps the rejected bytes.
            ASSERT_TRUE(file.save(*settings));
            // By now the file itself holds valid settings. A second copy would put those in place
            // of the user's rejected bytes, so the kept file must still equal the original input.
            EXPECT_EQ(readRaw(name + QStringLiteral(".rejected")), bytes);
            const auto reloaded = defaultSettings();
            file.load(*reloaded);
            EXPECT_TRUE(differingSettings(*settings, *reloaded).isEmpty());
            QFile::remove(path(name));
        }
    }
}

TEST_F(SettingsFileTableTest, ARejectedFileIsReportedOncePerRun)
{
    // A lone opening bracket is an array that never ends, so the parser has to refuse it.
    writeRaw(QString::fromUtf8(SettingsPersistence::profilesFile), "[");
    const auto countWarnings = [] {
        int n = 0;
        for (const AppLog::Entry& e : AppLog::entries()) {
            if (e.message.contains(QLatin1String("profiles.json.rejected")))
                ++n;
        }
        return n;
    };
    // Lines from earlier work may still be in the log, so the result is the growth of the count.
    // Two loads of the same bad file must add one line, not two.
    const int before = countWarnings();
    const auto settings = defaultSettings();
    SettingsPersistence::loadAll(*settings);
    SettingsPersistence::loadAll(*settings);
    EXPECT_EQ(countWarnings() - before, 1);
}

// Lines logged since `from` that contain every text.
int countLogged(std::chrono::system_clock::time_point from, std::initializer_list<QLatin1String> texts)
{
    int n = 0;
    for (const AppLog::Entry& e : AppLog::entries(from)) {
        // All the texts have to occur in one message. A file name in one line and the reason in
        // another do not add up to a match.
        if (std::all_of(texts.begin(), texts.end(), [&](QLatin1String t) { return e.message.contains(t); }))
            ++n;
    }
    return n;
}

// What is there but cannot be read is kept whole and never overwritten, whatever the reason.
TEST_F(SettingsFileTableTest, AFileThatCannotBeReadIsMovedAsideBeforeItIsWritten)
{
    const QByteArray original = QByteArrayLiteral("{\"the user's\": \"data\"}");
    // One byte over the bound: 1048577 bytes against the 1048576 named in the expected message.
    // AFileAtTheSizeBoundIsStillRead covers the last size that is accepted.
    const QByteArray oversized = QByteArray(SettingsPersistence::maxFileBytes + 1, ' ');
    const struct {
        const char* why;
        QByteArray bytes;
        mode_t mode;
        // Reason that must stand in the same log line as the file name and ".rejected".
        QLatin1String error;
    } causes[] = {
        {"no permission", original, 0000, QLatin1String("Permission denied")},
        {"too large", oversized, 0600, QLatin1String("larger than 1048576 bytes")},
    };
    for (const auto& cause : causes) {
        for (const auto& file : SettingsPersistence::settingsFiles()) {
            const QString name = QString::fromUtf8(file.fileName);
            SCOPED_TRACE(name.toStdString() + ": " + cause.why);
            SettingsPersistence::resetRejectedFilesForTesting();
            QFile::remove(path(name + QStringLiteral(".rejected")));
            // The bytes have to be in place before the mode is changed, because mode 0000 closes
            // the file to its owner too.
            writeRaw(name, cause.bytes);
            ::chmod(QFile::encodeName(path(name)).constData(), cause.mode);
            // Taken anew for each file and cause, so that lines logged in earlier rounds are not
            // counted below.
            const auto before = std::chrono::system_clock::now();

            const auto settings = defaultSettings();
            {
                // The guard lasts for the two loads alone; saving and reading back happen after it
                // has gone out of scope. ok() is asserted first so that the loads never run
                // without it. Loading twice sets up the check that the problem is logged once.
                testing::ScopedFilePermissionChecks checks;
                ASSERT_TRUE(checks.ok());
                file.load(*settings);
                file.load(*settings);
            }
            EXPECT_TRUE(differingSettings(*settingsAfterRejecting(name), *settings).isEmpty());
            EXPECT_EQ(countLogged(before, {QLatin1String(file.fileName), QLatin1String(".rejected"), cause.error}), 1);

            changes().at(name)(*settings);
            ASSERT_TRUE(file.save(*settings));
            // The bytes must survive although the load could not take them in. Moving a file does
            // not require reading it, which is why this works for mode 0000 and for an oversized
            // file alike. The kept file must then end up at 0600 whatever its mode was before.
            EXPECT_EQ(readRaw(name + QStringLiteral(".rejected")), cause.bytes);
            EXPECT_EQ(fileMode(path(name + QStringLiteral(".rejected"))), 0600);
            EXPECT_EQ(fileMode(path(name)), 0600);
            const auto reloaded = defaultSettings();
            file.load(*reloaded);
            EXPECT_TRUE(differingSettings(*settings, *reloaded).isEmpty());
            QFile::remove(path(name));
        }
    }
}

TEST_F(SettingsFileTableTest, AgentControlSettingsThatCannotBeUsedGivePaneScopeAndAsk)
{
    const QString name = QString::fromUtf8(SettingsPersistence::agentControlFile);
    const struct {
        const char* why;
        QByteArray bytes;
        mode_t mode;
        // Says whether the load must log the file as rejected and the next save must put it aside.
        // The scope and policy that follow are the values expected in memory after the load.
        bool rejected;
        AgentControlScope scope;
        AgentControlInjectionPolicy policy;
    } cases[] = {
        {"not JSON", "{\"scope\": \"glo", 0600, true, AgentControlScope::Pane, AgentControlInjectionPolicy::AskOn},
        {"not an object", "[\"global\"]", 0600, true, AgentControlScope::Pane, AgentControlInjectionPolicy::AskOn},
        {"unreadable", R"({"injectionPolicy":"always","scope":"global"})", 0000, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"too large", QByteArray(SettingsPersistence::maxFileBytes + 1, ' '), 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        // A damaged value of either key is as good as a damaged file, even beside a sound one.
        {"scope a number", R"({"injectionPolicy":"always","scope":42})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"scope unknown", R"({"injectionPolicy":"always","scope":"everything"})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"scope null", R"({"injectionPolicy":"always","scope":null})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"scope a list", R"({"injectionPolicy":"always","scope":["global"]})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"policy a number", R"({"injectionPolicy":42,"scope":"tab"})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"policy unknown", R"({"injectionPolicy":"everything","scope":"tab"})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"policy null", R"({"injectionPolicy":null,"scope":"tab"})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        {"policy a list", R"({"injectionPolicy":["always"],"scope":"tab"})", 0600, true, AgentControlScope::Pane,
         AgentControlInjectionPolicy::AskOn},
        // A file that reads keeps what it says, and a key it lacks keeps its default.
        {"sound", R"({"injectionPolicy":"always","scope":"global"})", 0600, false, AgentControlScope::Global,
         AgentControlInjectionPolicy::Always},
        {"without a scope", R"({"injectionPolicy":"never"})", 0600, false, AgentControlScope::Global,
         AgentControlInjectionPolicy::Never},
        {"without a policy", R"({"scope":"tab"})", 0600, false, AgentControlScope::Tab,
         AgentControlInjectionPolicy::AskOn},
        {"empty", R"({})", 0600, false, AgentControlScope::Global, AgentControlInjectionPolicy::AskOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SettingsPersistence::resetRejectedFilesForTesting();
        QFile::remove(path(name + QStringLiteral(".rejected")));
        // The content is written before the mode is applied, since the "unreadable" case ends at
        // mode 0000.
        writeRaw(name, c.bytes);
        ::chmod(QFile::encodeName(path(name)).constData(), c.mode);
        const auto before = std::chrono::system_clock::now();
        const auto settings = defaultSettings();
        {
            testing::ScopedFilePermissionChecks checks;
            ASSERT_TRUE(checks.ok());
            SettingsPersistence::loadAll(*settings);
        }
        // The two values stand or fall together. For a policy of "always" beside a scope of 42,
        // the sound "always" is dropped as well and the result is Pane with AskOn.
        EXPECT_EQ(settings->agentControlScope(), c.scope);
        EXPECT_EQ(settings->agentControlInjectionPolicy(), c.policy);
        // An absent key is not damage: an empty object gives Global and AskOn and must log
        // nothing, while a key that is present with null is rejected and logged once.
        EXPECT_EQ(countLogged(before, {QLatin1String(SettingsPersistence::agentControlFile), QLatin1String(".rejected")}),
                  c.rejected ? 1 : 0);

        // The next save keeps the unusable file aside and stores the narrow values.
        SettingsPersistence::saveAgentControlSettings(*settings);
        // Checked in both directions: a rejected file must leave a copy, and a file that was read
        // must not.
        EXPECT_EQ(exists(name + QStringLiteral(".rejected")), c.rejected);
        if (c.rejected) {
            EXPECT_EQ(readRaw(name + QStringLiteral(".rejected")), c.bytes);
        }
        const auto reloaded = defaultSettings();
        // This load reads the document that was just saved, so a Pane scope now comes from stored
        // data and no longer from the fallback. The narrowing therefore lasts beyond the run that
        // met the bad file.
        SettingsPersistence::loadAll(*reloaded);
        EXPECT_EQ(reloaded->agentControlScope(), c.scope);
        QFile::remove(path(name));
    }
}

TEST_F(SettingsFileTableTest, AFileAtTheSizeBoundIsStillRead)
{
    const QString name = QString::fromUtf8(SettingsPersistence::activeToolsFile);
    // Builds a valid list of exactly maxFileBytes bytes. The opening text takes 8 bytes and is
    // padded with spaces, the whole is cut to 1048575 bytes, and the closing bracket makes it
    // 1048576. JSON allows the spaces before the bracket, so size is the one thing being tested.
    QByteArray bytes = QByteArrayLiteral("[\"codex\"") + QByteArray(SettingsPersistence::maxFileBytes, ' ');
    bytes.truncate(SettingsPersistence::maxFileBytes - 1);
    bytes += ']';
    writeRaw(name, bytes);
    const auto settings = defaultSettings();
    SettingsPersistence::loadAll(*settings);
    EXPECT_EQ(settings->activeTools(), QSet<QString>{QStringLiteral("codex")});
    // The right value is not enough: the file must not be waiting to be put aside at the next save
    // either.
    EXPECT_FALSE(RejectedFileCopy::isPending(path(name)));
}

TEST_F(SettingsFileTableTest, WhenTheFileCannotBeMovedAsideItIsNotWritten)
{
    const QString name = QString::fromUtf8(SettingsPersistence::profilesFile);
    writeRaw(name, "[");
    // A folder with something in it where the copy belongs: nothing can be renamed onto it.
    ASSERT_TRUE(QDir().mkpath(path(name + QStringLiteral(".rejected/inside"))));
    const auto before = std::chrono::system_clock::now();
    const auto settings = defaultSettings();
    SettingsPersistence::loadAll(*settings);
    // While the old bytes cannot be moved, the save has to fail and leave them in place. Both
    // attempts are refused, yet the log gains a single line, so repeated saves do not flood it.
    EXPECT_FALSE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_FALSE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_EQ(readRaw(name), "[");
    EXPECT_EQ(countLogged(before, {QLatin1String("profiles.json could not be kept")}), 1);

    // Once the way is clear the file is kept and written.
    ASSERT_TRUE(QDir(path(name + QStringLiteral(".rejected"))).removeRecursively());
    // No load comes between the failed saves and this one. The file must still be on record as
    // rejected, so that the move is tried again before the new content is written.
    EXPECT_TRUE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_EQ(readRaw(name + QStringLiteral(".rejected")), "[");
}

TEST_F(SettingsFileTableTest, AValidOrMissingFileIsNeverCopiedAside)
{
    const auto settings = defaultSettings();
    ASSERT_TRUE(SettingsPersistence::saveProfiles(*settings));
    SettingsPersistence::loadAll(*settings);
    // The load before this found a valid profiles file and no Claude options file, so the two
    // saves here cover the valid case and the missing case in turn.
    ASSERT_TRUE(SettingsPersistence::saveProfiles(*settings));
    ASSERT_TRUE(SettingsPersistence::saveCLIOptions(*settings, Harness::Claude));
    const QStringList names = QDir(SettingsPersistence::appSupportDir()).entryList(QDir::Files);
    for (const QString& name : names)
        EXPECT_FALSE(name.endsWith(QLatin1String(".rejected"))) << name.toStdString();
}

TEST_F(SettingsFileTableTest, TheFolderIsCreatedWithItsParentsOnEveryAccess)
{
    const QString dataHome = home_.dataHome();
    ASSERT_TRUE(QDir(dataHome).removeRecursively());
    // Asking for this path creates the folder, unlike PersistenceHelpers::appSupportDirectory(),
    // which merely names it. The data home was removed above, so the parents have to be made as
    // well.
    const QString folder = SettingsPersistence::appSupportDir();
    EXPECT_EQ(folder, dataHome + QStringLiteral("/zenquil"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(fileMode(folder), 0700);

    // Removing the folder again shows that its creation is not remembered from the first call: the
    // save below has to make it once more before it can write.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(SettingsPersistence::saveDebugSettings(true));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/debug-settings.json")));
}

// A folder where the file belongs makes every write of that file fail.
TEST_F(SettingsFileTableTest, AFailedWriteKeepsThePreviousFileAndIsLogged)
{
    const auto settings = defaultSettings();
    for (const auto& file : SettingsPersistence::settingsFiles()) {
        const QString name = QString::fromUtf8(file.fileName);
        SCOPED_TRACE(file.fileName);
        ASSERT_TRUE(QDir().mkpath(path(name)));
        // Remembers how long the log was, so that the search below can skip lines written before
        // the failing save.
        const auto before = AppLog::entries().size();
        EXPECT_FALSE(file.save(*settings));
        EXPECT_TRUE(QFileInfo(path(name)).isDir());
        const auto entries = AppLog::entries();
        // The file's name must appear in a line added since the save began. std::min keeps the
        // starting offset inside the list should the log now hold fewer entries than before.
        const bool logged = std::any_of(entries.begin() + std::min(before, entries.size()), entries.end(),
                                        [&name](const AppLog::Entry& e) { return e.message.contains(name); });
        // The log is a ring buffer. Once it is full, a new line pushes out an old one and the
        // length stays the same, so the offset taken earlier no longer marks where the new lines
        // start; a full log is therefore accepted without a match.
        EXPECT_TRUE(logged || entries.size() == AppLog::kRingBufferCapacity);
        QDir(path(name)).removeRecursively();
    }
}

TEST_F(SettingsFileTableTest, WritersWithoutAResultLeaveTheOldFileOnFailure)
{
    const auto settings = defaultSettings();
    settings->setDefaultBranch(QStringLiteral("first"));
    SettingsPersistence::saveDefaultBranch(*settings);
    // Kept as raw bytes, so the last check shows that the file was not touched at all, rather than
    // that it still decodes to the same branch. The writer's outcome has to be judged from the
    // disk.
    const QByteArray first = readRaw(QString::fromUtf8(SettingsPersistence::defaultBranchFile));
    // Without write permission on the folder no new file can replace the old one.
    const QString folder = SettingsPersistence::appSupportDir();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(folder).isWritable()) { // running as root: permissions do not bind
        // GTEST_SKIP() leaves the test body at once, so the folder's write permission has to be
        // given back before it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
    settings->setDefaultBranch(QStringLiteral("second"));
    SettingsPersistence::saveDefaultBranch(*settings);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::defaultBranchFile)), first);
}

// ---- Loading the whole set ----

TEST_F(SettingsFileTableTest, OneBadFileNeverStopsTheOthers)
{
    // All the edits go into one object, so after the reload any file that was not read shows up
    // through the names of its settings.
    const auto written = defaultSettings();
    for (const auto& file : SettingsPersistence::settingsFiles())
        changes().at(QString::fromUtf8(file.fileName))(*written);
    for (const auto& file : SettingsPersistence::settingsFiles())
        ASSERT_TRUE(file.save(*written)) << file.fileName;
    writeRaw(QString::fromUtf8(SettingsPersistence::restartFile), "not json");

    const auto loaded = defaultSettings();
    SettingsPersistence::loadAll(*loaded);
    // The damaged file holds a single setting, so exactly one name may differ: it is back at its
    // default of true, while the written settings hold false.
    EXPECT_EQ(differingSettings(*written, *loaded), QStringList{QStringLiteral("continueOnRestart")});
}

TEST_F(SettingsFileTableTest, TheCatalogsAreAnnouncedOnEveryLoad)
{
    const auto settings = defaultSettings();
    // The spies have to exist before the load, because a signal sent earlier is not recorded.
    QSignalSpy options(settings.get(), &AppSettings::cliOptionsChanged);
    QSignalSpy variables(settings.get(), &AppSettings::envVarOptionsChanged);
    QSignalSpy restart(settings.get(), &AppSettings::continueOnRestartChanged);
    SettingsPersistence::loadAll(*settings);
    // Counts the signals that carry the given harness as their first argument. A plain count()
    // would also include announcements made for other harnesses.
    const auto announced = [](const QSignalSpy& spy, Harness harness) {
        return std::count_if(spy.begin(), spy.end(),
                             [harness](const QList<QVariant>& args) { return args.at(0).value<Harness>() == harness; });
    };
    // No file exists here and the catalogs keep their values, yet each is announced once. A
    // listener may rely on hearing about the catalogs after a load, but not about a setting such
    // as continueOnRestart that did not change.
    EXPECT_EQ(announced(options, Harness::Claude), 1);
    EXPECT_EQ(announced(variables, Harness::OpenCode), 1);
    EXPECT_EQ(restart.count(), 0); // equal values stay silent
}

TEST_F(SettingsFileTableTest, RunsThatSkipTheRestReadOnlyTheDefaultBranch)
{
    const auto written = defaultSettings();
    // One change on each side of the split: the branch belongs to loadDefaultBranch() and the
    // onboarding flag to loadRemaining(). Both files are on disk before either loader runs.
    changes().at(QString::fromUtf8(SettingsPersistence::defaultBranchFile))(*written);
    changes().at(QString::fromUtf8(SettingsPersistence::onboardingFile))(*written);
    SettingsPersistence::saveDefaultBranch(*written);
    SettingsPersistence::saveOnboardingSettings(*written);

    const auto first = defaultSettings();
    SettingsPersistence::loadDefaultBranch(*first);
    EXPECT_EQ(first->defaultBranch(), written->defaultBranch());
    EXPECT_FALSE(first->hasCompletedOnboarding());

    // A fresh object for the second half, so nothing set by loadDefaultBranch() can be mistaken
    // for the work of loadRemaining(). The branch stays at "main" although the file on disk says
    // "release/2.0".
    const auto rest = defaultSettings();
    SettingsPersistence::loadRemaining(*rest);
    EXPECT_EQ(rest->defaultBranch(), QStringLiteral("main"));
    EXPECT_TRUE(rest->hasCompletedOnboarding());
}

// ---- Writers with their own rules ----

TEST_F(SettingsFileTableTest, ActiveToolsAreWrittenSorted)
{
    // QSet has no dependable order, so without sorting the same set could be written as different
    // bytes from one run to the next. The names are listed out of order here and must come out
    // alphabetically.
    const struct {
        QSet<QString> tools;
        QByteArray expected;
    } cases[] = {
        {{}, "[]"},
        {{QStringLiteral("opencode"), QStringLiteral("claude"), QStringLiteral("cursor")},
         R"(["claude","cursor","opencode"])"},
        {{QStringLiteral("codex"), QStringLiteral("claude")}, R"(["claude","codex"])"},
    };
    for (const auto& c : cases) {
        const auto settings = defaultSettings();
        settings->setActiveTools(c.tools);
        ASSERT_TRUE(SettingsPersistence::saveActiveTools(*settings));
        EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::activeToolsFile)), c.expected);
    }
}

TEST_F(SettingsFileTableTest, DocumentsUseTheirStoredKeysAndValues)
{
    const auto settings = defaultSettings();
    // The comparison is byte for byte, so key spelling, key order and the absence of spaces all
    // count. A row that has to change means that the stored format has changed, which matters for
    // files already on disk.
    const struct {
        const char* file;
        QByteArray expected;
    } cases[] = {
        {SettingsPersistence::debugFile, R"({"schemaVersion":1,"enabled":false})"},
        {SettingsPersistence::terminalFile, R"({"scrollback":{"mode":"finite","lines":5000}})"},
        {SettingsPersistence::prPollingFile,
         R"({"intervalSeconds":30,"timeoutSeconds":15,"backgroundRefreshEnabled":true,"backgroundIntervalSeconds":60})"},
        {SettingsPersistence::defaultBranchFile, R"({"isEnabled":true,"branchName":"main"})"},
        {SettingsPersistence::focusModeFile, R"({"tabSwitchBehavior":"rememberFocus","hideNotificationSidebar":true})"},
        {SettingsPersistence::worktreeCleanupFile, R"("ask")"},
        {SettingsPersistence::worktreeBaseRefFile, R"("fresh")"},
        {SettingsPersistence::exitBehaviorFile, R"("prompt")"},
        {SettingsPersistence::prTrackingFile, "true"},
        {SettingsPersistence::sessionNameFile, "true"},
        {SettingsPersistence::restartFile, R"({"continueOnRestart":true})"},
        {SettingsPersistence::shellFile, R"({"preferredShell":""})"},
        {SettingsPersistence::onboardingFile, R"({"completed":false})"},
        {SettingsPersistence::activityIndicatorFile, R"({"enabled":true})"},
        {SettingsPersistence::updateCheckFile, R"({"enabled":true})"},
        {SettingsPersistence::profilesFile, R"({"profiles":[]})"},
        {SettingsPersistence::agentControlFile, R"({"injectionPolicy":"ask_on","scope":"global"})"},
    };
    for (const auto& c : cases) {
        const auto& files = SettingsPersistence::settingsFiles();
        // The writer is looked up in the table by file name, so the test exercises the same save
        // function as the other table-driven tests. The check after it must stop the test on a
        // missing name, because the end iterator may not be dereferenced.
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&c](const auto& f) { return qstrcmp(f.fileName, c.file) == 0; });
        ASSERT_NE(file, files.end()) << c.file;
        ASSERT_TRUE(file->save(*settings)) << c.file;
        EXPECT_EQ(readRaw(QString::fromUtf8(c.file)), c.expected) << c.file;
    }
    // Two of the nine values are moved off their defaults, so the expected document shows changed
    // and unchanged ones side by side. The pieces of the expected text are adjacent literals,
    // which the compiler joins without line breaks.
    settings->setNotificationSidebarSide(SidebarSide::Right);
    settings->setIsClaudeStopNotificationEnabled(false);
    SettingsPersistence::saveNotificationSettings(*settings);
    EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::notificationFile)),
              QByteArray(R"({"sidebarSide":"right","isPriorityEnabled":true,"isMacOSBannerEnabled":true,)"
                         R"("isCursorHookAttentionEnabled":true,"isPRMergedNotificationsEnabled":true,)"
                         R"("isPRClosedNotificationsEnabled":true,"alwaysShowNotificationsSidebar":true,)"
                         R"("isClaudeStopNotificationEnabled":false,"isOpencodeStopNotificationEnabled":true})"));
}

TEST_F(SettingsFileTableTest, PollingFloorsApplyInMemoryOnly)
{
    const QByteArray stored =
        R"({"intervalSeconds":3,"timeoutSeconds":1,"backgroundRefreshEnabled":false,"backgroundIntervalSeconds":10})";
    writeRaw(QString::fromUtf8(SettingsPersistence::prPollingFile), stored);
    const auto settings = defaultSettings();
    SettingsPersistence::loadAll(*settings);
    // Each stored number lies below its floor and is raised to it: 3 becomes 15, the timeout of 1
    // becomes 5, and the background interval of 10 becomes 15.
    EXPECT_EQ(settings->prPollingIntervalSeconds(), 15);
    EXPECT_EQ(settings->prRequestTimeoutSeconds(), 5);
    EXPECT_FALSE(settings->prBackgroundRefreshEnabled());
    EXPECT_EQ(settings->prBackgroundPollingIntervalSeconds(), 15);
    // Raising the values must not write them back: after the load the file still holds 3, 1 and
    // 10.
    EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::prPollingFile)), stored);
    // The other readers see the file as stored.
    const auto reread = SettingsPersistence::readPRPollingSettings();
    ASSERT_TRUE(reread);
    // This reader returns the stored 3, not 15. Code that uses it gets no floor and has to allow
    // for smaller numbers.
    EXPECT_EQ(reread->intervalSeconds, 3);
}

TEST_F(SettingsFileTableTest, OtherReadersSeeTheFileAsItIsNow)
{
    EXPECT_FALSE(SettingsPersistence::readNotificationConfig());
    // The reader returns an optional, so this checks that there is no value, not that the value is
    // false. A missing file gives an empty result and not the default.
    EXPECT_FALSE(SettingsPersistence::readPRTrackingEnabled());
    EXPECT_FALSE(SettingsPersistence::readUpdateCheckSettings());
    writeRaw(QString::fromUtf8(SettingsPersistence::notificationFile), R"({"isPRMergedNotificationsEnabled":false})");
    writeRaw(QString::fromUtf8(SettingsPersistence::prTrackingFile), "false");
    writeRaw(QString::fromUtf8(SettingsPersistence::updateCheckFile), R"({"enabled":"no"})");
    const auto notifications = SettingsPersistence::readNotificationConfig();
    ASSERT_TRUE(notifications);
    EXPECT_FALSE(notifications->isPRMergedNotificationsEnabled);
    // The file holds one key, and the keys it lacks take their defaults, here true.
    EXPECT_TRUE(notifications->isPRClosedNotificationsEnabled);
    // Compared with a filled optional, because a plain EXPECT_FALSE would test whether a value is
    // present and not what it is.
    EXPECT_EQ(SettingsPersistence::readPRTrackingEnabled(), std::optional<bool>(false));
    // The file exists, but "no" is a string where a boolean belongs, so the result is as empty as
    // for a missing file.
    EXPECT_FALSE(SettingsPersistence::readUpdateCheckSettings());
    // Only the launch keeps a rejected file aside; these readers merely look.
    const auto settings = defaultSettings();
    // These settings were never loaded from disk, so nothing has put the file on record as
    // rejected, and the save replaces it without keeping a copy.
    SettingsPersistence::saveUpdateCheckSettings(*settings);
    EXPECT_FALSE(exists(QStringLiteral("update-check-settings.json.rejected")));
}

} // namespace
} // namespace zenquil
