/*
 * Drives the real takeover question through a whole pane creation in a real Git repository. A
 * creation flow is given the dialog prompter and a recording launch, and a request for the branch
 * "main" makes the question appear. The test finds the box among the application's windows,
 * answers it or destroys its parent, and waits until the setup is ready. The outcome is then read
 * from two places: the folders the launch recorded and the pane's setup state.
 */
#include "Views/NewPane/DialogWorktreeTakeoverPrompter.h"

#include "Models/AppSettings.h"
#include "Platform/Terminal/TerminalController.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/NewPane/PaneCreationFlow.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneSetupLaunch.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceCreation.h"

#include "Platform/Git/GitTestSupport.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "support/TestDeadline.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zenquil {
namespace {

using Answer = WorktreeTakeoverPrompter::Answer;

// Starts no process: it notes the folder, gives the pane a bare controller and reports success. An
// empty folders list after the setup therefore means that the tool was never launched.
class TakeoverRecordingLaunch final : public PaneSetupLaunch {
public:
    QStringList folders;

    bool launch(const std::shared_ptr<Tab>&, const std::shared_ptr<Pane>& pane, const QString& processDirectory,
                const QStringList&, const QMap<QString, QString>&, AppSettings*) override
    {
        folders << processDirectory;
        pane->installTerminalController(std::make_shared<TerminalController>());
        return true;
    }
};

// The prompter hands out no pointer to its box, so it is searched for among the top-level widgets.
// Hidden boxes are skipped, because one that has been answered may still exist for a while. Null
// means that no question is open.
QMessageBox* openQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Gives each test a repository helper, workspace doubles and settings under which an existing
// worktree leads to a question. The launch is shared with the flows, so a test can read what they
// recorded.
class DialogWorktreeTakeoverPrompterTest : public testing::GitTestBase {
protected:
    void SetUp() override
    {
        GitTestBase::SetUp();
        settings.setExistingWorktreeManagement(ExistingWorktreeManagement::Ask);
        settings.setPreferredShell("/bin/sh");
        window.show();
    }

