/*
 * Checks the settings object through its getters, setters and change signals. SignalRecorder spies
 * on the signals the class itself declares, so a test can say which one fired and also that no
 * other did. setterCases() turns each property into a row of closures, and two tests walk that
 * table: one compares it with Qt's meta-object, the other assigns values and watches the signals.
 * Separate tests cover what does not fit the table, such as setActive() and modifyProfiles(),
 * which notify on each call, and the lists kept per tool. The last test checks the raw strings of
 * the behaviour enumerations.
 */
#include "Models/AppSettings.h"

#include "Platform/Settings/PersistenceHelpers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zenquil {
namespace {

// Counts every change signal AppSettings declares, so a test can tell which ones fired.
class SignalRecorder {
public:
    // Counting starts here, so emissions from before the recorder was made are not seen. Starting
    // at methodOffset() leaves out what QObject declares, such as destroyed. The map is keyed by
    // name alone, and emplace() keeps the first spy for a name, so overloads of one signal would
    // count as one.
    explicit SignalRecorder(AppSettings& settings)
    {
        const QMetaObject& meta = AppSettings::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies_.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(&settings, method));
        }
    }

    // Signal name to emission count, for the signals that fired.
    std::map<std::string, qsizetype> fired() const
    {
        // Silent signals are left out instead of listed with 0, which is why comparing with an
        // empty map means that nothing fired. The counts run from the recorder's construction and
        // are not reset by reading them.
        std::map<std::string, qsizetype> result;
        for (const auto& [name, spy] : spies_) {
            if (spy->count() > 0)
                result[name] = spy->count();
        }
        return result;
    }

    // Counts the signals being watched, whether they fired or not.
    size_t signalCount() const { return spies_.size(); }

private:
    // The recorder owns the spies, so counting ends with it. The pointers keep each spy at one
    // address for as long as it is connected.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

using Fired = std::map<std::string, qsizetype>;

TEST(AppSettingsTest, StartsWithTheDefaults)
{
    const AppSettings s;
    struct Case {
        const char* setting;
        std::function<bool(const AppSettings&)> holds;
    };
    // Each row pairs a setting's name with a predicate, so settings of different types fit one
    // table and a failure still names the setting.
    const std::vector<Case> cases = {
        {"cliOptions", [](const AppSettings& a) { return a.cliOptions(Harness::Claude) == CLIOptionConfig::all(); }},
        {"cursorCliOptions",
         [](const AppSettings& a) { return a.cliOptions(Harness::Cursor) == CLIOptionConfig::cursorAll(); }},
        {"opencodeEnvVarOptions",
         [](const AppSettings& a) { return a.envVarOptions(Harness::OpenCode) == EnvVarConfig::opencodeAll(); }},
        {"statusLineConfig",
         [](const AppSettings& a) {
             const StatusLineConfig& c = a.statusLineConfig();
             // The row count is compared first, because the loop below uses the same index in both
             // lists.
             if (c.rows.size() != StatusLineConfig::defaultRowItemIDs().size() || !c.customFields.isEmpty())
                 return false;
             for (qsizetype i = 0; i < c.rows.size(); ++i) {
                 QStringList ids;
                 for (const StatusLineItem& item : c.rows[i].items)
                     ids.append(item.id);
                 // Compared as ordered lists: the right items in another order are not the default
                 // layout.
                 if (ids != StatusLineConfig::defaultRowItemIDs()[i])
                     return false;
             }
             // A fresh layout has nothing to migrate, so the flag must start out false.
             return !c.needsPersistenceMigration;
         }},
        {"activeTools", [](const AppSettings& a) { return a.activeTools() == QSet<QString>{"claude"}; }},
        {"defaultBranch", [](const AppSettings& a) { return a.defaultBranch() == u"main"; }},
        {"preferredShell", [](const AppSettings& a) { return a.preferredShell().isEmpty(); }},
        {"isDefaultBranchEnabled", [](const AppSettings& a) { return a.isDefaultBranchEnabled(); }},
        {"continueOnRestart", [](const AppSettings& a) { return a.continueOnRestart(); }},
        {"debugModeEnabled", [](const AppSettings& a) { return !a.debugModeEnabled(); }},
        {"hasCompletedOnboarding", [](const AppSettings& a) { return !a.hasCompletedOnboarding(); }},
        {"prPollingIntervalSeconds", [](const AppSettings& a) { return a.prPollingIntervalSeconds() == 30; }},
        {"prRequestTimeoutSeconds", [](const AppSettings& a) { return a.prRequestTimeoutSeconds() == 15; }},
        {"prBackgroundPollingIntervalSeconds",
         [](const AppSettings& a) { return a.prBackgroundPollingIntervalSeconds() == 60; }},
        {"defaultScrollback",
         [](const AppSettings& a) { return a.defaultScrollback() == ScrollbackLimit::finite(5000); }},
        {"notificationSidebarSide", [](const AppSettings& a) { return a.notificationSidebarSide() == SidebarSide::Left; }},
        {"worktreeBaseRef", [](const AppSettings& a) { return a.worktreeBaseRef() == WorktreeBaseRef::Fresh; }},
        {"exitBehavior", [](const AppSettings& a) { return a.exitBehavior() == ExitBehavior::Prompt; }},
        {"focusModeTabSwitchBehavior",
         [](const AppSettings& a) {
             return a.focusModeTabSwitchBehavior() == FocusModeTabSwitchBehavior::RememberFocus;
         }},
        {"agentControlInjectionPolicy",
         [](const AppSettings& a) { return a.agentControlInjectionPolicy() == AgentControlInjectionPolicy::AskOn; }},
        {"agentControlScope", [](const AppSettings& a) { return a.agentControlScope() == AgentControlScope::Global; }},
        {"profiles", [](const AppSettings& a) { return a.profiles().isEmpty(); }},
    };
    // EXPECT rather than ASSERT, so one run reports each default that is wrong.
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(s)) << c.setting;
}

