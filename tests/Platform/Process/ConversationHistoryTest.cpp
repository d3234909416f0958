/*
 * Checks how ConversationHistory tells from the files under a home folder whether a tool already
 * has a conversation for a given folder. The tests lay out transcripts or chat databases in a
 * ScopedTestHome and pass that home in as HOME through an Environment map. For Claude the folder's
 * path gives the project name, and the transcript's lines then decide; for Cursor a database under
 * the path's md5 is enough. The answer is optional: true or false for a store that is looked at,
 * nullopt for a tool whose store is not.
 */
#include "Platform/Process/ConversationHistory.h"

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zenquil {
namespace {

// One line of a transcript as Claude Code writes it.
QByteArray message(const QString& type, const QString& cwd, const QString& entrypoint = QStringLiteral("cli"),
                   bool sidechain = false)
{
    // The type also serves as the message's role. The values go in without JSON escaping, so a
    // folder with a quote or a backslash would break the line.
    return QStringLiteral(R"({"parentUuid":null,"isSidechain":%1,"type":"%2","message":{"role":"%2","content":"hi"},)"
                          R"("entrypoint":"%3","cwd":"%4","sessionId":"s"})")
               .arg(sidechain ? QStringLiteral("true") : QStringLiteral("false"), type, entrypoint, cwd)
               .toUtf8()
        + '\n';
}

// Two valid lines, but neither is a user or assistant message, so a transcript with nothing else
// is no conversation.
const QByteArray kMetadataOnly = R"({"type":"mode","mode":"normal","sessionId":"s"})"
                                 "\n"
                                 R"({"type":"permission-mode","permissionMode":"auto","sessionId":"s"})"
                                 "\n";

class ConversationHistoryTest : public ::testing::Test {
protected:
    QString folder(const QString& relative)
    {
        const QString path = home.path(relative);
        QDir().mkpath(path);
        return path;
    }
    // Opening for writing truncates, so a second write to a path replaces the first. A failed
    // ASSERT leaves only this helper, and the test goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString claudeProjects() const { return home.home() + QStringLiteral("/.claude/projects/"); }
    // HOME alone; a test that needs another variable inserts it into its own copy.
    ConversationHistory::Environment environment() const { return {{QStringLiteral("HOME"), home.home()}}; }

    testing::ScopedTestHome home;
};

TEST_F(ConversationHistoryTest, ClaudeProjectNamesFollowTheCli)
{
    // Names the pinned CLI made for these folders.
    EXPECT_EQ(ConversationHistory::claudeProjectName("/tmp/tmp.UkrDH8z3NX/proj/a.b"), "-tmp-tmp-UkrDH8z3NX-proj-a-b");
    EXPECT_EQ(ConversationHistory::claudeProjectName(QStringLiteral("/p/x_y z-\u00e9~Q")), "-p-x-y-z---Q");
}

TEST_F(ConversationHistoryTest, AClaudeConversationIsAnInteractiveMessageInTheFoldersProject)
{
    const QString work = folder("work/my.app");
    const QString project = claudeProjects() + ConversationHistory::claudeProjectName(work);
    // Two nested names of 120 characters take the project name past the limit, which the check
    // below confirms.
    const QString longFolder = folder("work/" + QString(120, u'a') + "/" + QString(120, u'b'));
    const QString longName = ConversationHistory::claudeProjectName(longFolder);
    ASSERT_GT(longName.size(), ConversationHistory::kClaudeProjectNameLimit);
    // A name over the limit is cut and gets a suffix. The suffix here is not computed from the
    // folder, so the lookup has to find the project by the cut part.
    const QString longProject = claudeProjects() + longName.left(ConversationHistory::kClaudeProjectNameLimit) + "-k3x9";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString folder;
        bool expected;
    };
    // The refused rows mostly differ from an accepted one in a single respect. The last two share
    // one project folder, since a neighbour ending in an extra "x" is cut to the same name; only
    // the cwd inside the transcript tells them apart.
    const std::vector<Case> cases{
        {"no projects folder at all", [] {}, work, false},
        {"an interactive message", [&] { write(project + "/a.jsonl", kMetadataOnly + message("user", work)); }, work,
         true},
        {"an answer counts as well", [&] { write(project + "/a.jsonl", message("assistant", work)); }, work, true},
        {"metadata only", [&] { write(project + "/a.jsonl", kMetadataOnly); }, work, false},
        {"a print-mode session", [&] { write(project + "/a.jsonl", message("user", work, "sdk-cli")); }, work,
         false},
        {"a side chain", [&] { write(project + "/a.jsonl", message("user", work, "cli", true)); }, work, false},
        {"a transcript that is not .jsonl", [&] { write(project + "/a.json", message("user", work)); }, work, false},
        {"a broken line, then a message",
         [&] { write(project + "/a.jsonl", "{\"type\":\"user\",\n" + message("user", work)); }, work, true},
        {"another folder's project", [&] { write(project + "/a.jsonl", message("user", work)); },
         folder("work/other"), false},
        {"a long folder's cut name, its own transcript",
         [&] { write(longProject + "/a.jsonl", message("user", longFolder)); }, longFolder, true},
        {"a long folder's cut name, a neighbour's transcript",
         [&] { write(longProject + "/a.jsonl", message("user", longFolder + "x")); }, longFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row wrote, so a row sees only its own files and the first one
        // finds no projects folder.
        QDir(home.home() + "/.claude").removeRecursively();
        c.arrange();
        // nullopt equals neither true nor false, so a row expecting false also proves that the
        // store was looked at.
        EXPECT_EQ(ConversationHistory::hasConversation(Harness::Claude, c.folder, environment()), c.expected);
    }
}

TEST_F(ConversationHistoryTest, TheStoresAreFoundThroughLinksAndTheirConfigurationFolders)
{
    const QString real = folder("work/real");
    const QString link = home.path("work/link");
    ASSERT_TRUE(QFile::link(real, link));
    // The transcript is filed under the real path and names it as cwd, so asking for the link
    // works only if the link is resolved first.
    write(claudeProjects() + ConversationHistory::claudeProjectName(real) + "/a.jsonl", message("user", real));
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Claude, link, environment()), true);

    // CLAUDE_CONFIG_DIR moves the whole store.
    const QString config = folder("claude-config");
    ConversationHistory::Environment moved = environment();
    moved.insert("CLAUDE_CONFIG_DIR", config);
    // The transcript under HOME still exists but must not count: the variable replaces the default
    // place and does not add a second one.
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Claude, real, moved), false);
    // Here projects lies directly in the configured folder, with no .claude level between.
    write(config + "/projects/" + ConversationHistory::claudeProjectName(real) + "/a.jsonl", message("user", real));
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Claude, real, moved), true);

    // Cursor: a chat database under the md5 of the folder, in either store.
    const QString cursorFolder = folder("work/cursor");
    const QString hash = QCryptographicHash::hash(cursorFolder.toUtf8(), QCryptographicHash::Md5).toHex();
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Cursor, cursorFolder, environment()), false);
    // A chat folder without a store.db in it is not yet a conversation.
    folder(".cursor/chats/" + hash + "/empty-chat");
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Cursor, cursorFolder, environment()), false);
    const QString xdg = folder("xdg-config");
    ConversationHistory::Environment withConfig = environment();
    withConfig.insert("XDG_CONFIG_HOME", xdg);
    // The file holds just these few bytes and no real database, so its presence must suffice. Note
    // the spelling: Cursor under XDG_CONFIG_HOME, .cursor under HOME.
    write(xdg + "/Cursor/chats/" + hash + "/c1/store.db", "SQLite format 3");
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Cursor, cursorFolder, withConfig), true);
    // The same folder without the variable: the chat in the XDG store must no longer be seen.
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Cursor, cursorFolder, environment()), false);
    write(home.home() + "/.cursor/chats/" + hash + "/c2/store.db", "SQLite format 3");
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Cursor, cursorFolder, environment()), true);

    // No home, no store; the other tools' stores are not read.
    EXPECT_EQ(ConversationHistory::hasConversation(Harness::Claude, real, {}), false);
    // There is a Claude transcript for this folder, yet the answer is nullopt, not false: nothing
    // is claimed about tools whose stores are not read.
    for (Harness other : {Harness::OpenCode, Harness::Codex, Harness::Shell})
        EXPECT_EQ(ConversationHistory::hasConversation(other, real, environment()), std::nullopt);
}

} // namespace
} // namespace zenquil
