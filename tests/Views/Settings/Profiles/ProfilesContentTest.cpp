/*
 * Drives the profiles settings page through its widgets and public calls, then compares the list
 * in AppSettings, the rows redrawn from it and the text of profiles.json. The fixture builds the
 * page on an empty list. setThree stores A, B and C and installs the writer afterwards, so in the
 * tests that use it a file on disk proves a later change. Widgets are looked up by object names
 * that end in the profile id, which keeps a lookup valid across reorders and redraws. Names are
 * compared in order, since arrows, copies and editor results all depend on a profile's place in
 * the list.
 */
#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Support/Uuid.h"
#include "Views/Settings/Profiles/ProfileEditorSheet.h"
#include "Views/Settings/Profiles/ProfilesContent.h"
#include "Workspace/AppState.h"
#include "support/TestEnvironment.h"

#include "ProfilesTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

using testing::namesOf;
using testing::profileNamed;
using testing::settingsFile;
using testing::storedProfileNames;

// gtest builds a new fixture object for each test, so no profile list or page carries over from
// one test to the next.
class ProfilesContentTest : public ::testing::Test {
protected:
    // The page is built before any profile is set. Tests therefore see it redraw in answer to a
    // settings change rather than read the list at construction.
    void SetUp() override
    {
        SettingsPersistence::resetRejectedFilesForTesting();
        page = std::make_unique<ProfilesContent>(appSettings, appState);
    }