// One row per setting: how to assign it its current value, and a different one.
struct SetterCase {
    // The Qt property name. The tests also build the signal's name from it by adding "Changed".
    std::string property;
    std::function<void(AppSettings&)> assignCurrent;
    std::function<void(AppSettings&)> assignOther;
    std::function<bool(const AppSettings&)> holdsOther;
};

// Wraps a getter and a setter, given as member function pointers, in closures with a common type.
// The closures hold "other" by value, so a row stays usable after the locals of setterCases() are
// gone.
template <class Get, class Set, class V>
SetterCase setterCase(const char* property, Get get, Set set, V other)
{
    return {property,
            [get, set](AppSettings& s) {
                // Plain auto makes a copy. If the getter returns a reference, the setter would
                // otherwise be handed its own stored value and could not show that it compares
                // equal but separate values.
                const auto current = (s.*get)();
                (s.*set)(current);
            },
            [set, other](AppSettings& s) { (s.*set)(other); },
            [get, other](const AppSettings& s) { return (s.*get)() == other; }};
}

// A row's other value must differ from what a fresh AppSettings holds, because the assigning test
// expects exactly one signal from it. A row that assigns false therefore also proves that the
// setting starts as true. A new property needs a row here and higher counts in the test that
// checks the table.
std::vector<SetterCase> setterCases()
{
    using A = AppSettings;
    StatusLineConfig otherLayout;
    // Flipped rather than set, so this layout differs from a default-made one whichever way the
    // flag starts.
    otherLayout.showPercentagesAsText = !otherLayout.showPercentagesAsText;
    Profile profile;
    // The id is new on each call, but both closures of the row hold copies of the same profile, so
    // the later comparison still matches.
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Review");

    // Some values probe more than a change. 5'000'000'000 does not fit in 32 bits, whose signed
    // maximum is 2,147,483,647, so a narrower type on the way would be noticed. The interval of -1
    // must come back as -1: the setter stores it without clamping.
    return {
        setterCase("statusLineConfig", &A::statusLineConfig, &A::setStatusLineConfig, otherLayout),
        setterCase("activeTools", &A::activeTools, &A::setActiveTools, QSet<QString>{"claude", "codex"}),
        setterCase("defaultBranch", &A::defaultBranch, &A::setDefaultBranch, QStringLiteral("develop")),
        setterCase("isDefaultBranchEnabled", &A::isDefaultBranchEnabled, &A::setIsDefaultBranchEnabled, false),
        setterCase("notificationSidebarSide", &A::notificationSidebarSide, &A::setNotificationSidebarSide,
                   SidebarSide::Right),
        setterCase("alwaysShowNotificationsSidebar", &A::alwaysShowNotificationsSidebar,
                   &A::setAlwaysShowNotificationsSidebar, false),
        setterCase("isPriorityNotificationsEnabled", &A::isPriorityNotificationsEnabled,
                   &A::setIsPriorityNotificationsEnabled, false),
        setterCase("isMacOSBannerNotificationsEnabled", &A::isMacOSBannerNotificationsEnabled,
                   &A::setIsMacOSBannerNotificationsEnabled, false),
        setterCase("isCursorNotificationHookAttentionEnabled", &A::isCursorNotificationHookAttentionEnabled,
                   &A::setIsCursorNotificationHookAttentionEnabled, false),
        setterCase("isClaudeStopNotificationEnabled", &A::isClaudeStopNotificationEnabled,
                   &A::setIsClaudeStopNotificationEnabled, false),
        setterCase("isOpencodeStopNotificationEnabled", &A::isOpencodeStopNotificationEnabled,
                   &A::setIsOpencodeStopNotificationEnabled, false),
        setterCase("continueOnRestart", &A::continueOnRestart, &A::setContinueOnRestart, false),
        setterCase("worktreeCleanupBehavior", &A::worktreeCleanupBehavior, &A::setWorktreeCleanupBehavior,
                   WorktreeCleanupBehavior::Delete),
        setterCase("existingWorktreeManagement", &A::existingWorktreeManagement, &A::setExistingWorktreeManagement,
                   ExistingWorktreeManagement::Never),
        setterCase("worktreeBaseRef", &A::worktreeBaseRef, &A::setWorktreeBaseRef, WorktreeBaseRef::Head),
        setterCase("debugModeEnabled", &A::debugModeEnabled, &A::setDebugModeEnabled, true),
        setterCase("githubPRTrackingEnabled", &A::githubPRTrackingEnabled, &A::setGithubPRTrackingEnabled, false),
        setterCase("isPRMergedNotificationsEnabled", &A::isPRMergedNotificationsEnabled,
                   &A::setIsPRMergedNotificationsEnabled, false),
        setterCase("isPRClosedNotificationsEnabled", &A::isPRClosedNotificationsEnabled,
                   &A::setIsPRClosedNotificationsEnabled, false),
        setterCase("prPollingIntervalSeconds", &A::prPollingIntervalSeconds, &A::setPrPollingIntervalSeconds,
                   qint64(5'000'000'000)),
        setterCase("prRequestTimeoutSeconds", &A::prRequestTimeoutSeconds, &A::setPrRequestTimeoutSeconds,
                   qint64(16)),
        setterCase("prBackgroundRefreshEnabled", &A::prBackgroundRefreshEnabled, &A::setPrBackgroundRefreshEnabled,
                   false),
        setterCase("prBackgroundPollingIntervalSeconds", &A::prBackgroundPollingIntervalSeconds,
                   &A::setPrBackgroundPollingIntervalSeconds, qint64(-1)),
        setterCase("defaultScrollback", &A::defaultScrollback, &A::setDefaultScrollback, ScrollbackLimit::unlimited()),
        setterCase("exitBehavior", &A::exitBehavior, &A::setExitBehavior, ExitBehavior::AutoShell),
        setterCase("profiles", &A::profiles, &A::setProfiles, QList<Profile>{profile}),
        setterCase("autoSetSessionName", &A::autoSetSessionName, &A::setAutoSetSessionName, false),
        setterCase("preferredShell", &A::preferredShell, &A::setPreferredShell, QStringLiteral("/bin/bash")),
        setterCase("hasCompletedOnboarding", &A::hasCompletedOnboarding, &A::setHasCompletedOnboarding, true),
        setterCase("paneActivityIndicatorsEnabled", &A::paneActivityIndicatorsEnabled,
                   &A::setPaneActivityIndicatorsEnabled, false),
        setterCase("focusModeTabSwitchBehavior", &A::focusModeTabSwitchBehavior, &A::setFocusModeTabSwitchBehavior,
                   FocusModeTabSwitchBehavior::ShowAllPanes),
        setterCase("hideNotificationSidebarWhileFocused", &A::hideNotificationSidebarWhileFocused,
                   &A::setHideNotificationSidebarWhileFocused, false),
        setterCase("updateReminderEnabled", &A::updateReminderEnabled, &A::setUpdateReminderEnabled, false),
        setterCase("agentControlInjectionPolicy", &A::agentControlInjectionPolicy, &A::setAgentControlInjectionPolicy,
                   AgentControlInjectionPolicy::AskOff),
        setterCase("agentControlScope", &A::agentControlScope, &A::setAgentControlScope, AgentControlScope::Pane),
    };
}

TEST(AppSettingsTest, EverySettingHasItsOwnChangeSignalAndTheTableCoversThemAll)
{
    const QMetaObject& meta = AppSettings::staticMetaObject;
    const std::vector<SetterCase> cases = setterCases();
    // propertyCount() includes inherited properties such as objectName, and the offset takes them
    // away again. With both numbers fixed at 35, a property added to the class fails here until
    // the table is extended too.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 35);
    ASSERT_EQ(cases.size(), 35u);

    // The 35 rows plus cliOptionsChanged and envVarOptionsChanged make 37 signals to expect.
    AppSettings s;
    // The tools' option and variable lists are keyed by the tool: one signal each, carrying it.
    EXPECT_EQ(SignalRecorder(s).signalCount(), cases.size() + 2) << "one signal per setting, and no others";
    for (const SetterCase& c : cases) {
        const int index = meta.indexOfProperty(c.property.c_str());
        // An unknown name gives -1 and an inherited property an index below the offset, so this
        // one comparison rejects both. It is fatal because the index is used next.
        ASSERT_GE(index, meta.propertyOffset()) << c.property;
        const QMetaProperty property = meta.property(index);
        EXPECT_TRUE(property.isWritable()) << c.property;
        ASSERT_TRUE(property.hasNotifySignal()) << c.property;
        // For example, exitBehavior must be announced by exitBehaviorChanged. The assigning test
        // relies on this naming.
        EXPECT_EQ(property.notifySignal().name().toStdString(), c.property + "Changed");
    }
}

TEST(AppSettingsTest, AssigningEmitsOnlyThatSettingsSignalAndOnlyOnARealChange)
{
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.property);
        // New settings and a new recorder for each row: the counts start at zero and no earlier
        // assignment can influence the row.
        AppSettings s;
        SignalRecorder recorder(s);

        c.assignCurrent(s);
        EXPECT_EQ(recorder.fired(), Fired{}) << "an equal value notifies nobody";

        c.assignOther(s);
        EXPECT_TRUE(c.holdsOther(s));
        // The whole map is compared, so a second signal fired by the same setter fails the row
        // too.
        EXPECT_EQ(recorder.fired(), (Fired{{c.property + "Changed", 1}}));

        // The counts are cumulative, so the expected 1 is still the emission from the first
        // assignment.
        c.assignOther(s);
        EXPECT_EQ(recorder.fired(), (Fired{{c.property + "Changed", 1}})) << "assigning it again is no change";
    }
}

