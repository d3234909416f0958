/*
 * Tests the profile editor sheet as a whole, with AppSettings behind it and settings files in a
 * test home. The fixture fills the catalogs, then attaches the writer, so that later changes to
 * the settings reach the files. A test opens a sheet on a stored profile or on none, finds its
 * widgets by object name or its rows by id, and edits drafts that the sheet keeps per entry.
 * Saving builds a Profile from those drafts and hands it to a callback that puts it in saved,
 * whereas catalog changes go straight to the settings. Opening another sheet destroys the one
 * before it.
 */
#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/Settings/Profiles/ProfileEditorEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenEnvVarRow.h"
#include "Views/Settings/Profiles/ProfileEditorHiddenOptionRow.h"
#include "Views/Settings/Profiles/ProfileEditorOptionRow.h"
#include "Views/Settings/Profiles/ProfileEditorSheet.h"
#include "Views/Settings/StatusLine/AddCustomStatusLineFieldSheet.h"
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"
#include "Workspace/AppState.h"
#include "support/TestEnvironment.h"

#include "ProfilesTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::flag;
using testing::profileNamed;
using testing::settingsFile;
using testing::profileVariable;

// Holds one sheet at a time together with the settings and state it works on. Tests change
// appSettings either before open(), to choose what the sheet starts from, or while it is open, to
// see it follow.
class ProfileEditorSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsPersistence::resetRejectedFilesForTesting();
        appSettings.setActiveTools({"claude", "codex"});
        // Catalog order differs from id order on purpose.
        appSettings.setCliOptions(Harness::Claude, {flag("--zeta", true, true), flag("--alpha", false),
                                                    flag("--value", true, false, true), flag("--hidden-on", false)});
        // After the id, flag() takes availability, default on, and whether a value is expected. So
        // --codex-a starts on and --codex-b off, while in the Claude list --alpha and --hidden-on
        // are hidden and, despite its name, --hidden-on is off by default.
        appSettings.setCliOptions(Harness::Codex, {flag("--codex-a", true, true), flag("--codex-b", true, false)});
        // The arguments are id, availability, default on and default value. Codex is given no
        // variables, which the tests rely on when they expect its variable drafts to be empty.
        appSettings.setEnvVarOptions(Harness::Claude, {profileVariable("SHOWN", true, true, "seed"),
                                                       profileVariable("HIDDEN", false, true, "unused"),
                                                       profileVariable("OFF", true, false, "")});
        // The catalogues above are the stored state; what follows is written.
        writer = std::make_unique<testing::ScopedSettingsWriter>(appSettings);
    }

    // Clears saved first, so a later check on it speaks about this sheet and not an earlier one.
    // The new sheet is built before the assignment destroys the old one, and references from
    // earlier calls dangle afterwards.
    ProfileEditorSheet& open(std::optional<Profile> profile)
    {
        saved.reset();
        sheet = std::make_unique<ProfileEditorSheet>(std::move(profile), appSettings, appState,
                                                     [this](const Profile& p) { saved = p; });
        return *sheet;
    }
    // Gives nullptr when the tool has no segment, which the tests use to check that a tool is not
    // offered.
    QToolButton* segment(const char* raw) const
    {
        return sheet->findChild<QToolButton*>(QStringLiteral("profile-editor-harness-") + QLatin1String(raw));
    }
    QPushButton* expandButton(const char* name) const { return sheet->findChild<QPushButton*>(QLatin1String(name)); }
    // Finds a row by class and id, or gives nullptr. The class matters as much as the id: the same
    // entry is a hidden row or a visible row depending on the catalog, and tests tell the two
    // apart by asking for one class. The constexpr branch keeps option() from being compiled for
    // variable rows and envVar() for option rows.
    template <class Row>
    Row* row(const QString& id) const
    {
        for (Row* r : sheet->findChildren<Row*>()) {
            if constexpr (std::is_base_of_v<ProfileEditorOptionRowBase, Row>) {
                if (r->option().id == id)
                    return r;
            } else {
                if (r->envVar().id == id)
                    return r;
            }
        }
        return nullptr;
    }
    static QStringList ids(const QList<ProfileCLIOption>& options)
    {
        QStringList out;
        for (const ProfileCLIOption& o : options)
            out.append(o.id);
        return out;
    }

    // Members are destroyed in reverse order: the sheet goes first, then the writer, then the
    // state and settings they refer to, and the test home last. Keep that order when adding
    // members.
    testing::ScopedTestHome home;
    AppSettings appSettings;
    AppState appState;
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    std::unique_ptr<ProfileEditorSheet> sheet;
    // Empty until the sheet calls back, so an empty value after save() means the save was refused.
    std::optional<Profile> saved;
};