    // Searches the whole tree below the page and returns null when no child has that name and
    // type, which the tests use to prove that a row or badge is absent.
    template <class T>
    T* find(const QString& name) const
    {
        return page->findChild<T*>(name);
    }
    // The name is the prefix followed by the formatted id, so the result follows a profile and not
    // a position. Fetch it again after each change, because a redraw may replace the row.
    QToolButton* button(const char* prefix, const Profile& p) const
    {
        return find<QToolButton>(QLatin1String(prefix) + Uuid::format(p.id));
    }
    // Triggers the action directly, without popping up the menu, which would wait for input. The
    // ASSERT macros return from the function they stand in, so this helper has to return void.
    void menuAction(const Profile& p, const char* action) const
    {
        QToolButton* menu = button("profile-actions-menu-", p);
        ASSERT_NE(menu, nullptr);
        QAction* item = menu->menu()->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
    QString label(const char* prefix, const Profile& p) const
    {
        QLabel* l = find<QLabel>(QLatin1String(prefix) + Uuid::format(p.id));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // The order matters: the writer is installed after setProfiles, so the starting list itself is
    // not written and profiles.json stays "<missing>" until something changes. A takes the default
    // harness, Claude.
    void setThree()
    {
        a = profileNamed("A");
        b = profileNamed("B", Harness::Codex);
        c = profileNamed("C", Harness::Shell);
        appSettings.setProfiles({a, b, c});
        // The three are the stored state; what follows is written.
        writer = std::make_unique<testing::ScopedSettingsWriter>(appSettings);
    }

    // Members are destroyed in reverse order, so the page goes before the writer, the settings and
    // the app state it was built with, and the test home goes last.
    testing::ScopedTestHome home;
    AppSettings appSettings;
    AppState appState;
    // Null until setThree runs; tests that skip setThree have no writer of their own.
    std::unique_ptr<testing::ScopedSettingsWriter> writer;
    std::unique_ptr<ProfilesContent> page;
    Profile a, b, c;
};

// The profiles come in through AppSettings and not through the page, so this checks that the page
// listens for outside changes and redraws within the setProfiles call, with no event loop running
// in between.
TEST_F(ProfilesContentTest, EmptyStateGivesWayToTheListWhenProfilesArriveFromElsewhere)
{
    EXPECT_NE(find<QWidget>("profile-empty-state"), nullptr);
    EXPECT_EQ(find<QWidget>("profile-list"), nullptr);
    ASSERT_NE(find<QPushButton>("profile-new-button"), nullptr);
    bool hint = false;
    for (QLabel* l : page->findChildren<QLabel*>())
        hint |= l->text() == "No profiles yet";
    EXPECT_TRUE(hint);

    // An agent adds profiles while the page is open.
    Profile withLayout = profileNamed("Work", Harness::Shell);
    // A default-constructed config is enough for the badge: what counts is that the profile has
    // one, not what is in it.
    withLayout.statusLineConfig = StatusLineConfig();
    Profile plain = profileNamed("Plain", Harness::OpenCode);
    appSettings.setProfiles({withLayout, plain});

    EXPECT_EQ(find<QWidget>("profile-empty-state"), nullptr);
    ASSERT_NE(find<QWidget>("profile-list"), nullptr);
    EXPECT_NE(find<QPushButton>("profile-new-button"), nullptr);
    EXPECT_EQ(label("profile-name-", withLayout), "Work");
    EXPECT_EQ(label("profile-tool-badge-", withLayout), "Shell");
    EXPECT_EQ(label("profile-status-line-badge-", withLayout), "Custom status line");
    EXPECT_EQ(label("profile-tool-badge-", plain), "OpenCode");
    EXPECT_EQ(label("profile-status-line-badge-", plain), "<none>");
    // The first row cannot go up and the last cannot go down, so with two profiles each row has
    // exactly one working arrow.
    EXPECT_FALSE(button("profile-move-up-", withLayout)->isEnabled());
    EXPECT_TRUE(button("profile-move-down-", withLayout)->isEnabled());
    EXPECT_TRUE(button("profile-move-up-", plain)->isEnabled());
    EXPECT_FALSE(button("profile-move-down-", plain)->isEnabled());

    // A single profile is first and last at once, which turns both arrows off.
    appSettings.setProfiles({plain});
    EXPECT_FALSE(button("profile-move-up-", plain)->isEnabled());
    EXPECT_FALSE(button("profile-move-down-", plain)->isEnabled());
    // Looked up straight after the change, so the old row must already be out of the page's child
    // tree. A row merely queued for deletion but still parented would be found here.
    EXPECT_EQ(button("profile-move-up-", withLayout), nullptr);
    EXPECT_EQ(settingsFile("profiles.json"), "<missing>") << "redrawing writes nothing";
}

// Checks the text twice, from the static summary function and from the label in the row. A part
// with a count of zero is left out together with its comma, and a count of one takes the singular.
TEST_F(ProfilesContentTest, SummaryCountsOnlyWhatIsSwitchedOn)
{
    struct Case {
        int flagsOn, flagsOff, varsOn, varsOff;
        const char* expected;
    };
    // With {3, 1, 0, 0} the profile has four flags, of which --f3 is off, so the summary reads "3
    // flags". With {0, 2, 0, 1} all three entries are off and the text is empty.
    const Case cases[] = {
        {0, 2, 0, 1, ""},
        {1, 0, 1, 0, "1 flag, 1 env var"},
        {3, 1, 0, 0, "3 flags"},
        {0, 0, 2, 3, "2 env vars"},
        {2, 0, 1, 0, "2 flags, 1 env var"},
    };
    for (const Case& k : cases) {
        Profile p = profileNamed("P");
        // The first flagsOn entries are on and the rest off; the index in the name keeps the flags
        // distinct.
        for (int i = 0; i < k.flagsOn + k.flagsOff; ++i)
            p.cliOptions.append(ProfileCLIOption{QStringLiteral("--f%1").arg(i), i < k.flagsOn, {}, {}, false});
        for (int i = 0; i < k.varsOn + k.varsOff; ++i)
            p.envVars.append(ProfileEnvVar{QStringLiteral("V%1").arg(i), i < k.varsOn, {}, false});
        EXPECT_EQ(ProfilesContent::summary(p), QLatin1String(k.expected));
        appSettings.setProfiles({p});
        EXPECT_EQ(label("profile-summary-", p), QLatin1String(k.expected)) << "the line is there even when empty";
    }
}

// Moving B up turns A, B, C into B, A, C, and moving it down from the same start gives A, C, B.
// Each click must reach both the settings and the file with no separate save step.
TEST_F(ProfilesContentTest, ArrowsSwapNeighboursAndSaveAtOnce)
{
    setThree();
    button("profile-move-up-", b)->click();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(storedProfileNames(), (QStringList{"B", "A", "C"}));
    // The row redraws with its new neighbours.
    EXPECT_FALSE(button("profile-move-up-", b)->isEnabled());
    EXPECT_TRUE(button("profile-move-up-", a)->isEnabled());

    // Back to the starting order, so that the second half does not build on the first move.
    appSettings.setProfiles({a, b, c});
    button("profile-move-down-", b)->click();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(storedProfileNames(), (QStringList{"A", "C", "B"}));
}

// Covers moves past either end, ids that are not in the list, and a click on an arrow drawn for an
// older order. In each case the page must find the profile by its id at the moment of the action.
TEST_F(ProfilesContentTest, ActionsOnAMovedOrMissingProfileAreIgnored)
{
    setThree();
    page->moveUp(a.id);   // already first
    page->moveDown(c.id); // already last
    page->moveUp(QUuid::createUuid());
    page->duplicate(QUuid::createUuid());
    page->remove(QUuid::createUuid());
    page->edit(QUuid::createUuid());
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"A", "B", "C"}));
    // No file at all means that the ignored calls did not even save an unchanged list.
    EXPECT_EQ(settingsFile("profiles.json"), "<missing>");
    EXPECT_EQ(page->editor(), nullptr);

    // A row drawn before an agent reordered the list acts on the profile's current place:
    // the stale up arrow of the last row now points past the top and does nothing.
    QToolButton* staleUp = button("profile-move-up-", c);
    ASSERT_NE(staleUp, nullptr);
    // C goes from index 2 to index 0. Had the arrow kept the index it was drawn with, the click
    // would swap places 2 and 1 and give C, B, A.
    appSettings.modifyProfiles([](QList<Profile>& list) { list.move(2, 0); });
    staleUp->click();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"C", "A", "B"}));
    // What is written is the agent's order.
    EXPECT_EQ(storedProfileNames(), (QStringList{"C", "A", "B"}));
}