// The value must be stored before the signal goes out. Sender and receiver live in the same
// thread, so the slot runs inside setExitBehavior() and would read the old value if the order were
// reversed.
TEST(AppSettingsTest, ObserversSeeTheNewValueWhenNotified)
{
    AppSettings s;
    // Empty until the slot runs, so a signal that never came is told apart from one that showed an
    // old value.
    std::optional<ExitBehavior> seen;
    QObject::connect(&s, &AppSettings::exitBehaviorChanged, &s, [&] { seen = s.exitBehavior(); });
    s.setExitBehavior(ExitBehavior::Close);
    EXPECT_EQ(seen, ExitBehavior::Close);
}

TEST(AppSettingsTest, AStatusLineThatDiffersOnlyInItsMigrationFlagIsStoredSilently)
{
    AppSettings s;
    SignalRecorder recorder(s);

    StatusLineConfig migrated = s.statusLineConfig();
    // Equality of layouts does not take this flag into account. A setter that merely returned on
    // an equal value would lose the flag, so it has to store the layout and stay silent.
    migrated.needsPersistenceMigration = true;
    s.setStatusLineConfig(migrated);
    EXPECT_TRUE(s.statusLineConfig().needsPersistenceMigration) << "the flag must reach the stored copy";

    // What persistence does after writing the migrated layout back.
    StatusLineConfig handled = s.statusLineConfig();
    handled.markPersistenceMigrationHandled();
    s.setStatusLineConfig(handled);
    EXPECT_FALSE(s.statusLineConfig().needsPersistenceMigration);

    // The recorder has watched both assignments, setting the flag and clearing it, and neither may
    // notify.
    EXPECT_EQ(recorder.fired(), Fired{});
}

