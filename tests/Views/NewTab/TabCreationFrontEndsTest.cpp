/*
 * Runs one set of checks over two ways to create a tab, the sheet and a "tabs_create" tool call,
 * so that their effect on the AppState cannot drift apart. Two helpers with the same signature, a
 * name and a folder, sit in a table that a single loop goes through. Each round makes a known tab
 * and pane active, notes the number of tabs and saves, creates, and compares with what it noted.
 */
#include "Views/NewTab/NewTabSheet.h"

#include "AgentControl/Router/RouterFixture.h"
#include "Workspace/WorkspaceTestDoubles.h"

#include <QDir>
#include <QLineEdit>

#include <functional>
#include <vector>

namespace zenquil {
namespace {

// The New Tab sheet and "tabs_create" create a tab the same way: appended, active, with no
// active pane (the one before belongs to another tab), and the session written once.
class TabCreationFrontEndsTest : public routertest::RouterFixture {
protected:
    void createWithSheet(const QString& name, const QString& folder)
    {
        NewTabSheet::Environment environment;
        environment.launchArguments = QStringList{QStringLiteral("zenquil")};
        environment.chooseFolder = [folder](NewTabSheet&, NewTabSheet::FolderChosen done) { done(folder); };
        NewTabSheet sheet(appState, appSettings, std::move(environment));
        // Set before the folder is chosen, so that the folder's name does not fill the field.
        sheet.findChild<QLineEdit*>(QStringLiteral("new-tab-name-field"))->setText(name);
        sheet.chooseDirectory();
        sheet.create();
    }

    void createWithTool(const QString& name, const QString& folder)
    {
        // The JSON is put together without escaping, so `name` and `folder` must hold no quotes,
        // backslashes or control characters.
        const routertest::CallOutcome outcome =
            call(QStringLiteral("tabs_create"), "{\"name\":\"" + name.toUtf8() + "\",\"directory\":\""
                                                    + folder.toUtf8() + "\"}");
        ASSERT_TRUE(outcome.result) << outcome.message().toStdString();
    }

    testing::ScopedWorkspaceDoubles doubles;
};

TEST_F(TabCreationFrontEndsTest, ANewTabIsActiveWithoutAnActivePaneAndWrittenOnce)
{
    struct FrontEnd {
        const char* name;
        std::function<void(const QString&, const QString&)> create;
    };
    const std::vector<FrontEnd> frontEnds{
        {"sheet", [this](const QString& name, const QString& folder) { createWithSheet(name, folder); }},
        {"tool", [this](const QString& name, const QString& folder) { createWithTool(name, folder); }},
    };
    for (const FrontEnd& frontEnd : frontEnds) {
        SCOPED_TRACE(frontEnd.name);
        // Needed in every round: the previous one left its own new tab active and no active pane,
        // and then the check for a cleared pane would prove nothing.
        appState.setActiveTabID(tab->id());
        appState.setActivePane(ownPane->id());
        ASSERT_EQ(appState.activePaneID(), ownPane->id());
        const QString folder = home.path(QString::fromLatin1(frontEnd.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Both counts are taken after the set-up and compared as differences, so neither earlier
        // rounds nor saves caused by the activation above matter.
        const qsizetype tabsBefore = appState.tabs().size();
        const int savesBefore = doubles.sessionSaver->saves();

        frontEnd.create(QStringLiteral("Ops"), folder);

        ASSERT_EQ(appState.tabs().size(), tabsBefore + 1);
        const std::shared_ptr<Tab> created = appState.tabs().last();
        EXPECT_EQ(created->name(), QStringLiteral("Ops"));
        EXPECT_EQ(created->directory(), folder);
        EXPECT_TRUE(created->panes().isEmpty());
        EXPECT_EQ(appState.activeTabID(), created->id());
        EXPECT_FALSE(appState.activePaneID());
        EXPECT_EQ(doubles.sessionSaver->saves(), savesBefore + 1);
    }
}

} // namespace
} // namespace zenquil