TEST_F(ProfileEditorSheetTest, ANewProfileStartsOnAnActiveToolWithItsCatalogDefaults)
{
    // Claude is off here, so a new profile cannot start on it. The shell is on but is not a choice
    // for profiles: the list holds Codex alone and no shell segment exists.
    appSettings.setActiveTools({"codex", "shell"});
    ProfileEditorSheet& s = open(std::nullopt);
    EXPECT_EQ(s.windowTitle(), "New Profile");
    EXPECT_EQ(s.harness(), Harness::Codex);
    EXPECT_EQ(s.activeToolList(), (QList<Harness>{Harness::Codex}));
    ASSERT_NE(segment("codex"), nullptr);
    EXPECT_TRUE(segment("codex")->isChecked());
    EXPECT_EQ(segment("shell"), nullptr);
    EXPECT_EQ(s.optionStates().size(), 2);
    EXPECT_TRUE(s.optionStates().value("--codex-a").enabled);
    EXPECT_FALSE(s.optionStates().value("--codex-b").enabled);
    EXPECT_TRUE(s.envVarStates().isEmpty());
    EXPECT_EQ(sheet->findChild<QWidget*>("profile-editor-env-vars-section"), nullptr);
    // A new profile has a blank name, which is enough to keep Save disabled.
    EXPECT_FALSE(s.saveButton()->isEnabled());
    EXPECT_TRUE(s.saveButton()->isDefault());
    EXPECT_GE(s.minimumWidth(), 620);
    EXPECT_GE(s.minimumHeight(), 420);

    // No tool on: Claude Code's catalog, no segments.
    appSettings.setActiveTools({});
    // This call destroys the Codex sheet, so s must not be used from here on.
    ProfileEditorSheet& none = open(std::nullopt);
    EXPECT_EQ(none.harness(), Harness::Claude);
    EXPECT_EQ(segment("claude"), nullptr);
    // Visible options seeded from "Default on"; hidden ones get no draft.
    EXPECT_EQ(none.optionStates().keys().size(), 2);
    // The two drafts are --zeta, on by default, and --value, off by default.
    EXPECT_TRUE(none.optionStates().value("--zeta").enabled);
    EXPECT_FALSE(none.optionStates().contains("--alpha"));
    // Visible variables seeded with their default value.
    EXPECT_EQ(none.envVarStates().value("SHOWN"), (ProfileOptionDraft{true, "seed", {}, false}));
    EXPECT_FALSE(none.envVarStates().contains("HIDDEN"));
}

