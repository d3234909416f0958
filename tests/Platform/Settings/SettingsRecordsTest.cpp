/*
 * Checks stored settings at two levels. The first tests turn JSON text straight into record types
 * and compare the result, or just whether there was one. The later tests, built on a fixture that
 * works with real files, write a document to disk, run the full launch load into an AppSettings
 * object and look at which settings moved. Several go on to save, because saving is the step that
 * rewrites an older form and sets a refused file aside. Files on disk and the memory of refused
 * files outlive a single load, so the order of load, save and reset matters.
 */
#include "Platform/Settings/ActivityIndicatorConfig.h"
#include "Platform/Settings/DebugSettings.h"
#include "Platform/Settings/DefaultBranchConfig.h"
#include "Platform/Settings/FocusModeConfig.h"
#include "Platform/Settings/NotificationConfig.h"
#include "Platform/Settings/OnboardingSettings.h"
#include "Platform/Settings/PRPollingSettings.h"
#include "Platform/Settings/ProfilesContainer.h"
#include "Platform/Settings/RestartConfig.h"
#include "Platform/Settings/ShellSettings.h"
#include "Platform/Settings/TerminalSettings.h"
#include "Platform/Settings/UpdateCheckSettings.h"

#include "Models/AppSettings.h"
#include "Models/RecordDecoding.h"
#include "Platform/Settings/SettingsTestSupport.h"
#include "Support/JsonWriter.h"

#include <functional>

namespace zenquil {
namespace {

using testing::defaultSettings;
using testing::differingSettings;

// An empty result means the record refused the document as a whole. There is no partly filled
// record, so callers test the optional before reading it.
template <class T>
std::optional<T> decode(const char* json)
{
    return decodeRecordDocument<T>(QByteArray(json));
}

// Feeds the bytes from writeJson straight back into the decoder. This finds keys or spellings on
// which writer and reader disagree, but not a mistake both share, which is why some tests further
// down compare exact bytes.
template <class T>
std::optional<T> roundTrip(const T& record)
{
    JsonWriter w;
    record.writeJson(w);
    return decodeRecordDocument<T>(w.take());
}

TEST(SettingsRecordsTest, EveryRecordRoundTrips)
{
    NotificationConfig notifications;
    // These fields are moved away from their defaults on purpose. A missing key decodes to Left or
    // to on, so a writer that dropped one of them would go unnoticed if the default value were
    // used here.
    notifications.sidebarSide = SidebarSide::Right;
    notifications.isMacOSBannerEnabled = false;
    notifications.isOpencodeStopNotificationEnabled = false;
    Profile profile;
    profile.id = QUuid::createUuid();
    // The quotes have to be escaped in JSON and the slash may be, so the name comes back intact
    // only if writing and reading agree on escapes.
    profile.name = QStringLiteral("a/b \"c\"");
    profile.harness = Harness::OpenCode;

    // The expected value stands in its own parentheses because the preprocessor splits macro
    // arguments at commas inside braces. Records with one field have no such comma and go without.
    EXPECT_EQ(roundTrip(DefaultBranchConfig{false, QStringLiteral("feature/x")}),
              (DefaultBranchConfig{false, QStringLiteral("feature/x")}));
    EXPECT_EQ(roundTrip(notifications), notifications);
    EXPECT_EQ(roundTrip(RestartConfig{false}), RestartConfig{false});
    EXPECT_EQ(roundTrip(DebugSettings{1, true}), (DebugSettings{1, true}));
    // Both kinds of limit are covered because they are stored differently: unlimited is a mode
    // alone, finite is a mode with a line count. 1234 lies between the bounds of 100 and 50000, so
    // clamping leaves it as it is.
    EXPECT_EQ(roundTrip(TerminalSettings{ScrollbackLimit::unlimited()}),
              TerminalSettings{ScrollbackLimit::unlimited()});
    EXPECT_EQ(roundTrip(TerminalSettings{ScrollbackLimit::finite(1234)}),
              TerminalSettings{ScrollbackLimit::finite(1234)});
    // 16, 6 and 90 lie above the polling floors of 15, 5 and 15, so the comparison does not depend
    // on whether floors are applied.
    EXPECT_EQ(roundTrip(PRPollingSettings{16, 6, false, 90}), (PRPollingSettings{16, 6, false, 90}));
    EXPECT_EQ(roundTrip(ShellSettings{QStringLiteral("/bin/bash")}), ShellSettings{QStringLiteral("/bin/bash")});
    EXPECT_EQ(roundTrip(OnboardingSettings{true}), OnboardingSettings{true});
    EXPECT_EQ(roundTrip(ActivityIndicatorConfig{false}), ActivityIndicatorConfig{false});
    EXPECT_EQ(roundTrip(FocusModeConfig{FocusModeTabSwitchBehavior::ShowAllPanes, false}),
              (FocusModeConfig{FocusModeTabSwitchBehavior::ShowAllPanes, false}));
    EXPECT_EQ(roundTrip(UpdateCheckSettings{false}), UpdateCheckSettings{false});
    // The same profile appears twice, id included: the container keeps duplicates and their
    // number, and does not merge entries by id.
    EXPECT_EQ(roundTrip(ProfilesContainer{{profile, profile}}), (ProfilesContainer{{profile, profile}}));
    EXPECT_EQ(roundTrip(ProfilesContainer{}), ProfilesContainer{});
}

TEST(SettingsRecordsTest, NotificationSwitchesDefaultToOnWhenMissing)
{
    const auto empty = decode<NotificationConfig>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, NotificationConfig{});
    EXPECT_EQ(empty->sidebarSide, SidebarSide::Left);

