/*
 * Exercises the form behind creating a pane and refreshing one. Two inputs feed it: catalogs of
 * options and variables per tool in AppSettings, and the tabs and panes in AppState. Choosing a
 * tool or a profile fills states by option ID, and the arguments, the variables and the summary
 * are worked out from catalog plus states, with the catalog default standing in where a state is
 * absent. Whether a form refreshes is fixed by the pane given at construction, which changes
 * validation, resuming and the preset values. Several tests change the settings under a live form
 * and expect the next read to follow.
 */
#include "Workspace/NewPane/NewPaneFormModel.h"

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using testing::addPane;
using testing::makeTab;

[[maybe_unused]] void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

CLIOptionConfig flag(const QString& id, bool available, bool defaultOn = false)
{
    CLIOptionConfig o;
    o.id = id;
    o.isAvailable = available;
    o.isDefaultEnabled = defaultOn;
    o.isUserAdded = true;
    return o;
}

// customIsStringType is what makes a value follow the option on the command line; with multiple,
// the state's list of values may follow it instead of the single one.
CLIOptionConfig valued(const QString& id, bool available, bool multiple = false)
{
    CLIOptionConfig o = flag(id, available);
    o.customIsStringType = true;
    o.allowsMultipleValues = multiple;
    return o;
}

EnvVarConfig variable(const QString& id, bool available, bool defaultOn = false, const QString& value = {})
{
    EnvVarConfig v;
    v.id = id;
    v.isAvailable = available;
    v.isDefaultEnabled = defaultOn;
    v.defaultValue = value;
    v.isUserAdded = true;
    return v;
}

// A pane of no tab.
std::shared_ptr<Pane> loosePane(const QString& name, Harness harness)
{
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = name;
    creation.harness = harness;
    return Pane::create(creation);
}

QStringList ids(const QList<CLIOptionConfig>& options)
{
    QStringList out;
    for (const CLIOptionConfig& o : options)
        out << o.id;
    return out;
}

QStringList ids(const QList<EnvVarConfig>& variables)
{
    QStringList out;
    for (const EnvVarConfig& v : variables)
        out << v.id;
    return out;
}

class NewPaneFormModelTest : public ::testing::Test {
protected:
    NewPaneFormModelTest()
    {
        appState.appendTab(tab);
        settings.setActiveTools({"claude", "codex", "cursor", "opencode"});
        // Claude's catalog covers the mixes the tests need: "--continue" available but off,
        // "--verbose" available and on, "--hidden-on" on but unavailable, "--add-dir" unavailable
        // and off. SECRET plays the part of "--hidden-on" among the variables, and the blanks
        // around BASE_URL's value are there to be trimmed.
        settings.setCliOptions(Harness::Claude, {flag("--continue", true), flag("--verbose", true, true),
                                                 valued("--model", true), flag("--hidden-on", false, true),
                                                 valued("--add-dir", false, true)});
        settings.setCliOptions(Harness::Codex, {flag("--search", true), valued("--sandbox", false)});
        settings.setEnvVarOptions(Harness::Claude, {variable("API_KEY", true),
                                                    variable("BASE_URL", true, true, " https://x "),
                                                    variable("SECRET", false, true, "s")});
        settings.setEnvVarOptions(Harness::OpenCode, {variable("OC_ONE", true, true, "1")});
    }

    std::unique_ptr<NewPaneFormModel> form(std::shared_ptr<Pane> refreshing = nullptr)
    {
        return std::make_unique<NewPaneFormModel>(appState, settings, tab, std::move(refreshing));
    }

    Profile profile(const QString& name, Harness harness, QList<ProfileCLIOption> options = {},
                    QList<ProfileEnvVar> variables = {})
    {
        return Profile{Uuid::create(), name, harness, std::move(options), std::move(variables), std::nullopt};
    }

    // home comes first so that it is in place before the settings are built and outlives them.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    std::shared_ptr<Tab> tab = makeTab(QStringLiteral("app"), QStringLiteral("/src/app"));
};