TEST_F(ProfileEditorSheetTest, ChangingTheToolResetsEveryDraftToTheNewToolsDefaults)
{
    Profile p = profileNamed("Work");
    // The members are id, on/off, value, one left empty here, and the mark. The stored state
    // differs from the defaults on purpose: --zeta is off though it defaults to on, and SHOWN
    // holds "mine" instead of "seed", so a reset cannot go unnoticed.
    p.cliOptions = {ProfileCLIOption{"--zeta", false, {}, {}, true}, ProfileCLIOption{"--value", true, QString("v"), {}, true}};
    p.envVars = {ProfileEnvVar{"SHOWN", false, "mine", true}};
    ProfileEditorSheet& s = open(p);
    EXPECT_EQ(s.windowTitle(), "Edit Profile");
    EXPECT_EQ(s.name(), "Work");
    EXPECT_EQ(s.optionStates().value("--value"), (ProfileOptionDraft{true, "v", {}, true}));
    EXPECT_EQ(s.envVarStates().value("SHOWN"), (ProfileOptionDraft{false, "mine", {}, true}));

    segment("codex")->click();
    EXPECT_EQ(s.harness(), Harness::Codex);
    EXPECT_EQ(s.optionStates().keys().size(), 2);
    EXPECT_TRUE(s.envVarStates().isEmpty());
    // Going back to Claude does not bring the profile's own entries back. The drafts are built
    // anew from the catalog, so --value drops from on with "v" and a mark to an empty draft.
    segment("claude")->click();
    EXPECT_EQ(s.optionStates().value("--value"), ProfileOptionDraft{});
    EXPECT_EQ(s.optionStates().value("--zeta"), (ProfileOptionDraft{true, {}, {}, false}));
    EXPECT_EQ(s.envVarStates().value("SHOWN"), (ProfileOptionDraft{true, "seed", {}, false}));
    EXPECT_EQ(s.name(), "Work") << "the name stays";

    // Picking the selected tool again is no change.
    row<ProfileEditorOptionRow>("--zeta")->enableToggle()->click();
    // --zeta was just switched off against its default. A reset would turn it on again, so its
    // staying off shows that the click on the selected segment did nothing.
    segment("claude")->click();
    EXPECT_FALSE(s.optionStates().value("--zeta").enabled);
}

TEST_F(ProfileEditorSheetTest, HiddenListsOpenExpandedOnlyForEnabledHiddenEntries)
{
    struct Case {
        QList<ProfileCLIOption> options;
        bool expanded;
    };
    // A list opens expanded when an entry is both on and not among the visible ones. --alpha
    // passes when on and fails when off; --zeta is on but visible, so it does not count.
    const Case cases[] = {
        {{ProfileCLIOption{"--alpha", true, {}, {}, false}}, true},
        {{ProfileCLIOption{"--gone", true, {}, {}, false}}, true}, // no longer in the catalog
        {{ProfileCLIOption{"--alpha", false, {}, {}, false}}, false},
        {{ProfileCLIOption{"--zeta", true, {}, {}, false}}, false},
    };
    for (const Case& k : cases) {
        Profile p = profileNamed("P");
        p.cliOptions = k.options;
        ProfileEditorSheet& s = open(p);
        EXPECT_EQ(s.showHiddenOptions(), k.expanded);
        QPushButton* expand = expandButton("profile-editor-show-hidden-options-button");
        ASSERT_NE(expand, nullptr);
        EXPECT_EQ(expand->text(), k.expanded ? "Fewer options" : "Show all options");
        // Hidden rows exist only while their list is expanded, so the lookup gives nullptr for a
        // collapsed one.
        EXPECT_EQ(row<ProfileEditorHiddenOptionRow>("--alpha") != nullptr, k.expanded);
    }

    Profile p = profileNamed("P");
    p.envVars = {ProfileEnvVar{"HIDDEN", true, "", false}};
    ProfileEditorSheet& s = open(p);
    EXPECT_TRUE(s.showHiddenEnvVars());
    // The two lists expand separately: a hidden variable that is on leaves the options collapsed.
    EXPECT_FALSE(s.showHiddenOptions());
    expandButton("profile-editor-show-hidden-options-button")->click();
    EXPECT_TRUE(s.showHiddenOptions());
    EXPECT_EQ(expandButton("profile-editor-show-hidden-options-button")->text(), "Fewer options");
    // Expanding lists the catalog's hidden options, including this one, which the profile does not
    // mention.
    ASSERT_NE(row<ProfileEditorHiddenOptionRow>("--hidden-on"), nullptr);
    expandButton("profile-editor-show-hidden-env-vars-button")->click();
    EXPECT_FALSE(s.showHiddenEnvVars());
    EXPECT_EQ(row<ProfileEditorHiddenEnvVarRow>("HIDDEN"), nullptr);
}

