/*
 * Pins down the text rules that turn what a user types into a folder name, a branch name or a
 * match in git's worktree list. The cases are tables run in plain memory, with no repository and
 * no git process. One ref can give two names, the folder name derived from it and its canonical
 * branch name, and the two often differ. The search over listed entries tries folder names before
 * branch refs, and the last test covers the parser that builds such entries from git's porcelain
 * text.
 */
#include "Platform/Git/WorktreeNaming.h"

#include "Platform/Git/GitWorktreeListEntry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zenquil;

namespace {

// QString has no operator for std::ostream, so the text goes into gtest's failure messages as
// UTF-8 in a std::string.
std::string text(const QString& s)
{
    return s.toStdString();
}

} // namespace

TEST(WorktreeNaming, ValidNamesAreLettersMarksDigitsDotsUnderscoresAndDashes)
{
    struct Case {
        QString name;
        bool valid;
    };
    // A decomposed "é" is a letter followed by a mark, so a check that took letters and digits
    // alone would refuse it. "." and ".." consist of permitted characters and are still refused,
    // because they name the folder itself and its parent; "..." has no such meaning and passes.
    const std::vector<Case> cases{
        {"fix-1", true},
        {"ABC_1.2", true},
        {QString::fromUtf8("caf\u00e9"), true},
        {QString::fromUtf8("e\u0301t\u00e9"), true},      // combining mark
        {QString::fromUtf8("\u0661\u0662"), true},        // Arabic-Indic digits
        {QString::fromUtf8("\U0001D400x"), true},         // a letter outside the BMP
        {"a/b", false},
        {"a b", false},
        {" fix", false},
        {"fix#12", false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {QString(QChar(0xD800)) + "x", false},            // an unpaired surrogate
        {QString::fromUtf8("\U0001F600"), false},         // a symbol
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorktreeNaming::isValidWorktreeName(c.name), c.valid) << text(c.name);
}

TEST(WorktreeNaming, DerivedAndCanonicalNamesOfRefs)
{
    struct Case {
        QString ref;
        QString derived;
        QString canonical;
    };
    // "  feature/a b\n" shows the two paths: trimming leaves "feature/a b" as the branch name,
    // while the folder takes the last component "a b" and drops the space, giving "ab". When
    // nothing usable is left, as for "feature/" or "###", the folder falls back to "worktree", but
    // the canonical name keeps the text as typed.
    const std::vector<Case> cases{
        {"refs/heads/feature/login", "login", "feature/login"},
        {"origin/feature/x", "x", "feature/x"},
        {"refs/remotes/origin/main", "main", "main"},
        {"refs/remotes/upstream/x", "x", "upstream/x"},
        {"refs/heads/main", "main", "main"},
        {"  feature/a b\n", "ab", "feature/a b"},
        {"fix#12", "fix12", "fix#12"},
        {"feature/", "worktree", "feature/"},
        {"refs/heads/", "worktree", ""},
        {"###", "worktree", "###"},
        {"refs/heads/origin/x", "x", "origin/x"},          // only the first prefix goes
        {"origin/refs/heads/x", "x", "refs/heads/x"},
        {"..", "..", ".."},                                 // refused later as a folder name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorktreeNaming::derivedWorktreeName(c.ref), c.derived) << text(c.ref);
        EXPECT_EQ(WorktreeNaming::canonicalBranchName(c.ref), c.canonical) << text(c.ref);
    }
    // Unlike the derived name, this keeps the whole path: both slashes become dashes, the space
    // and "!" are dropped and the "é" stays, so the trailing slash shows up as a trailing dash.
    EXPECT_EQ(WorktreeNaming::sanitizeBranchName(QString::fromUtf8("a/b c\u00e9!/")), QString::fromUtf8("a-bc\u00e9-"));
}

TEST(WorktreeNaming, RefMatchesTheBranchRefsATypedTextCanMean)
{
    struct Case {
        QString typed;
        QString branchRef;
        bool matches;
    };
    // Under refs/remotes the remote's name may be left out, so "feature" finds upstream's branch.
    // Under refs/heads the whole rest is the branch name, so "feature" does not find
    // "other/feature". A full ref matches itself alone, and a match has to cover whole components,
    // which is why "ain" misses "main".
    const std::vector<Case> cases{
        {"main", "refs/heads/main", true},
        {" main ", "refs/heads/main", true},
        {"main", "refs/remotes/origin/main", true},
        {"feature", "refs/remotes/upstream/feature", true},
        {"feature", "refs/heads/other/feature", false},
        {"upstream/x", "refs/remotes/upstream/x", true},
        {"origin/x", "refs/heads/x", false},
        {"refs/heads/main", "refs/heads/main", true},
        {"refs/heads/main", "refs/remotes/origin/main", false},
        {"main", "refs/heads/mainline", false},
        {"ain", "refs/remotes/origin/main", false},
        {"main", "refs/tags/main", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorktreeNaming::refMatches(c.typed, c.branchRef), c.matches)
            << text(c.typed) << " vs " << text(c.branchRef);
}

TEST(WorktreeNaming, AFolderNameMatchWinsOverAnEarlierBranchMatch)
{
    // "login" fits three entries: index 1 by its branch, 2 and 3 by their folders. The expected
    // answer is 2, the first folder match. "topic" is no folder here, so the first of its two
    // branch matches, index 4, is taken.
    const QList<GitWorktreeListEntry> entries{
        {"/src/app", QString("refs/heads/main")},
        {"/src/app/.zenquil/worktrees/one", QString("refs/heads/login")},
        {"/elsewhere/login", std::nullopt},
        {"/again/login", QString("refs/heads/x")},
        {"/src/app/.zenquil/worktrees/two", QString("refs/heads/topic")},
        {"/src/app/.zenquil/worktrees/three", QString("refs/heads/topic")},
    };
    struct Case {
        QString typed;
        std::optional<qsizetype> expected;
    };
    const std::vector<Case> cases{
        {"login", 2}, {" main", 0}, {"topic", 4}, {"app", 0}, {"nothing", std::nullopt}, {"two", 4},
    };
    for (const Case& c : cases) {
        const auto found = WorktreeNaming::preferWorktreeEntry(c.typed, entries);
        // This has to be an ASSERT: the next check dereferences the result, which is undefined
        // when it is empty.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << text(c.typed);
        if (c.expected) {
            EXPECT_EQ(*found, entries[*c.expected]) << text(c.typed);
        }
    }
    EXPECT_EQ(WorktreeNaming::folderName(u"/a/b/"), "b");
    EXPECT_EQ(WorktreeNaming::folderName(u"/"), "/");
}

TEST(WorktreeListPorcelain, ReadsEntriesInGitsOrder)
{
    // The blank line after "bare" closes that entry, so the orphan branch line belongs to none and
    // is ignored. A new "worktree" line also closes the entry before it, without a blank line. Of
    // two branch lines the later one counts, and the last entry is complete without a final
    // newline.
    const QString output = "worktree /src/app\n"
                           "HEAD 1111111111111111111111111111111111111111\n"
                           "branch refs/heads/main\n"
                           "\n"
                           "worktree /src/app/.zenquil/worktrees/fix-1\n"
                           "HEAD 2222222222222222222222222222222222222222\n"
                           "detached\n"
                           "\n"
                           "worktree /bare\n"
                           "bare\n"
                           "\n"
                           "branch refs/heads/orphan\n"
                           "worktree /with space/wt\n"
                           "branch refs/heads/a\n"
                           "branch refs/heads/b\n"
                           "locked reason\n"
                           "worktree /last\n"
                           "branch refs/heads/last";
    const QList<GitWorktreeListEntry> expected{
        {"/src/app", QString("refs/heads/main")},
        {"/src/app/.zenquil/worktrees/fix-1", std::nullopt},
        {"/bare", std::nullopt},
        {"/with space/wt", QString("refs/heads/b")},
        {"/last", QString("refs/heads/last")},
    };
    EXPECT_EQ(GitWorktreeListEntry::parseWorktreeListPorcelain(output), expected);
    EXPECT_TRUE(GitWorktreeListEntry::parseWorktreeListPorcelain(u"").isEmpty());
    EXPECT_TRUE(GitWorktreeListEntry::parseWorktreeListPorcelain(u"branch refs/heads/x\n\n").isEmpty());
}
