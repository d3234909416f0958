/*
 * Drives the sheet that creates a new tab through its widgets, found by object name, and checks
 * both the sheet and the AppState it works on. The sheets of one test share the fixture's AppState
 * and AppSettings, so tabs and settings carry over from one sheet to the next. Folder choice goes
 * through a callback that answers at once from `nextChoice`, which a test sets before it triggers
 * the chooser. Only the last test leaves that callback out and works with the sheet's own
 * QFileDialog.
 */
#include "Views/NewTab/NewTabSheet.h"

#include "Models/AppSettings.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Views/TruncatingLabel.h"
#include "Workspace/AppState.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zenquil {
namespace {

// The constructor body runs once the members exist, so the runtime folder is reset with the test
// home already in place; the destructor body resets it again while `home` is still there. Keep
// `home` first: it is then built before the state objects and outlives them.
class NewTabSheetTest : public ::testing::Test {
protected:
    NewTabSheetTest() { PrivateRuntimeFolder::resetForTesting(); }
    ~NewTabSheetTest() override { PrivateRuntimeFolder::resetForTesting(); }

    // The sheet with a folder chooser that answers what `nextChoice` holds.
    std::unique_ptr<NewTabSheet> makeSheet(QStringList arguments = {QStringLiteral("zenquil")})
    {
        NewTabSheet::Environment environment;
        environment.launchArguments = std::move(arguments);
        // `done` is called before the chooser returns, so `chooseDirectory()` has its answer by
        // the time it returns and a test can check the result on the next line. The lambda holds
        // `this`, so a sheet must not outlive the fixture; the tests keep theirs in locals.
        environment.chooseFolder = [this](NewTabSheet&, NewTabSheet::FolderChosen done) {
            ++chooserRuns;
            done(nextChoice);
        };
        auto sheet = std::make_unique<NewTabSheet>(appState, settings, std::move(environment));
        // The sheet has to be on show, because tests check with `isVisible()` that creating or
        // cancelling closes it, and send key presses to its fields.
        sheet->show();
        return sheet;
    }