    // An unknown key is skipped without failing the record, so a file holding additional keys
    // still loads.
    const auto priorityOff = decode<NotificationConfig>(R"({"isPriorityEnabled":false,"unknown":1})");
    ASSERT_TRUE(priorityOff);
    NotificationConfig expected;
    expected.isPriorityEnabled = false;
    EXPECT_EQ(*priorityOff, expected);

    // A missing key is forgiven, a present key with a bad value is not. Spelling is matched
    // exactly, so "Left" fails where the writer's own form passes, and neither the string "false"
    // nor the number 1 counts as a boolean.
    const char* failing[] = {
        R"({"sidebarSide":"top"})",
        R"({"sidebarSide":"Left"})",
        R"({"isPriorityEnabled":"false"})",
        R"({"isOpencodeStopNotificationEnabled":1})",
        "[]",
    };
    for (const char* json : failing)
        EXPECT_FALSE(decode<NotificationConfig>(json)) << json;
}

TEST(SettingsRecordsTest, TerminalSettingsReadTheOlderLineCount)
{
    // When both keys are present, "scrollback" wins: mode finite with 10 lines beside an older
    // count of 2000 gives 100, which is 10 raised to the minimum, not 2000. A null "scrollback"
    // counts as absent, so the older 300 is used. Counts outside 100 to 50000 are clamped (50
    // becomes 100, 99999 becomes 50000), while a string or a fraction fails the record.
    const struct {
        const char* json;
        // Empty when the whole record has to fail.
        std::optional<ScrollbackLimit> expected;
    } cases[] = {
        {"{}", ScrollbackLimit::finite(5000)},
        {R"({"scrollbackLines":50})", ScrollbackLimit::finite(100)},
        {R"({"scrollbackLines":99999})", ScrollbackLimit::finite(50000)},
        {R"({"scrollbackLines":2000})", ScrollbackLimit::finite(2000)},
        {R"({"scrollback":{"mode":"unlimited"},"scrollbackLines":200})", ScrollbackLimit::unlimited()},
        {R"({"scrollback":{"mode":"finite","lines":10},"scrollbackLines":2000})", ScrollbackLimit::finite(100)},
        {R"({"scrollback":null,"scrollbackLines":300})", ScrollbackLimit::finite(300)},
        {R"({"scrollbackLines":"2000"})", std::nullopt},
        {R"({"scrollbackLines":20.5})", std::nullopt},
        {R"({"scrollback":{"mode":"infinite"}})", std::nullopt},
        {R"({"scrollback":5000})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = decode<TerminalSettings>(c.json);
        // Stops the test on a mismatch, so once decoded holds a value the expected one does too
        // and both can be dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.json;
        if (decoded) {
            EXPECT_EQ(decoded->scrollback, *c.expected) << c.json;
        }
    }
}

TEST(SettingsRecordsTest, RequiredKeysFailTheirRecord)
{
    const struct {
        const char* name;
        // Hides the record type behind one signature so that a single table can cover many
        // records. Only success or failure comes through, not the decoded values.
        std::function<bool(const char*)> decodes;
        const char* json;
        bool expected;
    } cases[] = {
        {"pr polling complete", [](const char* j) { return decode<PRPollingSettings>(j).has_value(); },
         R"({"intervalSeconds":10,"timeoutSeconds":2,"backgroundRefreshEnabled":true,"backgroundIntervalSeconds":10})",
         true},
        {"pr polling without time-out", [](const char* j) { return decode<PRPollingSettings>(j).has_value(); },
         R"({"intervalSeconds":10,"backgroundRefreshEnabled":true,"backgroundIntervalSeconds":10})", false},
        {"debug without version", [](const char* j) { return decode<DebugSettings>(j).has_value(); },
         R"({"enabled":true})", false},
        {"restart empty", [](const char* j) { return decode<RestartConfig>(j).has_value(); }, "{}", false},
        {"shell empty", [](const char* j) { return decode<ShellSettings>(j).has_value(); }, "{}", false},
        {"shell null", [](const char* j) { return decode<ShellSettings>(j).has_value(); },
         R"({"preferredShell":null})", false},
        {"onboarding as number", [](const char* j) { return decode<OnboardingSettings>(j).has_value(); },
         R"({"completed":1})", false},
        {"update check empty", [](const char* j) { return decode<UpdateCheckSettings>(j).has_value(); }, "{}",
         false},
        {"activity indicator empty", [](const char* j) { return decode<ActivityIndicatorConfig>(j).has_value(); },
         "{}", true},
        {"activity indicator wrong type",
         [](const char* j) { return decode<ActivityIndicatorConfig>(j).has_value(); }, R"({"enabled":"yes"})",
         false},
        {"focus mode capitalised", [](const char* j) { return decode<FocusModeConfig>(j).has_value(); },
         R"({"tabSwitchBehavior":"RememberFocus","hideNotificationSidebar":true})", false},
        {"focus mode without sidebar", [](const char* j) { return decode<FocusModeConfig>(j).has_value(); },
         R"({"tabSwitchBehavior":"showAllPanes"})", false},
        {"default branch name only", [](const char* j) { return decode<DefaultBranchConfig>(j).has_value(); },
         R"({"branchName":"main"})", false},
        {"profiles missing", [](const char* j) { return decode<ProfilesContainer>(j).has_value(); }, "{}", false},
        {"profiles empty", [](const char* j) { return decode<ProfilesContainer>(j).has_value(); },
         R"({"profiles":[]})", true},
    };
    // The complete polling row decodes although its intervals of 10 and its time-out of 2 are
    // below the floors: being too low is no decoding error. The activity indicator is the
    // exception to required keys, since it accepts an empty object, yet it still fails on a value
    // of the wrong type. For profiles, an empty list is valid but an absent one is not.
    for (const auto& c : cases)
        EXPECT_EQ(c.decodes(c.json), c.expected) << c.name;
}

TEST(SettingsRecordsTest, PollingFloorsRaiseOnlyValuesBelowThem)
{
    // withFloors works on a const record and returns an adjusted one. Each number has its own
    // floor: 10 becomes 15, 2 becomes 5 and 10 becomes 15, while the boolean passes through.
    const PRPollingSettings low{10, 2, true, 10};
    EXPECT_EQ(low.withFloors(), (PRPollingSettings{15, 5, true, 15}));
    // Values equal to their floor must stay, which pins the boundary itself.
    const PRPollingSettings atFloors{15, 5, false, 15};
    EXPECT_EQ(atFloors.withFloors(), atFloors);
    // No upper limit is applied here: 300, 60 and 900 come back as they went in.
    const PRPollingSettings high{300, 60, true, 900};
    EXPECT_EQ(high.withFloors(), high);
}

// ---- What loading a single document does to the settings ----

class SettingsDocumentTest : public testing::SettingsFilesTest {
protected:
    // Loads one document as the launch does and returns the settings it changed.
    QStringList load(const char* fileName, const QByteArray& document, AppSettings& settings)
    {
        // The document must be on disk before loadAll runs, as that is where loading finds it.
        writeRaw(QString::fromUtf8(fileName), document);
        // The comparison is with fresh defaults, not with the state before the load. A setting the
        // caller changed beforehand is therefore listed as well, unless the load put it back.
        const auto reference = defaultSettings();
        // This loads every settings file, not just the one written above, so a file left over from
        // an earlier call in the same test can add its own changes to the result.
        SettingsPersistence::loadAll(settings);
        return differingSettings(*reference, settings);
    }
};

TEST_F(SettingsDocumentTest, DefaultBranchAcceptsTheOlderBareName)
{
    // Each case starts with the default branch switched off and named "main".
    const struct {
        QByteArray document;
        bool enabled;
        QString branch;
    } cases[] = {
        {R"("develop")", true, QStringLiteral("develop")},
        {R"("")", false, QStringLiteral("main")},
        {R"({"isEnabled":false,"branchName":""})", false, QString()},
        {R"({"isEnabled":true,"branchName":"trunk"})", true, QStringLiteral("trunk")},
        {R"({"isEnabled":true})", false, QStringLiteral("main")},
        {"false", false, QStringLiteral("main")},
    };
    // Starting from off makes two things visible: the bare name "develop" also turns the switch
    // on, and a record with "isEnabled":true but no branch name changes neither part, because it
    // is refused as a whole.
    for (const auto& c : cases) {
        const auto settings = defaultSettings();
        settings->setIsDefaultBranchEnabled(false);
        load(SettingsPersistence::defaultBranchFile, c.document, *settings);
        EXPECT_EQ(settings->isDefaultBranchEnabled(), c.enabled) << c.document.toStdString();
        EXPECT_EQ(settings->defaultBranch(), c.branch) << c.document.toStdString();
    }
    // The writer always writes the record form.
    const auto settings = defaultSettings();
    load(SettingsPersistence::defaultBranchFile, R"("develop")", *settings);
    SettingsPersistence::saveDefaultBranch(*settings);
    // Comparing bytes fixes the key order and the compact layout, which a comparison of decoded
    // values would let slip.
    EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::defaultBranchFile)),
              QByteArray(R"({"isEnabled":true,"branchName":"develop"})"));
}

