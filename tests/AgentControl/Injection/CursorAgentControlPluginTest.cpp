/*
 * Checks how launching a Cursor agent writes a per-pane plugin folder to disk, which paths count
 * as the application's own folders, and how such a folder is removed again. launch() supplies a
 * complete context, the adapter's prepare() turns it into files and extended arguments, and
 * refused() folds the failure path into a bool. The tests put links, plain files and another
 * user's folder where the plugin belongs, then look at both the answer and what is left on disk.
 * One fixed pane ID gives them a shared folder name, so the runtime folder is reset around each
 * test.
 */
#include "AgentControl/Injection/AgentControlHarnessInjectionError.h"
#include "AgentControl/Injection/CursorAgentControlAdapter.h"
#include "AgentControl/Injection/CursorAgentControlPlugin.h"
#include "Support/PrivateRuntimeFolder.h"
#include "Support/Uuid.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using testing::fileMode;
using testing::readFile;

// Written in upper case, while the folder and server names expected below are lower case, so those
// comparisons also cover the change of case. The dereference needs the literal to stay a valid
// UUID.
const QUuid kPluginPaneID = *Uuid::parse(u"6F9619FF-8B86-D011-B42D-00C04FC964FF");

class CursorAgentControlPluginTest : public ::testing::Test {
protected:
    // The reset is a static call, so it clears state that outlives a single fixture object.
    // Running it on both sides keeps a test from inheriting a folder or leaving one to the next.
    void SetUp() override { PrivateRuntimeFolder::resetForTesting(); }
    void TearDown() override { PrivateRuntimeFolder::resetForTesting(); }

    // Builds a new context on each call, so a test can change one field of its copy, as the
    // missing-bridge case does, or compare a result with untouched input.
    AgentControlHarnessLaunchContext launch() const
    {
        AgentControlHarnessLaunchContext c;
        c.endpoint = QUrl(QStringLiteral("http://127.0.0.1:49152/mcp"));
        c.tokenEnvironmentKey = QStringLiteral("ZENQUIL_MCP_TOKEN");
        c.commandArguments = {"agent", "--approve-mcps"};
        c.environment = {"HOME=/h", "ZENQUIL_MCP_TOKEN=t"};
        c.paneID = kPluginPaneID;
        c.cursorBridgeExecutable = home_.path("app/ZenquilMCPBridge");
        return c;
    }
    // Only the injection error counts as a refusal; an exception of another type escapes and fails
    // the test. The text is compared each time, so every cause of refusal has to give this same
    // general message.
    bool refused(const AgentControlHarnessLaunchContext& c) const
    {
        try {
            CursorAgentControlAdapter().prepare(c);
            return false;
        } catch (const AgentControlHarnessInjectionError& error) {
            EXPECT_EQ(error.description(), "Zenquil could not prepare the Cursor control configuration.");
            return true;
        }
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so both resets
    // run while the test home exists.
    testing::ScopedTestHome home_;
};

TEST_F(CursorAgentControlPluginTest, ALaunchWritesAPrivatePluginThatStartsTheBridge)
{
    const QString folder = CursorAgentControlPlugin::directory(kPluginPaneID);
    EXPECT_EQ(folder, PrivateRuntimeFolder::path() + "zenquil-cursor-mcp-6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // The folder exists before the launch, with the looser mode 0755 and an unrelated file in it.
    // The launch must therefore tighten it to 0700 and must not get there by deleting the folder,
    // since notes.txt has to survive.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QFile other(folder + "/notes.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const AgentControlHarnessLaunchContext done = CursorAgentControlAdapter().prepare(launch());

    // The plugin option goes after the caller's own arguments, and the environment comes back
    // unchanged.
    EXPECT_EQ(done.commandArguments, (QStringList{"agent", "--approve-mcps", "--plugin-dir", folder}));
    EXPECT_EQ(done.environment, launch().environment);
    EXPECT_EQ(done.cursorPluginDirectory, folder);
    EXPECT_EQ(done.cursorBridgeExecutable, launch().cursorBridgeExecutable);
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(folder + "/.cursor-plugin"), 0700);
    EXPECT_EQ(fileMode(folder + "/.cursor-plugin/plugin.json"), 0600);
    EXPECT_EQ(fileMode(folder + "/mcp.json"), 0600);
    EXPECT_TRUE(QFileInfo::exists(folder + "/notes.txt"));

    const QJsonObject manifest = QJsonDocument::fromJson(readFile(folder + "/.cursor-plugin/plugin.json")).object();
    EXPECT_EQ(manifest, (QJsonObject{{"name", "zenquil-6f9619ff-8b86-d011-b42d-00c04fc964ff"}, {"version", "1.0.0"}}));
    const QJsonObject servers =
        QJsonDocument::fromJson(readFile(folder + "/mcp.json")).object().value("mcpServers").toObject();
    // The whole object is compared, so an additional server or an extra key in the entry would
    // fail here too.
    EXPECT_EQ(servers, (QJsonObject{{"zenquil-6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                     QJsonObject{{"type", "stdio"}, {"command", home_.path("app/ZenquilMCPBridge")}}}}));
    // No secret in the folder: the bridge inherits the token from the agent.
    EXPECT_FALSE(readFile(folder + "/mcp.json").contains("ZENQUIL_MCP_TOKEN"));

    // A relaunch rewrites the same folder.
    EXPECT_EQ(CursorAgentControlAdapter().prepare(launch()).cursorPluginDirectory, folder);
}

// The stages share one path and run in an order that matters: each refusal clears what stood
// there, or the test removes it, so that the next obstacle can be put in the same place.
TEST_F(CursorAgentControlPluginTest, RefusesAFolderThatIsNotARealFolderOfOurs)
{
    const QString folder = CursorAgentControlPlugin::directory(kPluginPaneID);
    const QString elsewhere = home_.path("elsewhere");
    // The target already has the manifest subfolder, so a write through the link would succeed and
    // show up in the checks below.
    ASSERT_TRUE(QDir().mkpath(elsewhere + "/.cursor-plugin"));
    QFile keep(elsewhere + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    // A link planted in the folder's place: refused, never written through, the target kept.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder).constData()), 0);
    EXPECT_TRUE(refused(launch()));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/mcp.json"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/keep.txt"));
    EXPECT_FALSE(QFileInfo(folder).isSymLink()); // the planted link itself is cleared away

    // A link in place of the manifest folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The outer folder is a real one this time, so only a check of the nested entry can notice the
    // link.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/.cursor-plugin").constData(),
                        QFile::encodeName(folder + "/.cursor-plugin").constData()),
              0);
    EXPECT_TRUE(refused(launch()));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/.cursor-plugin/plugin.json"));
    // The refusal takes the partly prepared folder away too, which frees the path for the plain
    // file in the next stage.
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A file in the folder's place.
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(refused(launch()));

    // Someone else's folder (only root can hand one over).
    QFile::remove(folder);
    // Changing the owner needs root, so for an ordinary user this stage is passed over without
    // failing.
    if (::getuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_TRUE(refused(launch()));
        EXPECT_TRUE(QFileInfo(folder).isDir()); // left alone
        EXPECT_FALSE(QFileInfo::exists(folder + "/mcp.json"));
        // The refusal left this folder in place. It has to go, or the last refusal could come from
        // the owner instead of the missing bridge.
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }

    AgentControlHarnessLaunchContext withoutBridge = launch();
    withoutBridge.cursorBridgeExecutable.reset();
    EXPECT_TRUE(refused(withoutBridge));
}

// A link at the file's place is handled differently from a link at a folder's place: the launch
// succeeds and puts a regular file there instead of refusing.
TEST_F(CursorAgentControlPluginTest, AFileLinkInTheFolderIsReplacedNotFollowed)
{
    const QString folder = CursorAgentControlPlugin::directory(kPluginPaneID);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = home_.path("victim.json");
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("original");
    victim.close();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder + "/mcp.json").constData()), 0);

    CursorAgentControlAdapter().prepare(launch());

    // Opening the link for writing would have emptied or overwritten the target, so unchanged
    // content shows that it was not followed.
    EXPECT_EQ(readFile(target), "original");
    EXPECT_FALSE(QFileInfo(folder + "/mcp.json").isSymLink());
    EXPECT_EQ(fileMode(folder + "/mcp.json"), 0600);
}

