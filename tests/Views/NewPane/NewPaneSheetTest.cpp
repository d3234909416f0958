/*
 * Drives the New Pane sheet as a user would, with clicks and keys, and checks the request that
 * comes out. The fixture seeds settings and a tab, and makeSheet gives the sheet a submit callback
 * that stores each request in a list. Sub-sheets for options, further settings and profiles are
 * opened from the main sheet and edit the same form. Tests that look at saved files first wait for
 * the settings writer. One test replaces the callback with the real creation flow to see the
 * loading pane arrive in the tab.
 */
#include "Views/NewPane/NewPaneSheet.h"

#include "Models/AgentControlSettings.h"
#include "Models/AppSettings.h"
#include "Models/Profile.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/Uuid.h"
#include "Views/NewPane/CLIOptionsSheet.h"
#include "Views/NewPane/MoreSettingsSheet.h"
#include "Views/NewPane/SaveProfileSheet.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/NewPaneFormModel.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "support/ScopedSettingsWriter.h"
#include "support/TestEnvironment.h"

#include "Workspace/WorkspaceTestDoubles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

// An option that is not available is left out of the options sheet until its hidden section is
// opened. One with defaultOn is on without a click, as "--verbose" shows in the request test.
CLIOptionConfig flag(const QString& id, bool available, bool defaultOn = false)
{
    CLIOptionConfig o;
    o.id = id;
    o.isAvailable = available;
    o.isDefaultEnabled = defaultOn;
    o.isUserAdded = true;
    return o;
}

// Takes typed text, so its row also has a value field named after the id.
CLIOptionConfig valued(const QString& id, bool available)
{
    CLIOptionConfig o = flag(id, available);
    o.customIsStringType = true;
    return o;
}

// Variables made here differ only in id and availability, so any other difference in how their
// rows behave comes from the id.
EnvVarConfig variable(const QString& id, bool available)
{
    EnvVarConfig v;
    v.id = id;
    v.isAvailable = available;
    v.isUserAdded = true;
    return v;
}

// Gives null when no child has both the name and the type, which also makes it a check that a
// control is absent.
template <class T>
T* named(const QObject& root, const QString& name)
{
    return root.findChild<T*>(name);
}