// A copy goes to the end of the list, not next to its source, and both actions take effect on one
// trigger with no question asked.
TEST_F(ProfilesContentTest, DuplicateAppendsACopyWithAFreshIdAndDeleteRemovesAtOnce)
{
    setThree();
    // Fills the optional parts of B so that the comparison below has something to lose. The
    // fixture's b is a separate value, so the list must be set again for the change to count.
    b.cliOptions = {ProfileCLIOption{"--model", true, QString("opus"), std::nullopt, true}};
    b.envVars = {ProfileEnvVar{"TOKEN", true, "x", true}};
    b.statusLineConfig = StatusLineConfig();
    appSettings.setProfiles({a, b, c});

    menuAction(b, "profile-duplicate-action");
    ASSERT_EQ(appSettings.profiles().size(), 4);
    Profile copy = appSettings.profiles().last();
    EXPECT_NE(copy.id, b.id);
    EXPECT_EQ(copy.name, "B Copy");
    // Levels the two fields that are meant to differ, so that one comparison covers everything
    // else that equality looks at.
    copy.id = b.id;
    copy.name = b.name;
    EXPECT_EQ(copy, b) << "everything else is kept";
    EXPECT_EQ(storedProfileNames(), (QStringList{"A", "B", "C", "B Copy"}));
    // Read again from the settings because copy now carries B's id and would lead to B's row.
    const Profile stored = appSettings.profiles().last();
    EXPECT_NE(button("profile-move-up-", stored), nullptr) << "the copy has its own row identifiers";
    EXPECT_EQ(page->editor(), nullptr);

    // The suffix is added to whatever name the source has, with no numbering: "B Copy" becomes "B
    // Copy Copy".
    menuAction(stored, "profile-duplicate-action");
    EXPECT_EQ(appSettings.profiles().last().name, "B Copy Copy");

    menuAction(a, "profile-delete-action");
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"B", "C", "B Copy", "B Copy Copy"}));
    EXPECT_EQ(storedProfileNames(), (QStringList{"B", "C", "B Copy", "B Copy Copy"}));
}