TEST_F(SettingsDocumentTest, NotificationFileSetsAllNineSwitches)
{
    const auto settings = defaultSettings();
    settings->setIsPRClosedNotificationsEnabled(false); // a missing key resets it to on
    // Set to Right so that the return to Left shows the file replacing the side too, although it
    // does not mention it.
    settings->setNotificationSidebarSide(SidebarSide::Right);
    load(SettingsPersistence::notificationFile, R"({"isPriorityEnabled":false})", *settings);
    EXPECT_FALSE(settings->isPriorityNotificationsEnabled());
    EXPECT_TRUE(settings->isPRClosedNotificationsEnabled());
    EXPECT_EQ(settings->notificationSidebarSide(), SidebarSide::Left);

    // The counterpart: one bad value refuses the whole file. The valid "isPriorityEnabled":false
    // beside it is not applied, and the absent switch is not reset to on but stays off as set
    // here.
    const auto unchanged = defaultSettings();
    unchanged->setIsPRClosedNotificationsEnabled(false);
    load(SettingsPersistence::notificationFile, R"({"sidebarSide":"middle","isPriorityEnabled":false})", *unchanged);
    EXPECT_TRUE(unchanged->isPriorityNotificationsEnabled());
    EXPECT_FALSE(unchanged->isPRClosedNotificationsEnabled());
}