TEST_F(CursorAgentControlPluginTest, OwnsOnlyCanonicalPaneFoldersInTheRuntimeFolder)
{
    const QString runtime = PrivateRuntimeFolder::path();
    const QString name = "zenquil-cursor-mcp-6f9619ff-8b86-d011-b42d-00c04fc964ff";
    struct Case {
        QString path;
        bool owned;
    };
    // The names are joined straight onto the runtime path, which relies on that path ending in a
    // separator; chopped(1) drops it and leaves the runtime folder itself, which is not a pane
    // folder. This test creates no "sub", so "sub/../" has to be resolved from the text of the
    // path.
    const Case cases[] = {
        {runtime + name, true},
        {runtime + name + "/", true},
        {runtime + "sub/../" + name, true},
        {runtime + "./" + name, true},
        {home_.path(name), false},
        {runtime + "sub/" + name, false},
        {runtime + "zenquil-cursor-mcp-6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {runtime + "zenquil-cursor-mcp-{6f9619ff-8b86-d011-b42d-00c04fc964ff}", false},
        {runtime + "zenquil-cursor-mcp-not-a-uuid", false},
        {runtime + "zenquil-cursor-mcp-", false},
        {runtime + "zenquil-cursor-6f9619ff-8b86-d011-b42d-00c04fc964ff", false},
        {runtime.chopped(1), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(CursorAgentControlPlugin::isAppOwned(c.path), c.owned);
    }
}

TEST_F(CursorAgentControlPluginTest, RemovalTakesOnlyOwnFoldersAndNeverFollowsALink)
{
    // An absent path must be accepted quietly; an exception here would fail the test.
    CursorAgentControlPlugin::remove(std::nullopt);

    // Not ours by name: untouched.
    const QString foreign = home_.path("zenquil-cursor-mcp-6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // The last component is a canonical pane name. Only the parent, the test home instead of the
    // runtime folder, makes this one foreign.
    ASSERT_TRUE(QDir().mkpath(foreign));
    CursorAgentControlPlugin::remove(foreign);
    EXPECT_TRUE(QFileInfo(foreign).isDir());

    // Ours, with a link inside pointing out: the link goes, its target stays.
    const QString folder = CursorAgentControlAdapter().prepare(launch()).cursorPluginDirectory.value();
    ASSERT_TRUE(QDir().mkpath(home_.path("outside")));
    QFile kept(home_.path("outside/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    ASSERT_EQ(::symlink(QFile::encodeName(home_.path("outside")).constData(),
                        QFile::encodeName(folder + "/out").constData()),
              0);
    CursorAgentControlPlugin::remove(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(home_.path("outside/kept.txt")));

    // A link in the folder's place is removed as a link.
    ASSERT_EQ(::symlink(QFile::encodeName(home_.path("outside")).constData(), QFile::encodeName(folder).constData()), 0);
    CursorAgentControlPlugin::remove(folder);
    // isSymLink looks at the entry itself, whereas exists would follow the link and answer for its
    // target.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(home_.path("outside/kept.txt")));
}

} // namespace
} // namespace zenquil