// The text must match exactly. Rows in an unopened hidden section have no check box yet, so null
// is how the tests see that a row is hidden.
QCheckBox* toggleLabelled(const QObject& root, const QString& text)
{
    for (QCheckBox* box : root.findChildren<QCheckBox*>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

QLineEdit* valueFieldOf(QCheckBox* toggle)
{
    // The variable's row holds its switch and its "Value" field.
    for (QWidget* row = toggle ? toggle->parentWidget() : nullptr; row; row = row->parentWidget()) {
        // The search covers all descendants of each ancestor, so the first ancestor with a match
        // is the closest one around the switch. The placeholder keeps other line edits, such as an
        // option's value field, from being taken. A null toggle gives null.
        for (QLineEdit* field : row->findChildren<QLineEdit*>()) {
            if (field->placeholderText() == QStringLiteral("Value"))
                return field;
        }
    }
    return nullptr;
}

class NewPaneSheetTest : public ::testing::Test {
protected:
    // Seeds the state that all the tests start from. Claude Code is the first active tool and is
    // what a new sheet starts with when no profile exists.
    NewPaneSheetTest()
    {
        appState.appendTab(tab);
        appState.setActiveTabID(tab->id());
        settings.setActiveTools({"claude", "codex"});
        // One option of each kind: on by default, taking a value, and hidden. The tests rely on
        // this order for the arguments and on "HIDDEN_VAR" being the third variable.
        settings.setCliOptions(Harness::Claude,
                               {flag("--verbose", true, true), valued("--model", true), flag("--debug", false)});
        settings.setCliOptions(Harness::Codex, {flag("--search", true)});
        settings.setEnvVarOptions(Harness::Claude,
                                  {variable("API_TOKEN", true), variable("BASE_URL", true), variable("HIDDEN_VAR", false)});
        settings.setEnvVarOptions(Harness::OpenCode, {});
        // Under this policy the user is asked and the switch starts off, so one click in the
        // further settings turns it on.
        settings.setAgentControlInjectionPolicy(AgentControlInjectionPolicy::AskOff);
        settings.setIsPriorityNotificationsEnabled(true);
    }

    // The sheet with a stand-in for the creation flow that records what a submission decides.
    std::unique_ptr<NewPaneSheet> makeSheet(std::shared_ptr<Pane> refreshing = nullptr)
    {
        // The seeded settings are the stored state; what follows is written.
        if (!writer)
            writer = std::make_unique<testing::ScopedSettingsWriter>(settings);
        auto sheet = std::make_unique<NewPaneSheet>(tab, std::move(refreshing), appState, settings,
                                                    [this](NewPaneFormModel& form) {
                                                        // The request is taken from the form before the
                                                        // submission is finished, which closes the sheet.
                                                        // Both happen within the click, so tests can read
                                                        // requests straight afterwards.
                                                        requests << form.makeRequest();
                                                        form.finishSubmission();
                                                    });
        sheet->show();
        return sheet;
    }

    // The order of these members matters. The home comes first because the tab's folder is a path
    // inside it, and the writer follows the settings it refers to, so it is destroyed before them.
    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    // Empty until the first makeSheet, so changes a test makes to the settings before that count
    // as already stored.
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    std::shared_ptr<Tab> tab = testing::makeTab(QStringLiteral("app"), home.path("app"));
    QList<PaneCreationRequest> requests;
};

TEST_F(NewPaneSheetTest, EveryControlCarriesItsIdentifierAndText)
{
    // Set before the sheet is built, because the sheet picks its first profile when it opens.
    settings.setProfiles({Profile{Uuid::create(), "Base", Harness::Claude, {}, {}, std::nullopt}});
    auto sheet = makeSheet();
    for (const char* id : {"new-pane-profile-picker", "new-pane-cli-picker", "new-pane-name-field", "new-pane-name-error",
                           "new-pane-cli-options-button", "new-pane-more-settings-button", "new-pane-cancel-button",
                           "new-pane-save-profile-button", "new-pane-open-button"})
        EXPECT_NE(sheet->findChild<QWidget*>(id), nullptr) << id;
    EXPECT_EQ(named<QPushButton>(*sheet, "new-pane-open-button")->text(), "Create Pane");
    // The ampersand is shown, not taken as a mnemonic ("Save Profile _Create").
    const QString saveProfile = named<QPushButton>(*sheet, "new-pane-save-profile-button")->text();
    EXPECT_EQ(saveProfile, "Save Profile && Create");
    EXPECT_TRUE(QKeySequence::mnemonic(saveProfile).isEmpty());
    EXPECT_EQ(named<QLineEdit>(*sheet, "new-pane-name-field")->placeholderText(),
              QStringLiteral("auth-refactor, origin/feature, my-worktree, …"));
    // The first profile of an active tool is selected: no tool picker, and nothing to save yet.
    auto* picker = named<QComboBox>(*sheet, "new-pane-profile-picker");
    EXPECT_EQ(picker->currentText(), "Base (Claude Code)");
    // "Custom" is entry 0, the index passed to activated below. That signal stands for a choice by
    // the user; changing the current index in code would not emit it.
    EXPECT_EQ(picker->itemText(0), "Custom");
    EXPECT_FALSE(named<QWidget>(*sheet, "new-pane-cli-picker")->isVisibleTo(sheet.get()));
    // "Custom" brings the tool picker back with the profile's tool still chosen.
    emit picker->activated(0);
    EXPECT_TRUE(named<QWidget>(*sheet, "new-pane-cli-picker")->isVisibleTo(sheet.get()));
    EXPECT_TRUE(named<QToolButton>(*sheet, "new-pane-cli-picker-claude")->isChecked());
    EXPECT_FALSE(named<QWidget>(*sheet, "new-pane-name-error")->isVisibleTo(sheet.get()));
    // Nothing typed: no submission.
    EXPECT_FALSE(named<QPushButton>(*sheet, "new-pane-open-button")->isEnabled());
}

TEST_F(NewPaneSheetTest, AWholeCreationReachesTheExactRequest)
{
    auto sheet = makeSheet();
    // Away to Codex and back: the options start again from the Claude Code catalog.
    QTest::mouseClick(named<QToolButton>(*sheet, "new-pane-cli-picker-codex"), Qt::LeftButton);
    EXPECT_EQ(sheet->form().selectedHarness(), Harness::Codex);
    QTest::mouseClick(named<QToolButton>(*sheet, "new-pane-cli-picker-claude"), Qt::LeftButton);
    QTest::keyClicks(named<QLineEdit>(*sheet, "new-pane-name-field"), "feature-x");

    // The click returns with the options sheet open, so the test can go on working in it.
    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-cli-options-button"), Qt::LeftButton);
    CLIOptionsSheet* options = sheet->cliOptionsSheet();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->objectName(), "new-pane-cli-options-sheet");
    EXPECT_NE(named<QWidget>(*options, "new-pane-cli-options-content-scroll-view"), nullptr);
    QCheckBox* model = toggleLabelled(*options, "--model");
    ASSERT_NE(model, nullptr);
    auto* modelValue = named<QLineEdit>(*options, "cli-option-value-field---model");
    ASSERT_NE(modelValue, nullptr);
    // The field is there from the start but takes no typing until its option is switched on.
    EXPECT_FALSE(modelValue->isEnabled());
    model->click();
    EXPECT_TRUE(modelValue->isEnabled());
    QTest::keyClicks(modelValue, "opus");
    // A hidden option shows behind its disclosure.
    EXPECT_EQ(toggleLabelled(*options, "--debug"), nullptr);
    named<QToolButton>(*options, "new-pane-show-hidden-options-button")->click();
    ASSERT_NE(toggleLabelled(*options, "--debug"), nullptr);
    QCheckBox* token = toggleLabelled(*options, "API_TOKEN");
    ASSERT_NE(token, nullptr);
    token->click();
    QTest::keyClicks(valueFieldOf(token), "abc");
    // Three entries are on at this point: "--verbose" by default, "--model" and "API_TOKEN" by
    // click. "--debug" was only brought into view and does not count.
    QTest::mouseClick(named<QPushButton>(*options, "new-pane-cli-options-done-button"), Qt::LeftButton);
    // The edits are the parent's: its card already counts them.
    EXPECT_EQ(named<QPushButton>(*sheet, "new-pane-cli-options-button")->findChildren<QLabel*>()[1]->text(),
              "3 options configured");

    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-more-settings-button"), Qt::LeftButton);
    MoreSettingsSheet* more = sheet->moreSettingsSheet();
    ASSERT_NE(more, nullptr);
    named<QCheckBox>(*more, "new-pane-priority-toggle")->click();
    named<QCheckBox>(*more, "new-pane-agent-control-toggle")->click();
    auto* mode = named<QComboBox>(*more, "new-pane-scrollback-mode-picker");
    // The entry is found by its data, so its label and position can change freely.
    const int unlimited = mode->findData(QStringLiteral("unlimited"));
    mode->setCurrentIndex(unlimited);
    // setCurrentIndex does not emit activated, so the user's choice is signalled by hand.
    emit mode->activated(unlimited);
    QTest::mouseClick(named<QPushButton>(*more, "new-pane-advanced-settings-done-button"), Qt::LeftButton);
    // The summary writes the unlimited choice as 50,000 lines, while the request below carries the
    // unlimited value itself.
    EXPECT_EQ(sheet->form().advancedSettingsSummary(), QStringLiteral("Priority on \u2022 Control on \u2022 50,000 lines"));

    // Return in the session field submits.
    QTest::keyClick(named<QLineEdit>(*sheet, "new-pane-name-field"), Qt::Key_Return);
    ASSERT_EQ(requests.size(), 1);
    const PaneCreationRequest& r = requests.first();
    EXPECT_EQ(r.tab, tab);
    EXPECT_EQ(r.refreshingPane, nullptr);
    EXPECT_EQ(r.name, "feature-x");
    EXPECT_EQ(r.harness, Harness::Claude);
    // No profile was seeded, so the form stands on "Custom" and the request names none.
    EXPECT_EQ(r.profileID, std::nullopt);
    // Arguments follow the catalog's order. A flag gives its id alone, and an option with a value
    // gives two separate arguments, "--model" and "opus".
    EXPECT_EQ(r.extraArgs, (QStringList{"--verbose", "--model", "opus"}));
    // Only variables that are switched on are passed, so "BASE_URL" is missing although it is
    // visible.
    EXPECT_EQ(r.extraEnvVars, (QMap<QString, QString>{{"API_TOKEN", "abc"}}));
    EXPECT_EQ(r.agentControlInjectionRequested, std::optional<bool>(true));
    EXPECT_EQ(r.scrollbackOverride, ScrollbackLimit::unlimited());
    EXPECT_TRUE(r.isPriority);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(NewPaneSheetTest, KeyboardSubmitsOnlyWhenItCanAndEscapeCancels)
{
    auto sheet = makeSheet();
    QLineEdit* field = named<QLineEdit>(*sheet, "new-pane-name-field");
    // With an empty name, Return must neither submit nor close the sheet.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClicks(field, "has space/..");
    // Whether this text is refused is left to the form. When it is, the label must show the form's
    // own message and Return must do nothing.
    if (sheet->form().validationError()) {
        EXPECT_TRUE(named<QWidget>(*sheet, "new-pane-name-error")->isVisibleTo(sheet.get()));
        EXPECT_EQ(named<QLabel>(*sheet, "new-pane-name-error")->text(), *sheet->form().validationError());
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(requests.isEmpty());
    }
    // Rejected and no request: leaving by Escape discards what was typed.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(NewPaneSheetTest, SaveProfileAndCreateWritesTheProfileAndCreatesFromIt)
{
    auto sheet = makeSheet();
    QTest::keyClicks(named<QLineEdit>(*sheet, "new-pane-name-field"), "side");
    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-save-profile-button"), Qt::LeftButton);
    // The sheet deletes itself once it is done, which a wait for the writer may already run.
    QPointer<SaveProfileSheet> save = sheet->saveProfileSheet();
    ASSERT_NE(save, nullptr);
    // Opened with "Custom": empty and not yet savable.
    EXPECT_EQ(save->nameField()->text(), "");
    EXPECT_FALSE(save->saveButton()->isEnabled());
    EXPECT_NE(save->findChild<QLabel*>(), nullptr);
    // The line has no object name of its own to search for, so all labels are looked through.
    bool harnessLine = false;
    for (QLabel* l : save->findChildren<QLabel*>())
        harnessLine = harnessLine || l->text() == "Harness: Claude Code";
    EXPECT_TRUE(harnessLine);
    // The spaces around the name are there to be trimmed: the stored profile is called "Quick".
    // Return in this field saves and also submits the sheet underneath.
    QTest::keyClicks(save->nameField(), "  Quick  ");
    QTest::keyClick(save->nameField(), Qt::Key_Return);

    ASSERT_EQ(settings.profiles().size(), 1);
    const Profile& profile = settings.profiles().last();
    EXPECT_EQ(profile.name, "Quick");
    EXPECT_EQ(profile.harness, Harness::Claude);
    // The form moves to the new profile before the request is made, which is how the request gets
    // the profile's id.
    EXPECT_EQ(sheet->form().selectedProfileID(), profile.id);
    // The settings in memory change at once, but the file is written later. Reading it without
    // this wait could find old content or no file.
    writer->waitForWrites();
    QFile file(SettingsPersistence::filePath(SettingsPersistence::profilesFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"Quick\""));
    // No read or write permission may be left for the group or for others.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().profileID, profile.id);
    EXPECT_EQ(requests.first().name, "side");
    EXPECT_FALSE(sheet->isVisible());
    // The pointer turns null when the sheet has been deleted. Closed but not yet deleted is
    // accepted too.
    EXPECT_TRUE(save.isNull() || !save->isVisible());
}

TEST_F(NewPaneSheetTest, ShowInAllProfilesMarksAndSavesTheCatalog)
{
    auto sheet = makeSheet();
    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-cli-options-button"), Qt::LeftButton);
    CLIOptionsSheet* options = sheet->cliOptionsSheet();
    // The variable has no row to switch on until this section is opened.
    named<QToolButton>(*options, "new-pane-show-hidden-env-vars-button")->click();
    QCheckBox* hidden = toggleLabelled(*options, "HIDDEN_VAR");
    ASSERT_NE(hidden, nullptr);
    hidden->click();
    QPushButton* add = nullptr;
    for (QPushButton* b : options->findChildren<QPushButton*>()) {
        // Other rows may hold the same button out of sight, so only a visible one is taken. It is
        // looked up after the variable has been switched on.
        if (b->text() == "Show in all profiles" && b->isVisibleTo(options))
            add = b;
    }
    ASSERT_NE(add, nullptr);
    add->click();
    // Index 2 is "HIDDEN_VAR" in the seeded list. The click changes the catalog itself, not just
    // this sheet's copy.
    EXPECT_TRUE(settings.envVarOptions(Harness::Claude)[2].isAvailable);
    writer->waitForWrites();
    QFile file(SettingsPersistence::filePath(SettingsPersistence::envVarsFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("HIDDEN_VAR"));
    // The row's state is untouched, and the variable now stands among the visible ones.
    EXPECT_TRUE(sheet->form().envVarStates().value("HIDDEN_VAR").enabled);
    EXPECT_NE(toggleLabelled(*options, "HIDDEN_VAR"), nullptr);
}

TEST_F(NewPaneSheetTest, ASecretValueIsMaskedUntilItsRowIsRevealed)
{
    auto sheet = makeSheet();
    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-cli-options-button"), Qt::LeftButton);
    CLIOptionsSheet* options = sheet->cliOptionsSheet();
    QLineEdit* secret = valueFieldOf(toggleLabelled(*options, "API_TOKEN"));
    QLineEdit* plain = valueFieldOf(toggleLabelled(*options, "BASE_URL"));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(plain->echoMode(), QLineEdit::Normal);
    const auto reveals = options->findChildren<QToolButton*>("new-pane-env-var-reveal-button");
    // The plain variable's row has no reveal button, so exactly one is found.
    ASSERT_EQ(reveals.size(), 1);
    reveals.first()->click();
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    // The same button hides the value again.
    reveals.first()->click();
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
}

TEST_F(NewPaneSheetTest, RefreshFormShowsThePaneAndRelaunchesIt)
{
    std::shared_ptr<Pane> pane = testing::addPane(tab, QStringLiteral("api"), Harness::Codex);
    // Passing a pane turns the sheet into the refresh form, filled from that pane.
    auto sheet = makeSheet(pane);
    EXPECT_EQ(sheet->windowTitle(), "Refresh Pane");
    auto* field = named<QLineEdit>(*sheet, "new-pane-name-field");
    EXPECT_EQ(field->text(), "api");
    EXPECT_FALSE(field->isEnabled());
    // The save button is not created at all in this form, while the profile picker exists but
    // stays hidden.
    EXPECT_EQ(named<QPushButton>(*sheet, "new-pane-save-profile-button"), nullptr);
    EXPECT_FALSE(named<QWidget>(*sheet, "new-pane-profile-picker")->isVisibleTo(sheet.get()));
    EXPECT_TRUE(named<QToolButton>(*sheet, "new-pane-cli-picker-codex")->isChecked());
    auto* open = named<QPushButton>(*sheet, "new-pane-open-button");
    EXPECT_EQ(open->text(), "Refresh");
    // The name field is disabled, yet the form can be submitted because the name comes from the
    // pane.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().refreshingPane, pane);
    EXPECT_EQ(requests.first().harness, Harness::Codex);
}

// The standard submission: the flow adds the loading pane at once and the sheet closes.
class RecordingLaunch final : public PaneSetupLaunch {
public:
    // Reports success and starts nothing.
    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>&, const QString&, const QStringList&,
                const QMap<QString, QString>&, AppSettings*) override
    {
        return true;
    }
};

// A QCoro task begins running when it is called, and this one never suspends, so the answer is
// ready by the time the caller gets it.
QCoro::Task<bool> foundTool(bool value)
{
    co_return value;
}

// The sheet says a tool is missing before anything is made, and refuses it for a new pane.
TEST_F(NewPaneSheetTest, AToolThatCannotBeFoundIsNamedAndCannotBeUsed)
{
    // Set before the sheet is built, since each lookup is expected to receive this shell.
    settings.setPreferredShell(QStringLiteral("/bin/test-shell"));
    auto sheet = makeSheet();
    QStringList asked;
    // The coroutine is the free function and not the lambda, so it does not depend on the lambda's
    // captures staying alive.
    sheet->lookUpTools([&asked](Harness tool, QString shell) {
        asked << harnessRawValue(tool) + " " + shell;
        return foundTool(tool != Harness::Codex);
    });
    // Each active tool is asked for once, in the order of the settings.
    EXPECT_EQ(asked, (QStringList{"claude /bin/test-shell", "codex /bin/test-shell"}));
    // A valid name is typed first, so that the button's state depends on the tool alone.
    QTest::keyClicks(named<QLineEdit>(*sheet, "new-pane-name-field"), "w");

    struct Case {
        Harness tool;
        std::optional<QString> message;
    };
    const std::vector<Case> cases{
        {Harness::Codex, QString("Codex binary not found in PATH. Install Codex or check your shell configuration.")},
        {Harness::Claude, std::nullopt},
    };
    // Codex comes first, so the second case also shows that the message disappears and the button
    // comes back once a tool that was found is chosen.
    for (const Case& c : cases) {
        sheet->form().chooseHarness(c.tool);
        EXPECT_EQ(named<QWidget>(*sheet, "new-pane-name-error")->isVisibleTo(sheet.get()), c.message.has_value());
        EXPECT_EQ(named<QPushButton>(*sheet, "new-pane-open-button")->isEnabled(), !c.message);
        if (c.message) {
            EXPECT_EQ(named<QLabel>(*sheet, "new-pane-name-error")->text(), *c.message);
            // Called directly because the button is disabled: create must refuse on its own as
            // well.
            sheet->create();
            EXPECT_TRUE(requests.isEmpty());
        }
    }
}

TEST_F(NewPaneSheetTest, FlowSubmitAddsTheLoadingPane)
{
    PaneCreationFlow::Dependencies dependencies;
    dependencies.launch = std::make_shared<RecordingLaunch>();
    // Built without makeSheet, since this test needs the flow's own submit function and not the
    // recording one.
    auto sheet = std::make_unique<NewPaneSheet>(
        tab, nullptr, appState, settings,
        NewPaneSheet::flowSubmit(std::make_shared<PaneCreationFlow>(appState, settings, dependencies)));
    sheet->show();
    QTest::keyClicks(named<QLineEdit>(*sheet, "new-pane-name-field"), "loader");
    QTest::mouseClick(named<QPushButton>(*sheet, "new-pane-open-button"), Qt::LeftButton);
    // The pane is in the tab as soon as the click returns, with no waiting for the setup behind
    // it.
    ASSERT_EQ(tab->panes().size(), 1);
    EXPECT_EQ(tab->panes().first()->name(), "loader");
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
} // namespace zenquil