TEST_F(SettingsDocumentTest, BareValueFilesAcceptOnlyTheirExactValues)
{
    const struct {
        const char* file;
        QByteArray document;
        // Names of the settings that differ from their defaults after the load. An accepted value
        // shows up only if it is not the default, so the rows that expect a change use non-default
        // values.
        QStringList changed;
    } cases[] = {
        {SettingsPersistence::exitBehaviorFile, R"("autoShell")", {QStringLiteral("exitBehavior")}},
        {SettingsPersistence::exitBehaviorFile, R"("AutoShell")", {}},
        {SettingsPersistence::exitBehaviorFile, R"(["close"])", {}},
        {SettingsPersistence::worktreeCleanupFile, R"("keep")", {QStringLiteral("worktreeCleanupBehavior")}},
        {SettingsPersistence::worktreeCleanupFile, R"("never")", {}},
        {SettingsPersistence::existingWorktreeManagementFile, R"("always")",
         {QStringLiteral("existingWorktreeManagement")}},
        {SettingsPersistence::worktreeBaseRefFile, R"("head")", {QStringLiteral("worktreeBaseRef")}},
        {SettingsPersistence::worktreeBaseRefFile, "null", {}},
        {SettingsPersistence::prTrackingFile, "false", {QStringLiteral("githubPRTrackingEnabled")}},
        {SettingsPersistence::prTrackingFile, "0", {}},
        {SettingsPersistence::prTrackingFile, R"("false")", {}},
        {SettingsPersistence::sessionNameFile, " false\n", {QStringLiteral("autoSetSessionName")}},
        {SettingsPersistence::sessionNameFile, "false false", {}},
    };
    // Surrounding white space is allowed, as " false\n" shows, but a second value after the first
    // is not. 0 and the quoted "false" are refused, since no conversion to a boolean takes place.
    for (const auto& c : cases) {
        // The memory of refused files is not part of the settings object, so a new object alone
        // would not give the next case a clean start.
        SettingsPersistence::resetRejectedFilesForTesting();
        const auto settings = defaultSettings();
        EXPECT_EQ(load(c.file, c.document, *settings), c.changed) << c.file << " " << c.document.toStdString();
        // Without this, the "always" file would still be present when the "head" case runs, and
        // that case would report existingWorktreeManagement as well as worktreeBaseRef.
        QFile::remove(path(QString::fromUtf8(c.file)));
    }
}