// The active tools are a set without order, so the order must come from the form: Codex before
// OpenCode. "shell" and an unknown name are left out even when listed as active.
TEST_F(NewPaneFormModelTest, ToolsAreTheActiveAgentToolsInFixedOrder)
{
    struct Case {
        QSet<QString> active;
        QList<Harness> tools;
    };
    const std::vector<Case> cases{
        {{"claude"}, {Harness::Claude}},
        {{"opencode", "codex"}, {Harness::Codex, Harness::OpenCode}},
        {{"shell", "cursor", "nonsense"}, {Harness::Cursor}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        settings.setActiveTools(c.active);
        EXPECT_EQ(form()->activeToolList(), c.tools);
    }
}

TEST_F(NewPaneFormModelTest, CatalogsFollowTheSelectedTool)
{
    struct Case {
        Harness harness;
        QStringList options;
        QStringList variables;
    };
    // The fixture sets no options for Cursor and OpenCode, so their expected IDs are read from the
    // settings themselves. Codex, Cursor and Shell have no variables to offer, and Shell has no
    // options either.
    const std::vector<Case> cases{
        {Harness::Claude, {"--continue", "--verbose", "--model", "--hidden-on", "--add-dir"},
         {"API_KEY", "BASE_URL", "SECRET"}},
        {Harness::Codex, {"--search", "--sandbox"}, {}},
        {Harness::Cursor, ids(settings.cliOptions(Harness::Cursor)), {}},
        {Harness::OpenCode, ids(settings.cliOptions(Harness::OpenCode)), {"OC_ONE"}},
        {Harness::Shell, {}, {}},
    };
    const auto f = form();
    for (const Case& c : cases) {
        f->setSelectedHarness(c.harness);
        EXPECT_EQ(ids(f->activeOptions()), c.options) << harnessRawValue(c.harness).toStdString();
        EXPECT_EQ(ids(f->currentEnvVarOptions()), c.variables) << harnessRawValue(c.harness).toStdString();
    }
}

TEST_F(NewPaneFormModelTest, ProfilesDecideWhichOptionsAreShownAtOnce)
{
    // With a profile, a row is shown when its entry is enabled or its last field is true.
    // "--model" is off but has true there, "--hidden-on" has false but is on, and "--continue" has
    // neither and is hidden, although the catalog has it as available.
    const Profile p = profile("p", Harness::Claude,
                              {{"--model", false, std::nullopt, std::nullopt, true},
                               {"--hidden-on", true, std::nullopt, std::nullopt, false},
                               {"--continue", false, std::nullopt, std::nullopt, false},
                               {"--gone", true, std::nullopt, std::nullopt, true}},
                              {{"SECRET", false, "", true}});
    settings.setProfiles({p});
    struct Case {
        std::optional<QUuid> selected;
        QStringList visible, hidden;
        QStringList visibleVars, hiddenVars;
    };
    const std::vector<Case> cases{
        {std::nullopt, {"--continue", "--verbose", "--model"}, {"--hidden-on", "--add-dir"},
         {"API_KEY", "BASE_URL"}, {"SECRET"}},
        // Catalog order; "--gone" names no option; availability plays no part.
        {p.id, {"--model", "--hidden-on"}, {"--continue", "--verbose", "--add-dir"}, {"SECRET"},
         {"API_KEY", "BASE_URL"}},
        // A profile that no longer exists is no profile.
        {Uuid::create(), {"--continue", "--verbose", "--model"}, {"--hidden-on", "--add-dir"},
         {"API_KEY", "BASE_URL"}, {"SECRET"}},
    };
    const auto f = form();
    for (const Case& c : cases) {
        f->setSelectedProfileID(c.selected);
        EXPECT_EQ(f->selectedProfile().has_value(), c.selected == p.id);
        EXPECT_EQ(ids(f->visibleCLIOptions()), c.visible);
        EXPECT_EQ(ids(f->hiddenCLIOptions()), c.hidden);
        EXPECT_EQ(ids(f->visibleEnvVars()), c.visibleVars);
        EXPECT_EQ(ids(f->hiddenEnvVarOptions()), c.hiddenVars);
    }
}

// An option without a state counts as its catalog default in the rows, the command line and
// the summary alike.
TEST_F(NewPaneFormModelTest, OptionSeedingIsOneRuleForRowsArgumentsAndSummary)
{
    const std::shared_ptr<Pane> refreshing = loosePane("old", Harness::Claude);
    struct Case {
        QString name;
        bool refresh;
        QStringList stateIDs;       // states after initializeOptionStatesFromGlobal
        QStringList args;           // buildExtraArgs
        QStringList summaryFlags;   // enabled in the summary
    };
    const std::vector<Case> cases{
        // "--hidden-on" is default-on but not available: no state, and still on everywhere.
        {"new pane", false, {"--continue", "--model", "--verbose"}, {"--verbose", "--hidden-on"},
         {"--verbose", "--hidden-on"}},
        {"refresh resumes", true, {"--continue", "--model", "--verbose"}, {"--continue", "--verbose", "--hidden-on"},
         {"--continue", "--verbose", "--hidden-on"}},
    };
    for (const Case& c : cases) {
        // Refreshing turns "--continue" on although its catalog default is off, so that the pane
        // resumes; that is the one difference between the two rows.
        const auto f = form(c.refresh ? refreshing : nullptr);
        f->initializeOptionStatesFromGlobal();
        // The keys come from a QMap and are in sorted order, with "--model" before "--verbose";
        // the arguments checked next are in catalog order. "--add-dir" and "--hidden-on" get no
        // state because they are unavailable.
        EXPECT_EQ(f->optionStates().keys(), c.stateIDs) << c.name.toStdString();
        EXPECT_EQ(f->buildExtraArgs(), c.args) << c.name.toStdString();
        EXPECT_EQ(f->paneCreationSummary().enabledFlags, c.summaryFlags) << c.name.toStdString();
        QStringList rowsOn;
        for (const CLIOptionConfig& o : f->activeOptions()) {
            if (f->optionState(o).enabled)
                rowsOn << o.id;
        }
        EXPECT_EQ(rowsOn, c.summaryFlags) << c.name.toStdString();
    }

    // Variables: available ones get states; a default-on one without a state shows its value.
    const auto f = form();
    f->initializeOptionStatesFromGlobal();
    EXPECT_EQ(f->envVarStates(), (QMap<QString, OptionState>{{"API_KEY", {false, "", {}}},
                                                             {"BASE_URL", {true, " https://x ", {}}}}));
    // Position 2 is SECRET, which is unavailable and so has no state; its row is built from the
    // default.
    EXPECT_EQ(f->envVarState(settings.envVarOptions(Harness::Claude).at(2)), (OptionState{true, "s", {}}));
    EXPECT_EQ(f->buildExtraEnvVars(), (QMap<QString, QString>{{"BASE_URL", "https://x"}, {"SECRET", "s"}}));
    EXPECT_EQ(f->paneCreationSummary().enabledEnvVarNames, (QStringList{"BASE_URL", "SECRET"}));

    // Codex has no variables; OpenCode's come from its own catalog.
    f->chooseHarness(Harness::Codex);
    EXPECT_TRUE(f->envVarStates().isEmpty());
    EXPECT_TRUE(f->buildExtraEnvVars().isEmpty());
    f->chooseHarness(Harness::OpenCode);
    EXPECT_EQ(f->buildExtraEnvVars(), (QMap<QString, QString>{{"OC_ONE", "1"}}));
}

TEST_F(NewPaneFormModelTest, AProfileFillsTheStatesOfItsOwnToolAndEntries)
{
    // The tool comes with the profile, and so do the states. "--sandbox" is unavailable in the
    // catalog and X is in no catalog at all, yet each gets its state, since the profile's entries
    // decide here.
    const Profile p = profile("codex", Harness::Codex,
                              {{"--sandbox", true, QString(" ro "), std::nullopt, false},
                               {"--search", false, std::nullopt, std::nullopt, true}},
                              {{"X", true, "v", false}});
    settings.setProfiles({p});
    const auto f = form();
    f->chooseProfile(p.id);
    EXPECT_EQ(f->selectedHarness(), Harness::Codex);
    EXPECT_EQ(f->optionStates(), (QMap<QString, OptionState>{{"--sandbox", {true, " ro ", {}}},
                                                             {"--search", {false, "", {}}}}));
    EXPECT_EQ(f->envVarStates(), (QMap<QString, OptionState>{{"X", {true, "v", {}}}}));
    EXPECT_EQ(f->buildExtraArgs(), (QStringList{"--sandbox", "ro"}));
    EXPECT_FALSE(f->isFormModifiedFromProfile());

    // The form counts as modified when it differs from the chosen profile in the tool or in an
    // entry the profile names, and also once no profile is chosen. "--other" isn't named by the
    // profile, so that change doesn't count.
    struct Change {
        QString name;
        std::function<void(NewPaneFormModel&)> apply;
        bool modified;
    };
    const std::vector<Change> changes{
        {"toggle a profiled option", [](NewPaneFormModel& m) { m.setOptionState("--search", {true, "", {}}); }, true},
        {"edit a profiled value", [](NewPaneFormModel& m) { m.setOptionState("--sandbox", {true, "rw", {}}); }, true},
        {"edit a profiled variable", [](NewPaneFormModel& m) { m.setEnvVarState("X", {true, "w", {}}); }, true},
        {"change an unmentioned option", [](NewPaneFormModel& m) { m.setOptionState("--other", {true, "", {}}); },
         false},
        {"another tool", [](NewPaneFormModel& m) { m.setSelectedHarness(Harness::Claude); }, true},
        {"no profile", [](NewPaneFormModel& m) { m.setSelectedProfileID(std::nullopt); }, true},
    };
    for (const Change& c : changes) {
        f->chooseProfile(p.id);
        c.apply(*f);
        EXPECT_EQ(f->isFormModifiedFromProfile(), c.modified) << c.name.toStdString();
    }
}

TEST_F(NewPaneFormModelTest, ExtraArgumentsFollowCatalogOrderAndResumeABoundOpenCodeSession)
{
    const QList<CLIOptionConfig> options{flag("--a", true), valued("--dir", true, true), valued("--m", true)};
    struct Case {
        QMap<QString, OptionState> states;
        QStringList args;
    };
    // A value is trimmed, and a blank one leaves the bare option: "--m" with two spaces gives
    // "--m" alone. For "--dir" the list of values wins over "solo", and its empty item is dropped;
    // with an empty list "solo" is used. An ID outside the catalog gives nothing.
    const std::vector<Case> cases{
        {{}, {}},
        {{{"--m", {true, " x\t", {}}}, {"--a", {true, "", {}}}}, {"--a", "--m", "x"}},
        {{{"--m", {true, "  ", {}}}}, {"--m"}},
        {{{"--dir", {true, "solo", {" one ", "", "two"}}}}, {"--dir", "one", "two"}},
        {{{"--dir", {true, " solo ", {}}}}, {"--dir", "solo"}},
        {{{"--a", {false, "", {}}}, {"--unknown", {true, "", {}}}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewPaneFormModel::buildExtraArgs(options, c.states), c.args);

    const std::shared_ptr<Pane> bound = loosePane("oc", Harness::OpenCode);
    bound->setOpencodeSessionID(QStringLiteral("ses_1"));
    settings.setCliOptions(Harness::OpenCode, {flag("--print-logs", true, true), valued("--session", true)});
    // Without a state for "--session", the bound session is resumed by adding its ID. A state that
    // is set wins, and the option must not come twice: "mine" replaces "ses_1".
    struct Refresh {
        QMap<QString, OptionState> states;
        QStringList args;
    };
    const std::vector<Refresh> refreshes{
        {{}, {"--print-logs", "--session", "ses_1"}},
        {{{"--session", {true, "mine", {}}}}, {"--print-logs", "--session", "mine"}},
    };
    for (const Refresh& r : refreshes) {
        const auto f = form(bound);
        f->setSelectedHarness(Harness::OpenCode);
        f->setOptionStates(r.states);
        EXPECT_EQ(f->buildExtraArgs(), r.args);
    }
    // A new pane never resumes, whatever pane of the tab is bound.
    const auto fresh = form();
    fresh->setSelectedHarness(Harness::OpenCode);
    EXPECT_EQ(fresh->buildExtraArgs(), QStringList{"--print-logs"});
}

TEST_F(NewPaneFormModelTest, ValidationMessagesComeInOrder)
{
    const QString badName = "Name may only contain letters, digits, dots, underscores, and dashes. For a branch, use "
                            "a ref such as origin/feature.";
    const QString duplicate = "A pane with this worktree is already open.";
    addPane(tab, "taken");
    // A second tab on the same folder shares its worktree names, so "elsewhere" counts as taken
    // for the form's own tab. The tab on the other folder doesn't share them, and "free" stays
    // free.
    const std::shared_ptr<Tab> sameFolder = makeTab("same", "/src/app");
    addPane(sameFolder, "elsewhere");
    addPane(sameFolder, "my worktree");
    const std::shared_ptr<Tab> otherFolder = makeTab("other", "/src/other");
    addPane(otherFolder, "free");
    appState.appendTab(sameFolder);
    appState.appendTab(otherFolder);

    struct Case {
        QString input;
        std::optional<QString> message;
        bool canSubmit;
    };
    // Blank input blocks submitting without an error message. "my worktree" breaks both rules and
    // gets the name message, so that check comes first. The inputs with a slash pass despite their
    // space, and "Taken" differs from "taken" by case alone.
    const std::vector<Case> cases{
        {"", std::nullopt, false},
        {"  \n", std::nullopt, false},
        {"feature-x", std::nullopt, true},
        {" feature_x.2 ", std::nullopt, true},
        {"origin/feature x", std::nullopt, true},
        {"refs/heads/a b", std::nullopt, true},
        {"my worktree", badName, false},
        {"a:b", badName, false},
        {"..", badName, false},
        {"taken", duplicate, false},
        {"elsewhere", duplicate, false},
        {"free", std::nullopt, true},
        {"Taken", std::nullopt, true},
    };
    const auto f = form();
    for (const Case& c : cases) {
        f->setSessionInput(c.input);
        EXPECT_EQ(f->validationError(), c.message) << c.input.toStdString();
        EXPECT_EQ(f->canSubmit(), c.canSubmit) << c.input.toStdString();
    }

    // Without an active tool nothing can be submitted.
    settings.setActiveTools({});
    f->setSessionInput("feature-x");
    EXPECT_FALSE(f->canSubmit());
}

// This name has a space and a colon, which a new pane would refuse, and it is also the name of an
// open pane. In a refresh neither matters, and even an empty input can be submitted as long as a
// tool is active.
TEST_F(NewPaneFormModelTest, ARefreshAcceptsAnyPaneNameAndNeedsOnlyATool)
{
    const std::shared_ptr<Pane> pane = addPane(tab, "my pane: two");
    const auto f = form(pane);
    f->prepareForPresentation();
    EXPECT_EQ(f->sessionInput(), "my pane: two");
    EXPECT_EQ(f->validationError(), std::nullopt);
    EXPECT_TRUE(f->canSubmit());
    f->setSessionInput("");
    EXPECT_TRUE(f->canSubmit());
    settings.setActiveTools({});
    EXPECT_FALSE(f->canSubmit());
}

TEST_F(NewPaneFormModelTest, ThePathPreviewShowsTheTextAsTyped)
{
    struct Case {
        QString directory;
        QString input;
        QString preview;
    };
    // The first part is the last folder name of the tab's directory, with or without a slash at
    // its end. The input is trimmed, a slash inside it is kept, and an empty input shows "<name>".
    const std::vector<Case> cases{
        {"/src/repo", "", "repo/.zenquil/worktrees/<name>"},
        {"/src/repo", " login ", "repo/.zenquil/worktrees/login"},
        {"/src/repo/", "origin/feature", "repo/.zenquil/worktrees/origin/feature"},
    };
    for (const Case& c : cases) {
        tab->setDirectory(c.directory);
        const auto f = form();
        f->setSessionInput(c.input);
        EXPECT_EQ(f->worktreePathPreview(), c.preview);
    }
}

TEST_F(NewPaneFormModelTest, SummaryTexts)
{
    // The line counts are written with the default locale's group separators, as in "50,000"; the
    // default is global to the process, so it is set to the C locale at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        QString name;
        std::function<void(NewPaneFormModel&)> setUp;
        QString title, detail, settingsText;
    };
    // In the defaults row the title counts options and variables together: "--verbose",
    // "--hidden-on", BASE_URL and SECRET make 4. The 3 more are the rows hidden for being
    // unavailable, "--hidden-on", "--add-dir" and SECRET, so an entry can be in both counts.
    const std::vector<Case> cases{
        {"defaults",
         [](NewPaneFormModel& m) { m.initializeOptionStatesFromGlobal(); },
         "4 options configured", "--verbose, --hidden-on \u2022 2 environment variables \u2022 3 more available",
         "Priority off • Control on • Global scrollback"},
        {"nothing on",
         [this](NewPaneFormModel& m) {
             settings.setCliOptions(Harness::Claude, {flag("--x", true)});
             settings.setEnvVarOptions(Harness::Claude, {});
             m.initializeOptionStatesFromGlobal();
             m.setIsPriority(true);
             m.setScrollbackOverride(ScrollbackLimit::finite(20));
         },
         "No pane-specific options", "Choose CLI flags, MCP servers, or environment variables.",
         "Priority on • Control on • 100 lines"},
        {"one hidden",
         [this](NewPaneFormModel& m) {
             settings.setCliOptions(Harness::Claude, {flag("--x", false)});
             settings.setEnvVarOptions(Harness::Claude, {});
             // Without priority notifications the summary drops its priority part altogether,
             // instead of showing it as off.
             settings.setIsPriorityNotificationsEnabled(false);
             settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::Never);
             m.setScrollbackOverride(ScrollbackLimit::unlimited());
         },
         "Configure options for this pane", "1 more available", "Control off • 50,000 lines"},
        {"one on, ask off",
         [this](NewPaneFormModel& m) {
             // No states are initialised in this row, yet "--x" is counted, by way of its catalog
             // default.
             settings.setCliOptions(Harness::Claude, {flag("--x", true, true)});
             settings.setEnvVarOptions(Harness::Claude, {});
             settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);
             m.setAgentControlInjectionEnabled(false);
             m.setScrollbackOverride(ScrollbackLimit::finite(12345));
         },
         "1 option configured", "--x", "Priority off • Control off • 12,345 lines"},
    };
    // The priority switch and the policy are reset after each row but Claude's catalogs are not,
    // so the row named defaults has to run first, while the catalogs set up by the fixture are
    // still in place.
    for (const Case& c : cases) {
        const auto f = form();
        c.setUp(*f);
        EXPECT_EQ(f->paneCreationSummary().title(), c.title) << c.name.toStdString();
        EXPECT_EQ(f->paneCreationSummary().detail(), c.detail) << c.name.toStdString();
        EXPECT_EQ(f->advancedSettingsSummary(), c.settingsText) << c.name.toStdString();
        settings.setIsPriorityNotificationsEnabled(true);
        settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOn);
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(NewPaneFormModelTest, SubmissionValuesFollowPolicyAndTypedLineCount)
{
    struct Case {
        std::optional<ScrollbackLimit> override;
        QString typed;
        std::optional<ScrollbackLimit> effective;
    };
    // The typed count matters for a finite override alone: none and unlimited ignore "300".
    // Otherwise it is held between 100 and 50,000, so "20" gives 100 and "999999" gives 50,000.
    // Text that isn't taken as a number, such as "" or "1,000", leaves the override's 2000.
    const std::vector<Case> cases{
        {std::nullopt, "300", std::nullopt},
        {ScrollbackLimit::unlimited(), "300", ScrollbackLimit::unlimited()},
        {ScrollbackLimit::finite(2000), "20", ScrollbackLimit::finite(100)},
        {ScrollbackLimit::finite(2000), "999999", ScrollbackLimit::finite(50000)},
        {ScrollbackLimit::finite(2000), "+700", ScrollbackLimit::finite(700)},
        {ScrollbackLimit::finite(2000), "", ScrollbackLimit::finite(2000)},
        {ScrollbackLimit::finite(2000), "1,000", ScrollbackLimit::finite(2000)},
    };
    const auto f = form();
    for (const Case& c : cases) {
        f->setScrollbackOverride(c.override);
        f->setScrollbackLinesText(c.typed);
        EXPECT_EQ(f->effectiveScrollback(), c.effective) << c.typed.toStdString();
    }

    struct Policy {
        AgentControlInjectionPolicy policy;
        bool toggle;
        bool effective;
    };
    // Each row sets the switch against what the policy's name suggests, so the result shows which
    // of them decided: Always and Never overrule the switch, the two Ask policies follow it.
    const std::vector<Policy> policies{
        {AgentControlInjectionPolicy::Always, false, true}, {AgentControlInjectionPolicy::Never, true, false},
        {AgentControlInjectionPolicy::AskOn, false, false}, {AgentControlInjectionPolicy::AskOff, true, true},
    };
    for (const Policy& p : policies) {
        settings.setAgentControlInjectionPolicy(p.policy);
        f->setAgentControlInjectionEnabled(p.toggle);
        // The request carries the switch; the creation and the summary apply the policy.
        EXPECT_EQ(f->makeRequest().agentControlInjectionRequested, std::optional<bool>(p.toggle));
        EXPECT_EQ(f->effectiveAgentControlInjection(), p.effective);
    }
}

TEST_F(NewPaneFormModelTest, PresentationPresetsTheFormForEachMode)
{
    const Profile codex = profile("c", Harness::Codex);
    const Profile inactive = profile("o", Harness::OpenCode);
    // The profile of the inactive tool is first in the list and must be passed over; the one whose
    // tool is active is chosen, and the form's tool is taken from it.
    settings.setProfiles({inactive, codex});
    settings.setActiveTools({"codex", "cursor"});
    // AskOff makes the switch start off in a new form. The refresh below takes it from the pane,
    // where it is on.
    settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);

    const auto fresh = form();
    fresh->prepareForPresentation();
    EXPECT_EQ(fresh->selectedProfileID(), codex.id);
    EXPECT_EQ(fresh->selectedHarness(), Harness::Codex);
    EXPECT_FALSE(fresh->agentControlInjectionEnabled());

    // The refreshed pane's tool is inactive: the first active tool replaces it.
    const std::shared_ptr<Pane> pane = addPane(tab, "p", Harness::Claude);
    pane->setAgentControlInjectionEnabled(true);
    pane->setScrollbackOverride(ScrollbackLimit::finite(700));
    const auto refresh = form(pane);
    refresh->prepareForPresentation();
    EXPECT_EQ(refresh->sessionInput(), "p");
    EXPECT_EQ(refresh->selectedHarness(), Harness::Codex);
    EXPECT_EQ(refresh->selectedProfileID(), std::nullopt);
    EXPECT_EQ(refresh->scrollbackOverride(), ScrollbackLimit::finite(700));
    EXPECT_TRUE(refresh->agentControlInjectionEnabled());
    // "--sandbox" is unavailable, so seeding from Codex's catalog leaves "--search"; the states
    // belong to the tool that replaced Claude.
    EXPECT_EQ(refresh->optionStates().keys(), QStringList{"--search"});
}

TEST_F(NewPaneFormModelTest, TheSheetHearsOfWorkspaceChangesThatValidationReads)
{
    const auto f = form();
    f->setSessionInput("later");
    QSignalSpy derived(f.get(), &NewPaneFormModel::derivedStateChanged);
    // The tab and its pane are added after the form was built, so the form has to follow later
    // arrivals and not just what it found at the start.
    const std::shared_ptr<Tab> other = makeTab("other", "/src/app");
    appState.appendTab(other);
    const std::shared_ptr<Pane> pane = addPane(other, "x");
    const int beforeRename = int(derived.size());
    pane->setName("later");
    EXPECT_GT(derived.size(), beforeRename);
    EXPECT_EQ(f->validationError(), QString("A pane with this worktree is already open."));
    settings.setActiveTools({});
    EXPECT_GT(derived.size(), beforeRename + 1);
}

} // namespace
} // namespace zenquil