    QString makeFolder(const QString& name)
    {
        const QString path = home.path(name);
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        // mkpath also succeeds when the folder already exists.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // `name` must be the object name of a line edit somewhere below the sheet; the search is
    // recursive, so nesting does not matter. An unknown name gives null, and the callers use the
    // result without a check.
    static QLineEdit* field(NewTabSheet& sheet, const char* name)
    {
        return sheet.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static QPushButton* createButton(NewTabSheet& sheet)
    {
        return sheet.findChild<QPushButton*>(QStringLiteral("new-tab-create-button"));
    }
    static bool hintShown(NewTabSheet& sheet)
    {
        // isHidden() tells whether the hint itself was hidden, whatever the state of its parents;
        // isVisible() would also be false while the sheet is not on screen.
        return !sheet.findChild<QLabel*>(QStringLiteral("new-tab-required-hint"))->isHidden();
    }
    static QString folderLabel(NewTabSheet& sheet)
    {
        return sheet.findChild<TruncatingLabel*>(QStringLiteral("new-tab-directory-label"))->fullText();
    }

    testing::ScopedTestHome home;
    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    // Three different answers: no value is a cancelled chooser, an empty string is a confirmation
    // without a folder, and anything else is the chosen path.
    std::optional<QString> nextChoice;
    int chooserRuns = 0;
};

// Walks one sheet through three states: empty, name only, name and folder. The button and the hint
// must change together in opposite directions.
TEST_F(NewTabSheetTest, CreateIsActiveOnlyWithANameAndAFolderAndAChosenFolderNamesAnUnnamedTab)
{
    auto sheet = makeSheet();
    EXPECT_FALSE(createButton(*sheet)->isEnabled());
    EXPECT_TRUE(hintShown(*sheet));
    EXPECT_EQ(folderLabel(*sheet), QStringLiteral("No directory selected"));

    field(*sheet, "new-tab-name-field")->setText(QStringLiteral("Ops"));
    EXPECT_FALSE(createButton(*sheet)->isEnabled());
    EXPECT_TRUE(hintShown(*sheet));

    // The field is emptied first, because a chosen folder lends its name only to a tab that has
    // none; with "Ops" still there the name check below would fail.
    field(*sheet, "new-tab-name-field")->clear();
    const QString project = makeFolder(QStringLiteral("project"));
    // The slash at the end is deliberate: "…/project/" must be kept as "…/project", and the tab
    // must be named "project" and not after the empty piece behind the slash.
    nextChoice = project + QStringLiteral("/");
    // Clicked, not called through `chooseDirectory()`, so the button's connection is tested too;
    // the count of one shows that a click opens the chooser once.
    sheet->findChild<QPushButton*>(QStringLiteral("new-tab-choose-dir-button"))->click();
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_EQ(sheet->directory(), project) << "kept without the trailing slash";
    EXPECT_EQ(folderLabel(*sheet), project);
    EXPECT_EQ(field(*sheet, "new-tab-name-field")->text(), QStringLiteral("project"));
    EXPECT_TRUE(createButton(*sheet)->isEnabled());
    EXPECT_FALSE(hintShown(*sheet));
}

// One sheet goes through the whole sequence, each step starting from what the one before left. The
// name "first" comes from the first folder and then counts as a name like a typed one, so the
// second folder replaces the directory and leaves the name alone.
TEST_F(NewTabSheetTest, ChoosingAgainOrCancellingNeverRenamesAndAnEmptyAnswerClearsTheFolder)
{
    auto sheet = makeSheet();
    const QString first = makeFolder(QStringLiteral("first"));
    const QString second = makeFolder(QStringLiteral("second"));

    nextChoice = first;
    sheet->chooseDirectory();
    nextChoice = second;
    sheet->chooseDirectory();
    EXPECT_EQ(sheet->directory(), second);
    EXPECT_EQ(sheet->name(), QStringLiteral("first"));

    nextChoice = std::nullopt; // cancelled
    sheet->chooseDirectory();
    EXPECT_EQ(sheet->directory(), second);
    EXPECT_EQ(sheet->name(), QStringLiteral("first"));

    field(*sheet, "new-tab-name-field")->setText(QStringLiteral("Typed"));
    nextChoice = first;
    sheet->chooseDirectory();
    EXPECT_EQ(sheet->name(), QStringLiteral("Typed"));

    // A null QString still makes the optional hold a value, unlike the nullopt above. The
    // directory therefore goes from "first" to none, and the button goes inactive although the
    // name "Typed" is still there.
    nextChoice = QString(); // confirmed without a folder
    sheet->chooseDirectory();
    EXPECT_FALSE(sheet->directory());
    EXPECT_FALSE(createButton(*sheet)->isEnabled());
}

TEST_F(NewTabSheetTest, CreateAppendsAnActiveEmptyTabWithTheNameAsTypedAndATrimmedBaseBranch)
{
    const std::shared_ptr<Tab> existing = testing::makeTab(QStringLiteral("old"), home.path("old"));
    appState.appendTab(existing);
    // Another tab is active at the start, so the checks below can tell that creating a tab moves
    // the activation to the new one.
    appState.setActiveTabID(existing->id());
    const QString project = makeFolder(QStringLiteral("project"));

    // An empty `expectedOverride` means the tab gets no base branch of its own. The name is
    // compared as typed, while the branch is trimmed: "  release/2.0 \n" becomes "release/2.0",
    // and three spaces become no branch at all.
    struct Case {
        const char* name;
        const char* baseBranch;
        std::optional<QString> expectedOverride;
    };
    const Case cases[] = {
        {"Feature", "  release/2.0 \n", QStringLiteral("release/2.0")},
        {"   ", "   ", std::nullopt}, // spaces are a name, but no branch
        {"Plain", "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto sheet = makeSheet();
        // The spy has to be connected before the click, or it would miss the signal.
        QSignalSpy accepted(sheet.get(), &QDialog::accepted);
        // The name goes in before the folder is chosen, since an empty field would be filled with
        // "project". For the case of three spaces this also shows that blanks are not taken for an
        // empty name.
        field(*sheet, "new-tab-name-field")->setText(QString::fromUtf8(c.name));
        field(*sheet, "new-tab-base-branch-field")->setText(QString::fromUtf8(c.baseBranch));
        nextChoice = project;
        sheet->chooseDirectory();
        createButton(*sheet)->click();

        const std::shared_ptr<Tab> tab = appState.tabs().last();
        EXPECT_NE(tab, existing) << c.name;
        EXPECT_EQ(tab->name(), QString::fromUtf8(c.name));
        EXPECT_EQ(tab->directory(), project);
        EXPECT_EQ(tab->baseBranchOverride(), c.expectedOverride) << c.name;
        EXPECT_TRUE(tab->panes().isEmpty());
        EXPECT_EQ(appState.activeTabID(), tab->id());
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_FALSE(sheet->isVisible());
    }
    // The rounds add to the same AppState: the existing tab plus one for each of the three cases
    // makes four, with the existing one still in front.
    EXPECT_EQ(appState.tabs().size(), 4);
    EXPECT_EQ(appState.tabs().first(), existing);
}

TEST_F(NewTabSheetTest, ReturnCreatesOnlyACompleteFormAndCancelChangesNothing)
{
    auto sheet = makeSheet();
    QLineEdit* name = field(*sheet, "new-tab-name-field");
    name->setText(QStringLiteral("Ops"));
    // Return with a name but no folder must neither create a tab nor close the sheet.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(appState.tabs().isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    sheet->findChild<QPushButton*>(QStringLiteral("new-tab-cancel-button"))->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(appState.tabs().isEmpty());

    auto again = makeSheet();
    EXPECT_TRUE(again->name().isEmpty()) << "every presentation starts empty";
    nextChoice = makeFolder(QStringLiteral("ops"));
    // The name is empty here, so the folder supplies "ops" and the form is complete without
    // typing; Return then creates the tab.
    again->chooseDirectory();
    QTest::keyClick(field(*again, "new-tab-name-field"), Qt::Key_Return);
    // Fatal on a mismatch, because `first()` on an empty list is not allowed.
    ASSERT_EQ(appState.tabs().size(), 1);
    EXPECT_EQ(appState.tabs().first()->name(), QStringLiteral("ops"));
}

// `chooserRuns` carries on through the three blocks. It stays at 0 for the sheets started with
// "--uitesting", so the 1 in the last block comes from that block's sheet alone.
TEST_F(NewTabSheetTest, UITestRunsTakeTheWorkspaceInThePrivateRuntimeFolderWithoutAChooser)
{
    const QString expected = QDir(home.runtimeDir()).filePath(QStringLiteral("zenquil/UITestWorkspace"));
    {
        auto sheet = makeSheet({QStringLiteral("zenquil"), QStringLiteral("--uitesting")});
        sheet->chooseDirectory();
        EXPECT_EQ(chooserRuns, 0);
        EXPECT_EQ(sheet->directory(), expected);
        EXPECT_EQ(NewTabSheet::uiTestWorkspaceFolder(), expected);
        EXPECT_EQ(sheet->name(), QStringLiteral("UITestWorkspace"));
        EXPECT_FALSE(QFileInfo::exists(expected)) << "the folder is not created";
    }
    {
        auto sheet = makeSheet({QStringLiteral("zenquil"), QStringLiteral("--uitesting")});
        // The folder's name is only a fallback here as well: a name typed beforehand stays.
        field(*sheet, "new-tab-name-field")->setText(QStringLiteral("Mine"));
        sheet->chooseDirectory();
        EXPECT_EQ(sheet->name(), QStringLiteral("Mine"));
    }
    {
        // Only the exact argument counts.
        auto sheet = makeSheet({QStringLiteral("zenquil"), QStringLiteral("--uitesting-skip-restore")});
        // With the chooser answering "cancelled", the directory can only stay empty if the fixed
        // UI test folder was not used.
        nextChoice = std::nullopt;
        sheet->chooseDirectory();
        EXPECT_EQ(chooserRuns, 1);
        EXPECT_FALSE(sheet->directory());
    }
}

// The settings are changed before each sheet is built. An enabled but empty default branch leaves
// "Defaults to " with its trailing space, and a disabled one is not shown even when it holds
// "develop".
TEST_F(NewTabSheetTest, TheBaseBranchPlaceholderFollowsTheDefaultBranchSettings)
{
    struct Case {
        bool enabled;
        const char* branch;
        const char* placeholder;
    };
    const Case cases[] = {
        {true, "main", "Defaults to main"},
        {true, "", "Defaults to "},
        {false, "develop", "Defaults to global default"},
    };
    for (const Case& c : cases) {
        settings.setIsDefaultBranchEnabled(c.enabled);
        settings.setDefaultBranch(QString::fromUtf8(c.branch));
        auto sheet = makeSheet();
        EXPECT_EQ(field(*sheet, "new-tab-base-branch-field")->placeholderText(), QString::fromUtf8(c.placeholder));
    }
}

TEST_F(NewTabSheetTest, TheFolderDialogPicksADirectoryAndItsCancelKeepsTheForm)
{
    const QString project = makeFolder(QStringLiteral("picked"));
    // The environment is filled by position: the launch arguments, then an empty chooser callback.
    // The empty callback is what makes the sheet open its own dialog.
    NewTabSheet sheet(appState, settings, NewTabSheet::Environment{QStringList{QStringLiteral("zenquil")}, {}});
    sheet.show();

    sheet.chooseDirectory();
    QFileDialog* dialog = sheet.folderDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Select"));
    // Plays the user's choice without touching the dialog's widgets: the signal carries the
    // folder, then the dialog is finished. `done()` is protected in QFileDialog but public in
    // QDialog, hence the cast; the call is virtual and still reaches the QFileDialog version.
    emit dialog->fileSelected(project);
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    EXPECT_EQ(sheet.directory(), project);
    EXPECT_EQ(sheet.name(), QStringLiteral("picked"));

    // Lets the event loop run, so that the `folderDialog()` checked below is the new dialog and
    // not the finished one.
    QTest::qWait(0); // the closed dialog goes
    sheet.chooseDirectory();
    ASSERT_TRUE(sheet.folderDialog());
    sheet.folderDialog()->reject();
    EXPECT_EQ(sheet.directory(), project);
}

} // namespace
} // namespace zenquil