TEST_F(SettingsDocumentTest, ActiveToolsKeepOnlyTheFourAgentTools)
{
    // Unknown names are dropped and repeats collapse, so shell, codex, codex, vim leaves codex
    // alone. If no name is left the result is an empty set, not the default one. An entry that is
    // no string is a different matter: it makes the whole file ignored, the valid "codex" before
    // it included.
    const struct {
        QByteArray document;
        std::optional<QSet<QString>> expected; // nothing: the file is ignored
    } cases[] = {
        {R"(["shell","codex","codex","vim"])", QSet<QString>{QStringLiteral("codex")}},
        {"[]", QSet<QString>{}},
        {R"(["Claude"])", QSet<QString>{}},
        {R"(["cursor","opencode","claude"])",
         QSet<QString>{QStringLiteral("cursor"), QStringLiteral("opencode"), QStringLiteral("claude")}},
        {R"(["codex",1])", std::nullopt},
        {R"({"codex":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto settings = defaultSettings();
        load(SettingsPersistence::activeToolsFile, c.document, *settings);
        // The settings start at their defaults, so an ignored file must leave exactly the default
        // set.
        EXPECT_EQ(settings->activeTools(), c.expected.value_or(defaultSettings()->activeTools()))
            << c.document.toStdString();
    }
}

TEST_F(SettingsDocumentTest, DebugModeIsReadOnlyFromItsOwnVersion)
{
    // A schemaVersion of 2 is refused even though "enabled" is well formed, so the switch stays at
    // its default.
    const auto future = defaultSettings();
    EXPECT_TRUE(load(SettingsPersistence::debugFile, R"({"schemaVersion":2,"enabled":true})", *future).isEmpty());
    // The other version's file is kept aside before the switch is saved over it.
    EXPECT_TRUE(SettingsPersistence::saveDebugSettings(false));
    // The copy must hold the refused bytes unchanged, under the file's own name with .rejected
    // added.
    EXPECT_EQ(readRaw(QStringLiteral("debug-settings.json.rejected")),
              QByteArray(R"({"schemaVersion":2,"enabled":true})"));

    // Loading writes the same file name again, so the version 1 document replaces what the save
    // above left there.
    const auto current = defaultSettings();
    EXPECT_EQ(load(SettingsPersistence::debugFile, R"({"schemaVersion":1,"enabled":true})", *current),
              QStringList{QStringLiteral("debugModeEnabled")});
}

TEST_F(SettingsDocumentTest, TerminalFileIsRewrittenInTheCurrentForm)
{
    const auto settings = defaultSettings();
    load(SettingsPersistence::terminalFile, R"({"scrollbackLines":2000})", *settings);
    EXPECT_EQ(settings->defaultScrollback(), ScrollbackLimit::finite(2000));
    SettingsPersistence::saveTerminalSettings(*settings);
    // The exact bytes also show that the older key is gone: a save that still wrote
    // "scrollbackLines" would fail here.
    EXPECT_EQ(readRaw(QString::fromUtf8(SettingsPersistence::terminalFile)),
              QByteArray(R"({"scrollback":{"mode":"finite","lines":2000}})"));
}

TEST_F(SettingsDocumentTest, AgentControlKeysOlderFilesLackKeepTheirDefaultsOneByOne)
{
    // Unlike the records with required keys, this file is accepted with one key missing: the
    // policy is taken from it and the scope, which it lacks, stays Global.
    const auto settings = defaultSettings();
    load(SettingsPersistence::agentControlFile, R"({"injectionPolicy":"never"})", *settings);
    EXPECT_EQ(settings->agentControlInjectionPolicy(), AgentControlInjectionPolicy::Never);
    EXPECT_EQ(settings->agentControlScope(), AgentControlScope::Global);
}

TEST_F(SettingsDocumentTest, OneBadProfileLoadsNoneAndKeepsTheFile)
{
    // The valid profile comes first in the list, so a loader that applied entries while reading
    // would already have taken it before meeting the bad one.
    Profile good;
    good.id = QUuid::createUuid();
    good.name = QStringLiteral("Good");
    JsonWriter w;
    w.beginObject();
    w.key("profiles");
    w.beginArray();
    good.writeJson(w);
    // Written by hand with only an id and a name, to get an entry that the profile decoder
    // refuses.
    w.beginObject();
    w.field("id", QUuid::createUuid());
    w.field("name", "No tool");
    w.endObject();
    w.endArray();
    w.endObject();
    const QByteArray document = w.take();

    const auto settings = defaultSettings();
    EXPECT_TRUE(load(SettingsPersistence::profilesFile, document, *settings).isEmpty());
    EXPECT_TRUE(settings->profiles().isEmpty());

    // The save has to follow the refused load: it replaces the file with the new list, and the
    // original bytes, the valid profile among them, survive only in the copy checked below.
    settings->setProfiles({good});
    EXPECT_TRUE(SettingsPersistence::saveProfiles(*settings));
    EXPECT_EQ(readRaw(QStringLiteral("profiles.json.rejected")), document);
}

} // namespace
} // namespace zenquil