// Follows a saved editor back into the list: a known id is replaced where it stands, while a new
// or since deleted one is appended.
TEST_F(ProfilesContentTest, EditorResultsReplaceInPlaceOrAppend)
{
    setThree();
    menuAction(b, "profile-edit-action");
    ProfileEditorSheet* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    // Either kind of modality is accepted; what matters is that the window behind the sheet is
    // blocked.
    EXPECT_TRUE(editor->isModal() || editor->windowModality() == Qt::WindowModal);
    ASSERT_TRUE(editor->editedProfile());
    EXPECT_EQ(editor->editedProfile()->id, b.id);
    // The blanks around the name are dropped on saving, so "  Bee " is stored as "Bee".
    editor->nameField()->setText("  Bee ");
    editor->saveButton()->click();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"A", "Bee", "C"}));
    EXPECT_EQ(appSettings.profiles()[1].id, b.id);
    EXPECT_EQ(appSettings.profiles()[1].harness, Harness::Codex);
    EXPECT_EQ(storedProfileNames(), (QStringList{"A", "Bee", "C"}));

    // A new profile lands last.
    page->createNew();
    ASSERT_NE(page->editor(), nullptr);
    // An empty edited profile is what tells a new profile from an edit.
    EXPECT_FALSE(page->editor()->editedProfile());
    page->editor()->nameField()->setText("New");
    page->editor()->save();
    EXPECT_EQ(storedProfileNames(), (QStringList{"A", "Bee", "C", "New"}));

    // An edited profile deleted while the editor was open comes back at the end.
    page->edit(a.id);
    // The pointer is kept because the sheet must survive the removal of its profile. Removing A
    // leaves Bee, C, New, and saving then appends A under its old id.
    ProfileEditorSheet* open = page->editor();
    ASSERT_NE(open, nullptr);
    page->remove(a.id);
    open->save();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"Bee", "C", "New", "A"}));
    EXPECT_EQ(appSettings.profiles().last().id, a.id);
}

// Also covers asking for the editor twice, and asking again right after it was closed.
TEST_F(ProfilesContentTest, CancellingTheEditorChangesNothing)
{
    setThree();
    page->edit(c.id);
    ASSERT_NE(page->editor(), nullptr);
    page->editor()->nameField()->setText("Other");
    ProfileEditorSheet* first = page->editor();
    page->edit(c.id);
    EXPECT_EQ(page->editor(), first) << "asking again shows the open editor";
    first->cancelButton()->click();
    EXPECT_EQ(namesOf(appSettings.profiles()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(settingsFile("profiles.json"), "<missing>");

    // Reopened at once, before the closed sheet is gone, the editor starts afresh.
    page->edit(c.id);
    ASSERT_NE(page->editor(), nullptr);
    // The closed sheet still exists, so a new one cannot share its address and comparing pointers
    // is enough to tell them apart.
    EXPECT_NE(page->editor(), first);
    EXPECT_TRUE(page->editor()->isVisible());
    // The name comes from the stored profile and not from the cancelled "Other".
    EXPECT_EQ(page->editor()->name(), "C");
}

// The setup wizard hosts the same page inside its own widgets: it behaves the same there.
TEST_F(ProfilesContentTest, HostedInsideAnotherWidgetItStillSavesAtOnce)
{
    // The host is a local and owns the page below, so both are gone before the fixture's settings
    // are destroyed.
    QWidget host;
    auto* hosted = new ProfilesContent(appSettings, appState, &host);
    setThree();
    // Searched from the hosted page, because the fixture's own page shows the same profiles under
    // the same object names.
    hosted->findChild<QToolButton*>(QStringLiteral("profile-move-down-") + Uuid::format(a.id))->click();
    EXPECT_EQ(storedProfileNames(), (QStringList{"B", "A", "C"}));
    hosted->createNew();
    ASSERT_NE(hosted->editor(), nullptr);
    // The sheet belongs to the page itself and not to the widget around it, so it works the same
    // in any host.
    EXPECT_EQ(hosted->editor()->parentWidget(), hosted);
}

} // namespace
} // namespace zenquil