    testing::ScopedWorkspaceDoubles doubles;
    AppState appState;
    AppSettings settings;
    QWidget window;
    std::shared_ptr<TakeoverRecordingLaunch> launch = std::make_shared<TakeoverRecordingLaunch>();
};

// The repository folder itself, asked for by the branch checked out there: each answer of the
// real question ends the setup, as a started tool or as the cancelled pane.
TEST_F(DialogWorktreeTakeoverPrompterTest, EachAnswerEndsTheSetupOfThePaneItWasAskedFor)
{
    const QString app = makeRepository();
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), "t", app);
    appState.appendTab(tab);
    appState.setActiveTabID(tab->id());

    struct Case {
        QString button;
        bool escape;
        std::optional<bool> managed; // none: cancelled
    };
    const std::vector<Case> cases{
        {WorktreeTakeoverPrompter::manageButtonText(), false, true},
        {WorktreeTakeoverPrompter::dontManageButtonText(), false, false},
        {WorktreeTakeoverPrompter::cancelButtonText(), false, std::nullopt},
        {QString(), true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.escape ? "Escape" : c.button.toStdString();
        // The recorder serves all four cases, and a folder left from the case before would spoil
        // the size check.
        launch->folders.clear();
        PaneCreationFlow::Dependencies dependencies;
        dependencies.launch = launch;
        dependencies.prompter = std::make_shared<DialogWorktreeTakeoverPrompter>(&window);
        dependencies.gitOptions = options();
        const PaneCreationFlow flow(appState, settings, dependencies);
        PaneCreationRequest request;
        request.tab = tab;
        request.name = "main";
        request.harness = Harness::Codex;
        PaneCreationFlow::Creation created = flow.create(request);

        // create returns before the question is open, so the box has to be waited for. The label
        // names the case in each failure.
        ASSERT_TRUE(zenquil::testing::waitForCondition([] { return openQuestion() != nullptr; }, 20000)) << label;
        QMessageBox* box = openQuestion();
        EXPECT_EQ(box->text(), WorktreeTakeoverPrompter::messageText()) << label;
        // Named after the application, not after its program ("zenquil").
        EXPECT_EQ(box->windowTitle(), "Zenquil") << label;
        if (c.escape) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QPushButton* button = nullptr;
            // The button is found by its text, which ties each answer to the words the user reads.
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == c.button)
                    button = qobject_cast<QPushButton*>(b);
            }
            ASSERT_NE(button, nullptr) << label;
            button->click();
        }

        // Ready means ended, not successful: a cancelled setup becomes ready too. The checks below
        // tell the two apart.
        ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return created.setup.isReady(); }, 20000))
            << label << ": the setup never went on after the answer";
        const std::shared_ptr<Pane>& pane = created.pane;
        if (c.managed) {
            ASSERT_EQ(launch->folders.size(), 1) << label;
            // Canonical paths are compared because a temporary folder may be reached through a
            // symbolic link.
            EXPECT_EQ(QFileInfo(launch->folders[0]).canonicalFilePath(), QFileInfo(app).canonicalFilePath()) << label;
            // Managing or not managing launches in the same folder, so this flag is what separates
            // the first two answers.
            EXPECT_EQ(pane->worktreeIsManaged(), *c.managed) << label;
            EXPECT_FALSE(pane->setupState()) << label;
        } else {
            EXPECT_TRUE(launch->folders.isEmpty()) << label;
            ASSERT_TRUE(pane->setupState() && pane->setupState()->isFailed()) << label;
            EXPECT_EQ(pane->setupState()->error(), WorkspaceCreation::cancelledMessage()) << label;
        }
        // The next case looks for any visible box, so this one must be gone before the loop goes
        // on.
        EXPECT_TRUE(zenquil::testing::waitForCondition([] { return openQuestion() == nullptr; }, 5000)) << label;
        // Closing the pane lets the next case ask for the same branch without this pane in the
        // tab.
        tab->closePane(pane);
    }
}

// The window closing under an open question (its box goes with it) is a Cancel: the setup
// ends as the cancelled pane instead of waiting for ever.
TEST_F(DialogWorktreeTakeoverPrompterTest, AWindowGoneUnderTheQuestionCancelsTheSetup)
{
    const QString app = makeRepository();
    const std::shared_ptr<Tab> tab = Tab::create(Uuid::create(), "t", app);
    appState.appendTab(tab);
    appState.setActiveTabID(tab->id());
    // A separate window is used because it is destroyed in the middle of the test, while the
    // fixture's window lives to the end.
    auto owner = std::make_unique<QWidget>();
    owner->show();

    PaneCreationFlow::Dependencies dependencies;
    dependencies.launch = launch;
    dependencies.prompter = std::make_shared<DialogWorktreeTakeoverPrompter>(owner.get());
    dependencies.gitOptions = options();
    const PaneCreationFlow flow(appState, settings, dependencies);
    PaneCreationRequest request;
    request.tab = tab;
    request.name = "main";
    request.harness = Harness::Codex;
    PaneCreationFlow::Creation created = flow.create(request);
    ASSERT_TRUE(zenquil::testing::waitForCondition([] { return openQuestion() != nullptr; }, 20000));

    // Deleting the window deletes the box as its child, with no button pressed, while the setup is
    // still waiting for an answer.
    owner.reset();

    ASSERT_TRUE(zenquil::testing::waitForCondition([&] { return created.setup.isReady(); }, 20000))
        << "the setup never went on after its window went";
    EXPECT_TRUE(launch->folders.isEmpty());
    ASSERT_TRUE(created.pane->setupState() && created.pane->setupState()->isFailed());
    EXPECT_EQ(created.pane->setupState()->error(), WorkspaceCreation::cancelledMessage());
    // No wait is needed here: the box was destroyed together with its parent.
    EXPECT_EQ(openQuestion(), nullptr);
    tab->closePane(created.pane);
}

} // namespace
} // namespace zenquil