TEST_F(ProfileEditorSheetTest, SavingKeepsCatalogOrderAndDropsHiddenOffAndUnknownEntries)
{
    Profile p = profileNamed("Work");
    p.cliOptions = {
        ProfileCLIOption{"--gone", true, QString("x"), {}, true},      // not in the catalog
        ProfileCLIOption{"--hidden-on", true, {}, {}, false},          // hidden and on: kept
        ProfileCLIOption{"--alpha", false, QString("keep?"), {}, true}, // hidden and off: dropped
        ProfileCLIOption{"--value", true, QString(" spaced "), {}, true},
    };
    // SHOWN is on with an empty value, to check that a stored empty value is kept and not replaced
    // by the default "seed".
    p.envVars = {ProfileEnvVar{"HIDDEN", false, "h", false}, ProfileEnvVar{"SHOWN", true, "", true}};
    ProfileEditorSheet& s = open(p);
    s.nameField()->setText("  Work Two \t");
    s.saveButton()->click();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, p.id);
    // The name is trimmed at both ends and keeps its inner space, while option values such as "
    // spaced " are stored untouched.
    EXPECT_EQ(saved->name, "Work Two");
    // The profile lists --gone, --hidden-on, --alpha, --value. Saving walks the catalog instead,
    // giving --zeta, --value, --hidden-on: --gone is dropped although it is on, and --alpha
    // because it is hidden and off.
    EXPECT_EQ(ids(saved->cliOptions), (QStringList{"--zeta", "--value", "--hidden-on"}));
    // Default on applies to new profiles and to a change of tool. An existing profile that lacks a
    // visible option gets it as off, so opening and saving does not switch anything on.
    EXPECT_EQ(saved->cliOptions[0], (ProfileCLIOption{"--zeta", false, {}, {}, false})) << "not mentioned: stored off";
    EXPECT_EQ(saved->cliOptions[1], (ProfileCLIOption{"--value", true, QString(" spaced "), {}, true}));
    ASSERT_EQ(saved->envVars.size(), 2);
    EXPECT_EQ(saved->envVars[0], (ProfileEnvVar{"SHOWN", true, "", true}));
    // OFF is visible, so it is stored although it is off and the profile had no entry for it.
    // HIDDEN is off as well, but being hidden it is left out.
    EXPECT_EQ(saved->envVars[1], (ProfileEnvVar{"OFF", false, "", false}));
    EXPECT_FALSE(saved->statusLineConfig);

    // Tools without variables store none, even when the profile had some.
    Profile codex = profileNamed("Codex", Harness::Codex);
    codex.envVars = {ProfileEnvVar{"SHOWN", true, "x", false}};
    // Opening clears saved, so the checks below cannot pass on the profile saved above.
    open(codex).save();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->envVars.isEmpty());
    EXPECT_EQ(saved->harness, Harness::Codex);
}

TEST_F(ProfileEditorSheetTest, ABlankNameRefusesSaveAndNamesNeedNotBeUnique)
{
    appSettings.setProfiles({profileNamed("Same")});
    ProfileEditorSheet& s = open(std::nullopt);
    for (const char* blank : {"", "   ", "\t "}) {
        s.nameField()->setText(QString::fromLatin1(blank));
        EXPECT_FALSE(s.saveButton()->isEnabled());
        // Called directly because the disabled button guards clicks alone; save() has to refuse a
        // blank name by itself.
        s.save();
        EXPECT_FALSE(saved);
    }
    s.nameField()->setText("Same");
    EXPECT_TRUE(s.saveButton()->isEnabled());
    s.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Same");
    // The sheet was opened without a profile, so the id comes from the new profile it builds.
    EXPECT_FALSE(saved->id.isNull());
}