// Unlike the setters in the table, setActive() does not compare first. Switching off Cursor on
// fresh settings leaves {"claude"} as it was and still emits once.
TEST(AppSettingsTest, SetActiveNotifiesOnEveryCallAndActiveHarnessesKeepsTheToolOrder)
{
    using Step = std::pair<Harness, bool>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The stored strings, as an unordered set. The next field is the list derived from it,
        // where the order counts and the shell is left out.
        QSet<QString> tools;
        QList<Harness> harnesses;
    };
    const std::vector<Case> cases = {
        {"fresh", {}, {"claude"}, {Harness::Claude}},
        {"order is fixed, not the order of switching on",
         {{Harness::OpenCode, true}, {Harness::Codex, true}},
         {"claude", "codex", "opencode"},
         {Harness::Claude, Harness::Codex, Harness::OpenCode}},
        {"the shell is stored but never listed", {{Harness::Shell, true}}, {"claude", "shell"}, {Harness::Claude}},
        {"switching off an absent tool changes nothing", {{Harness::Cursor, false}}, {"claude"}, {Harness::Claude}},
        {"switching on a present tool changes nothing", {{Harness::Claude, true}}, {"claude"}, {Harness::Claude}},
        {"everything off", {{Harness::Claude, false}}, {}, {}},
        {"on, off, on again",
         {{Harness::Cursor, true}, {Harness::Cursor, false}, {Harness::Cursor, true}},
         {"claude", "cursor"},
         {Harness::Claude, Harness::Cursor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s;
        SignalRecorder recorder(s);
        for (const auto& [harness, on] : c.steps)
            s.setActive(harness, on);
        EXPECT_EQ(s.activeTools(), c.tools);
        EXPECT_EQ(s.activeHarnesses(), c.harnesses);
        // One emission per step: on, off, on again gives 3. Without steps the map must be empty,
        // since fired() has no entries with a count of 0.
        const Fired expected = c.steps.empty() ? Fired{} : Fired{{"activeToolsChanged", qsizetype(c.steps.size())}};
        EXPECT_EQ(recorder.fired(), expected);
    }
}

TEST(AppSettingsTest, ActiveHarnessesIgnoresStringsThatAreNoToolsRawValue)
{
    AppSettings s;
    // "Claude" fails on its capital letter, "bogus" and the empty string match no tool, and
    // "shell" is a tool that is not listed. That leaves only OpenCode.
    s.setActiveTools({"Claude", "opencode", "bogus", "shell", ""});
    EXPECT_EQ(s.activeHarnesses(), QList<Harness>{Harness::OpenCode});
}

// The caller edits the list through a reference and no comparison follows, so an edit that does
// nothing notifies as well. setProfiles(), by contrast, stays silent for an equal list.
TEST(AppSettingsTest, ModifyProfilesAppliesTheEditAndAlwaysNotifies)
{
    AppSettings s;
    SignalRecorder recorder(s);
    Profile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Nightly");

    s.modifyProfiles([&](QList<Profile>& list) { list.append(profile); });
    // Fatal, because the next edit calls first(), which must not be used on an empty list.
    ASSERT_EQ(s.profiles(), QList<Profile>{profile});
    s.modifyProfiles([](QList<Profile>& list) { list.first().name = QStringLiteral("Renamed"); });
    EXPECT_EQ(s.profiles().first().name, u"Renamed");
    s.modifyProfiles([](QList<Profile>&) {});
    EXPECT_EQ(s.profiles().size(), 1);

    // Append, rename and the empty edit make three emissions.
    EXPECT_EQ(recorder.fired(), (Fired{{"profilesChanged", 3}}));
}

TEST(AppSettingsTest, EachToolReadsAndReplacesItsOwnRowOfLists)
{
    struct Case {
        Harness harness;
        // These flags choose the expected outcome: a tool without such a list must ignore what is
        // assigned, keep an empty list and emit nothing.
        bool hasOptions; // false: the tool has no list of that kind
        bool hasVariables;
    };
    const std::vector<Case> cases = {
        {Harness::Claude, true, true},    {Harness::Codex, true, false},    {Harness::Cursor, true, false},
        {Harness::OpenCode, true, true},  {Harness::Shell, false, false},
    };
    // The tools a keyed signal named, in emission order.
    const auto toolsOf = [](const QSignalSpy& spy) {
        // The tool is the signal's first argument, which the spy keeps as a QVariant.
        QList<Harness> tools;
        for (const QList<QVariant>& args : spy)
            tools.append(args.at(0).value<Harness>());
        return tools;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(harnessRawValue(c.harness).toStdString());
        AppSettings s;
        // A fresh object starts each tool from its catalog, which is also the value assigned back
        // below.
        EXPECT_EQ(s.cliOptions(c.harness), CLIOptionConfig::catalog(c.harness));
        EXPECT_EQ(s.envVarOptions(c.harness), EnvVarConfig::catalog(c.harness));

        SignalRecorder options(s);
        // A second spy is needed because the recorder gives only counts. This one keeps the
        // arguments and so shows which tool was named.
        QSignalSpy optionTools(&s, &AppSettings::cliOptionsChanged);
        s.setCliOptions(c.harness, QList<CLIOptionConfig>(s.cliOptions(c.harness)));
        EXPECT_EQ(options.fired(), Fired{}) << "an equal list notifies nobody";
        CLIOptionConfig mine;
        mine.id = mine.label = QStringLiteral("--mine");
        mine.isUserAdded = true;
        // Assigned twice below: the first call is a change, the second is equal, so one emission
        // is expected in total.
        const QList<CLIOptionConfig> custom{mine};
        s.setCliOptions(c.harness, custom);
        s.setCliOptions(c.harness, custom);
        if (c.hasOptions) {
            EXPECT_EQ(s.cliOptions(c.harness), custom);
            EXPECT_EQ(options.fired(), (Fired{{"cliOptionsChanged", 1}}));
            EXPECT_EQ(toolsOf(optionTools), QList<Harness>{c.harness});
        } else {
            // Assigning to a tool without options is no error; the value is dropped without a
            // signal.
            EXPECT_TRUE(s.cliOptions(c.harness).isEmpty());
            EXPECT_EQ(options.fired(), Fired{});
        }

        // Made after the option checks so that their emissions are not counted. It watches the
        // other signals as well, so a variable setter that also announced options would be caught.
        SignalRecorder variables(s);
        QSignalSpy variableTools(&s, &AppSettings::envVarOptionsChanged);
        s.setEnvVarOptions(c.harness, QList<EnvVarConfig>(s.envVarOptions(c.harness)));
        EXPECT_EQ(variables.fired(), Fired{}) << "an equal list notifies nobody";
        const QList<EnvVarConfig> vars{EnvVarConfig::userDefined(QStringLiteral("MY_VAR"))};
        s.setEnvVarOptions(c.harness, vars);
        s.setEnvVarOptions(c.harness, vars);
        if (c.hasVariables) {
            EXPECT_EQ(s.envVarOptions(c.harness), vars);
            EXPECT_EQ(variables.fired(), (Fired{{"envVarOptionsChanged", 1}}));
            EXPECT_EQ(toolsOf(variableTools), QList<Harness>{c.harness});
        } else {
            EXPECT_TRUE(s.envVarOptions(c.harness).isEmpty());
            EXPECT_EQ(variables.fired(), Fired{});
        }
    }
}

// The behaviour enumerations the settings use: raw values are the case names, exact match only.
TEST(SettingsEnumerationsTest, RawValuesAreTheCaseNamesInDeclarationOrderAndMatchExactly)
{
    struct Case {
        const char* type;
        // Filled by running the real conversion over the enumeration's list, whereas the next
        // field is written by hand, so a renamed or reordered case shows up as a difference.
        QStringList rawValues; // of every case, in declaration order
        QStringList expected;
        std::function<bool(const QString&)> reads;
        std::function<bool(const QString&)> roundTrips;
    };
    // Each enumeration has its own type and its own functions. This generic lambda hides them
    // behind closures that take a string, so all five fit in one vector.
    auto make = [](const char* type, const auto& all, auto raw, auto fromRaw, QStringList expected) {
        QStringList raws;
        for (auto value : all)
            raws.append(raw(value));
        return Case{type, raws, expected, [fromRaw](const QString& s) { return fromRaw(s).has_value(); },
                    [raw, fromRaw](const QString& s) {
                        const auto value = fromRaw(s);
                        // True only if the string is recognised and the value found converts back
                        // to the same string.
                        return value && raw(*value) == s;
                    }};
    };
    const std::vector<Case> cases = {
        make("ExitBehavior", allExitBehaviors(), exitBehaviorRawValue, exitBehaviorFromRawValue,
             {"prompt", "autoShell", "close"}),
        make("WorktreeCleanupBehavior", allWorktreeCleanupBehaviors(), worktreeCleanupBehaviorRawValue,
             worktreeCleanupBehaviorFromRawValue, {"ask", "keep", "delete"}),
        make("WorktreeBaseRef", allWorktreeBaseRefs(), worktreeBaseRefRawValue, worktreeBaseRefFromRawValue,
             {"fresh", "head"}),
        make("ExistingWorktreeManagement", allExistingWorktreeManagements(), existingWorktreeManagementRawValue,
             existingWorktreeManagementFromRawValue, {"ask", "always", "never"}),
        make("FocusModeTabSwitchBehavior", allFocusModeTabSwitchBehaviors(), focusModeTabSwitchBehaviorRawValue,
             focusModeTabSwitchBehaviorFromRawValue, {"rememberFocus", "showAllPanes"}),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.rawValues, c.expected);
        for (const QString& raw : c.rawValues) {
            EXPECT_TRUE(c.roundTrips(raw)) << raw.toStdString();
            // For "autoShell" these are "autoshell", "AUTOSHELL" and the name with a space after
            // or before it. None may be read, so neither letter case nor spacing is forgiven.
            for (const QString& near : {raw.toLower(), raw.toUpper(), raw + QLatin1Char(' '), QLatin1Char(' ') + raw}) {
                // A name that is already lower case, such as "prompt", equals its own toLower()
                // and must be accepted, so that variant is skipped.
                if (near != raw) {
                    EXPECT_FALSE(c.reads(near)) << near.toStdString();
                }
            }
        }
        // A null string gives no value, rather than the first case or a default.
        EXPECT_FALSE(c.reads(QString()));
    }
}

} // namespace
} // namespace zenquil