TEST_F(ProfileEditorSheetTest, ShowInAllProfilesWritesTheCatalogAndSurvivesCancel)
{
    Profile p = profileNamed("P");
    p.cliOptions = {ProfileCLIOption{"--alpha", true, {}, {}, false}};
    p.envVars = {ProfileEnvVar{"HIDDEN", true, "v", false}};
    ProfileEditorSheet& s = open(p);
    ProfileEditorHiddenOptionRow* hidden = row<ProfileEditorHiddenOptionRow>("--alpha");
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(hidden->showInAllProfilesButton(), nullptr);
    hidden->showInAllProfilesButton()->click();
    // Index 1 is --alpha in the Claude catalog, whose order does not change when an entry becomes
    // available.
    EXPECT_TRUE(appSettings.cliOptions(Harness::Claude)[1].isAvailable);
    // Read right after the click, before any save: the catalog change does not wait for the sheet
    // to be accepted.
    EXPECT_TRUE(settingsFile("settings.json").contains(R"({"id":"--alpha","isAvailable":true)"))
        << settingsFile("settings.json").constData();
    // It moves to the visible rows, keeping its draft.
    ProfileEditorOptionRow* visible = row<ProfileEditorOptionRow>("--alpha");
    // The entry now has a row of another class, so it must be looked up again instead of going on
    // with hidden.
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(visible->draft().enabled);

    // Variables take the same path as options but end up in a settings file of their own.
    row<ProfileEditorHiddenEnvVarRow>("HIDDEN")->showInAllProfilesButton()->click();
    EXPECT_TRUE(appSettings.envVarOptions(Harness::Claude)[1].isAvailable);
    EXPECT_TRUE(settingsFile("env-var-settings.json").contains(R"({"id":"HIDDEN","isAvailable":true)"));
    ASSERT_NE(row<ProfileEditorEnvVarRow>("HIDDEN"), nullptr);
    EXPECT_EQ(row<ProfileEditorEnvVarRow>("HIDDEN")->draft().value, "v");

    // Cancel discards the profile's drafts alone. The two catalog changes are already in the
    // settings and stay there.
    s.cancelButton()->click();
    EXPECT_FALSE(saved);
    EXPECT_TRUE(appSettings.cliOptions(Harness::Claude)[1].isAvailable);
    EXPECT_TRUE(appSettings.envVarOptions(Harness::Claude)[1].isAvailable);

    // An id the catalog no longer has changes nothing, so nothing is written.
    QFile::remove(SettingsPersistence::filePath("codex-settings.json"));
    Profile codex = profileNamed("C", Harness::Codex);
    const QList<CLIOptionConfig> before = appSettings.cliOptions(Harness::Codex);
    open(codex).showOptionInAllProfiles("--nope");
    EXPECT_EQ(appSettings.cliOptions(Harness::Codex), before);
    // The file was removed beforehand so that even a write of unchanged content would show up by
    // creating it again.
    EXPECT_EQ(settingsFile("codex-settings.json"), "<missing>");
}

TEST_F(ProfileEditorSheetTest, TheCustomStatusLineStartsFromTheGlobalLayoutAndIsDroppedWhenOff)
{
    StatusLineConfig global;
    // One custom field sets the global layout apart from a default one, so the comparison below
    // can tell a copy from an empty start.
    global.customFields = {CustomStatusLineField()};
    appSettings.setStatusLineConfig(global);
    ProfileEditorSheet& s = open(std::nullopt);
    s.nameField()->setText("N");
    EXPECT_EQ(s.statusLineBlock(), nullptr);
    // Switching on is what creates the layout block and, for a profile without a layout, fills it
    // from the global one.
    s.customStatusLineToggle()->click();
    EXPECT_TRUE(s.useCustomStatusLine());
    EXPECT_NE(s.statusLineBlock(), nullptr);
    EXPECT_EQ(s.statusLineConfig(), global);

    StatusLineConfig edited = global;
    // The edit removes the field that the global layout still has. If switching on copied the
    // global layout a second time, the field would come back.
    edited.customFields.clear();
    s.setStatusLineConfig(edited);
    s.customStatusLineToggle()->click();
    EXPECT_EQ(s.statusLineBlock(), nullptr);
    // While the toggle is off the built profile has no layout, yet the sheet still holds the
    // edited one, which the next click brings back.
    EXPECT_FALSE(s.buildProfile().statusLineConfig);
    s.customStatusLineToggle()->click();
    EXPECT_EQ(s.statusLineConfig(), edited) << "switching back on shows the earlier edits";
    s.save();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->statusLineConfig);
    EXPECT_EQ(*saved->statusLineConfig, edited);

    // A profile with its own layout is never overwritten by the global one.
    Profile own = profileNamed("Own");
    // This layout has no custom fields while the global one has one, so an unwanted copy would be
    // seen after the two clicks.
    own.statusLineConfig = edited;
    ProfileEditorSheet& e = open(own);
    EXPECT_TRUE(e.customStatusLineToggle()->isChecked());
    e.customStatusLineToggle()->click();
    e.customStatusLineToggle()->click();
    EXPECT_EQ(e.statusLineConfig(), edited);
    e.customStatusLineToggle()->click();
    // Saving with the toggle off removes the layout the profile was opened with.
    e.save();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->statusLineConfig);
}

TEST_F(ProfileEditorSheetTest, RunNowIsOfferedOnlyForUnchangedSavedFieldsWhileEditing)
{
    CustomStatusLineField field;
    field.label = "Build";
    field.command = "make -q";
    Profile p = profileNamed("P");
    p.statusLineConfig = StatusLineConfig();
    p.statusLineConfig->customFields = {field};

    ProfileEditorSheet& fresh = open(std::nullopt);
    EXPECT_FALSE(fresh.offersRunNow());
    EXPECT_FALSE(fresh.isRunNowAvailable(field));
    // A refused run gives an empty optional, in contrast to the message further down, which comes
    // from a run that found no pane.
    EXPECT_FALSE(fresh.runNow(field.id));

    ProfileEditorSheet& s = open(p);
    EXPECT_TRUE(s.offersRunNow());
    // Availability depends on the whole field matching the one in the profile as it was opened,
    // not just on its id: the copy below differs in its timeout alone and is refused.
    EXPECT_TRUE(s.isRunNowAvailable(field));
    CustomStatusLineField changed = field;
    changed.timeoutSeconds = 30;
    EXPECT_FALSE(s.isRunNowAvailable(changed));
    EXPECT_FALSE(s.isRunNowAvailable(CustomStatusLineField())) << "a field added in the sheet";
    // The run is accepted, but the fixture puts no panes in appState, so the result is a message.
    EXPECT_EQ(s.runNow(field.id), QStringLiteral("No matching saved panes."));

    // A profile saved without a layout has nothing to run.
    EXPECT_FALSE(open(profileNamed("Q")).isRunNowAvailable(field));
}

TEST_F(ProfileEditorSheetTest, TheEmbeddedLayoutEditorEditsTheSheetsLayoutOnly)
{
    CustomStatusLineField field;
    field.label = "Build";
    field.command = "make -q";
    Profile p = profileNamed("P");
    p.statusLineConfig = StatusLineConfig();
    p.statusLineConfig->customFields = {field};
    ProfileEditorSheet& s = open(p);
    StatusLineConfigLayoutEditor* editor = s.layoutEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->phases(), StatusLineEditorPhases(3));
    EXPECT_EQ(editor->filterCLI(), std::optional<Harness>(Harness::Claude));

    // The starting count is read instead of written out, so the test does not depend on how many
    // rows a default layout has.
    const qsizetype rows = s.statusLineConfig().rows.size();
    auto* addRow = editor->findChild<QToolButton*>("settings-statusline-add-row-button");
    ASSERT_NE(addRow, nullptr);
    addRow->click();
    EXPECT_EQ(s.statusLineConfig().rows.size(), rows + 1);
    // Neither the global layout nor the profile list is written: the row exists only in the
    // sheet's own layout, which leaves it through the save callback.
    EXPECT_EQ(settingsFile("statusline-settings.json"), "<missing>");
    EXPECT_EQ(settingsFile("profiles.json"), "<missing>");

    // The saved field's sheet offers Run Now; the tool picker steers the item choices.
    editor->findChild<QToolButton*>("settings-statusline-custom-field-edit-" + field.id)->click();
    ASSERT_NE(editor->customFieldSheet(), nullptr);
    EXPECT_TRUE(editor->customFieldSheet()->canRunNow());
    editor->customFieldSheet()->runNow();
    EXPECT_EQ(editor->customFieldSheet()->runNowResult(), QStringLiteral("No matching saved panes."));
    editor->customFieldSheet()->reject();
    // Changing the tool resets the option and variable drafts but not the layout: the same editor
    // stays, keeps the added row and takes the new tool as its filter.
    segment("codex")->click();
    EXPECT_EQ(s.layoutEditor(), editor);
    EXPECT_EQ(editor->filterCLI(), std::optional<Harness>(Harness::Codex));
    EXPECT_EQ(s.statusLineConfig().rows.size(), rows + 1);

    s.save();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->statusLineConfig);
    EXPECT_EQ(saved->statusLineConfig->rows.size(), rows + 1);

    // A new profile's editor has no Run Now at all.
    StatusLineConfig global;
    global.customFields = {CustomStatusLineField()};
    appSettings.setStatusLineConfig(global);
    ProfileEditorSheet& fresh = open(std::nullopt);
    // With no profile behind it the sheet copies the global layout, so the field comes from there
    // and does not belong to a saved profile.
    fresh.setUseCustomStatusLine(true);
    ASSERT_NE(fresh.layoutEditor(), nullptr);
    // value(0) gives a default field if the list is empty, so a failed copy ends in the check on
    // edit below and not in an out-of-range access.
    const QString id = fresh.statusLineConfig().customFields.value(0).id;
    QToolButton* edit = fresh.layoutEditor()->findChild<QToolButton*>("settings-statusline-custom-field-edit-" + id);
    ASSERT_NE(edit, nullptr);
    edit->click();
    ASSERT_NE(fresh.layoutEditor()->customFieldSheet(), nullptr);
    EXPECT_FALSE(fresh.layoutEditor()->customFieldSheet()->canRunNow());
}

TEST_F(ProfileEditorSheetTest, ATurnedOffStoredToolStaysSelectedWithoutASegment)
{
    // Cursor is not among the tools SetUp turns on, which is what leaves this profile without a
    // segment.
    Profile p = profileNamed("Cur", Harness::Cursor);
    ProfileEditorSheet& s = open(p);
    EXPECT_EQ(s.harness(), Harness::Cursor);
    // No other tool is selected in its place, since saving would then quietly move the profile to
    // that tool.
    for (const char* raw : {"claude", "codex"})
        EXPECT_FALSE(segment(raw)->isChecked());
    EXPECT_EQ(segment("cursor"), nullptr);
    s.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->harness, Harness::Cursor);

    // Tools switched on elsewhere appear in the picker at once.
    appSettings.setActive(Harness::Cursor, true);
    // The sheet is still open, so its picker has to follow the settings. The new segment comes up
    // checked because the sheet kept Cursor as its tool throughout.
    ASSERT_NE(segment("cursor"), nullptr);
    EXPECT_TRUE(segment("cursor")->isChecked());
}

} // namespace
} // namespace zenquil
