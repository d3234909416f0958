/*
 * Checks how a child's environment is built, and its PATH above all. Folders come from a paths
 * file and a paths.d folder, are parsed into entries, give way to a built-in list when nothing is
 * found, and are then joined with the caller's own PATH. mergedPATH() puts the system's folders
 * first, while childPATH() puts the inherited ones first, and sanitize() gives the latter order.
 * The fixture points the lookups at a temporary folder, so the results don't hang on the machine's
 * own /etc.
 */
#include "Platform/Process/ProcessEnvironment.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zenquil;
using zenquil::testing::writeFile;

namespace {

// Splits at the first =, so B=x=y gives B the value x=y and an entry starting with = gets the
// empty name. The hash would hide a repeated name by overwriting it, hence the check before the
// insert.
QHash<QString, QString> asMap(const QStringList& entries)
{
    QHash<QString, QString> map;
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        EXPECT_GE(eq, 0) << entry.toStdString();
        EXPECT_FALSE(map.contains(entry.left(eq))) << "duplicate " << entry.toStdString();
        map.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return map;
}

// A stand-in for /etc with its search-path configuration.
class ProcessEnvironmentFixture : public ::testing::Test {
protected:
    QString etc() const { return dir.path(); }
    void writePaths(const QByteArray& text) { ASSERT_TRUE(writeFile(dir.filePath("paths"), text)); }
    void writePathsD(const QString& name, const QByteArray& text)
    {
        QDir(dir.path()).mkpath("paths.d");
        ASSERT_TRUE(writeFile(dir.filePath("paths.d/" + name), text));
    }
    QTemporaryDir dir;
};

} // namespace

TEST(ProcessEnvironmentParse, SplitsAtLineBreaksSpacesAndColonsAndTrims)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    // Duplicates survive parsing; they are dropped when paths are joined. Since a space separates
    // too, "/a b" is two folders, and runs of separators leave no empty entries.
    const std::vector<Case> cases{
        {"/usr/local/bin\n/usr/bin\r\n\n  /bin  \n/opt/x:/opt/y",
         {"/usr/local/bin", "/usr/bin", "/bin", "/opt/x", "/opt/y"}},
        {"/a b", {"/a", "b"}},
        {"\t/tabbed\t\n", {"/tabbed"}},
        {QString("/p\u2028/q\u0085/r\u2029/s\v/t\f/u"), {"/p", "/q", "/r", "/s", "/t", "/u"}},
        {"/dup\n/dup", {"/dup", "/dup"}},
        {"\n\n \t \n::", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessEnvironment::parsePATHLines(c.text), c.expected) << c.text.toStdString();
}

TEST_F(ProcessEnvironmentFixture, PathsFileComesFirstThenPathsDInNameOrder)
{
    writePaths("/usr/local/bin\n/usr/bin\n/bin\n/usr/sbin\n/sbin\n");
    // Written in the opposite order to the expected one, so the order of creation can't give the
    // right result by luck.
    writePathsD("20-b", "/b\n");
    writePathsD("10-a", "/a\n");
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc()),
              (QStringList{"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/a", "/b"}));
}

TEST_F(ProcessEnvironmentFixture, PathsDAloneIncludesHiddenNamesAndSkipsWhatIsNotUtf8Text)
{
    writePathsD(".hidden", "/hidden\n");
    writePathsD("b", "/from-b\n");
    // The byte e9 followed by a line break is not valid UTF-8, so this file adds no entry while
    // its neighbours still count.
    writePathsD("c-latin1", "/caf\xe9\n");
    QDir(etc()).mkpath("paths.d/a-folder");
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc()), (QStringList{"/hidden", "/from-b"}));
}

TEST_F(ProcessEnvironmentFixture, NoConfiguredFolderGivesTheFallbackFolders)
{
    const QStringList fallback{"/usr/local/bin", "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/go/bin",
                               "/usr/bin", "/bin", "/usr/sbin", "/sbin"};
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc()), fallback) << "nothing there";
    // The steps build on each other: paths.d stays empty while the blank paths file is added.
    QDir(etc()).mkpath("paths.d");
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc()), fallback) << "empty paths.d";
    writePaths("\n \n\n");
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc()), fallback) << "blank paths";
    EXPECT_EQ(ProcessEnvironment::defaultPATHEntries(etc() + "/missing"), fallback) << "missing folder";
}

TEST(ProcessEnvironmentMerge, SystemFoldersFirstThenTheCallersOwnOnce)
{
    struct Case {
        QString current;
        QStringList defaults;
        QString expected;
    };
    // In the first case the repeated /usr/bin among the defaults counts once, the caller's
    // /usr/bin is dropped as already listed, the empty part vanishes, and /opt/homebrew/bin and
    // /custom follow.
    const std::vector<Case> cases{
        {"/opt/homebrew/bin:/usr/bin::/custom", {"/usr/local/bin", "/usr/bin", "/bin", "/usr/bin"},
         "/usr/local/bin:/usr/bin:/bin:/opt/homebrew/bin:/custom"},
        {"", {"/usr/bin"}, "/usr/bin"},
        // Only system folders: they come back in the system's order.
        {"/bin:/usr/bin", {"/usr/bin", "/bin"}, "/usr/bin:/bin"},
        // Exact comparison: a trailing slash is another folder.
        {"/usr/bin/:/x:/x", {"/usr/bin"}, "/usr/bin:/usr/bin/:/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessEnvironment::mergedPATH(c.current, c.defaults), c.expected) << c.current.toStdString();
}

TEST_F(ProcessEnvironmentFixture, SanitizeKeepsTheCallersValuesAddsMissingDefaultsAndRebuildsPath)
{
    // /usr/bin must really exist here, since missing system folders are left out of a child's
    // PATH.
    writePaths("/usr/bin\n/bin\n");
    // Some names absent from the list are filled from this process's environment, which the test
    // pins: DISPLAY is unset and stays absent, LC_TYPE is empty but set and is passed on.
    zenquil::testing::ScopedEnvironmentVariable logname("LOGNAME", "tester");
    zenquil::testing::ScopedEnvironmentVariable user("USER", "tester-user");
    zenquil::testing::ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
    zenquil::testing::ScopedEnvironmentVariable lcType("LC_TYPE", "");
    const auto env = asMap(ProcessEnvironment::sanitize(
        {"A=1", "NOEQUALS", "A=2", "B=x=y", "TERM=dumb", "COLORTERM=24bit", "=nameless", "PATH=/home/me/bin:/bin"},
        etc()));

    EXPECT_EQ(env.value("A"), "2");
    EXPECT_EQ(env.value("B"), "x=y");
    EXPECT_EQ(env.value("TERM"), "xterm-256color") << "the emulator's type, never the inherited one";
    EXPECT_EQ(env.value("COLORTERM"), "truecolor");
    EXPECT_EQ(env.value("LANG"), "en_US.UTF-8");
    EXPECT_EQ(env.value("LOGNAME"), "tester");
    EXPECT_EQ(env.value("USER"), "tester-user");
    EXPECT_EQ(env.value("HOME"), qEnvironmentVariable("HOME"));
    EXPECT_FALSE(env.contains("DISPLAY"));
    EXPECT_TRUE(env.contains("LC_TYPE")) << "set, even if empty";
    EXPECT_TRUE(env.contains("")) << "an entry starting with = names the empty variable";
    EXPECT_EQ(env.value(""), "nameless");
    EXPECT_FALSE(env.contains("NOEQUALS"));
    EXPECT_EQ(env.value("PATH"), "/home/me/bin:/bin:/usr/bin") << "the inherited PATH leads";
}

TEST_F(ProcessEnvironmentFixture, ChildPathPutsTheInheritedFoldersFirstAndOnlyExistingSystemFolders)
{
    const QString sys1 = dir.filePath("sys1");
    const QString sys2 = dir.filePath("sys2");
    const QString gone = dir.filePath("gone");
    QDir(dir.path()).mkpath("sys1");
    QDir(dir.path()).mkpath("sys2");
    struct Case {
        const char* name;
        QString inherited;
        QStringList system;
        QString expected;
    };
    // With sys2 inherited and sys1 and sys2 as the system's, sys2 keeps its place in front and
    // just sys1 is appended. An inherited folder stays even if it is missing on disk, while a
    // system folder has to exist. When that rule would leave nothing, the missing folder is used
    // after all.
    const std::vector<Case> cases{
        {"user folders first, system folders after", "/home/me/.local/bin:/usr/x", {sys1, sys2},
         "/home/me/.local/bin:/usr/x:" + sys1 + ":" + sys2},
        {"a system folder already inherited keeps the inherited place", sys2 + ":/home/me/bin", {sys1, sys2},
         sys2 + ":/home/me/bin:" + sys1},
        {"missing system folders are left out, inherited ones are not", "/not/here::/home/me/bin:/not/here",
         {gone, sys1, gone}, "/not/here:/home/me/bin:" + sys1},
        {"no inherited PATH", "", {sys1, gone, sys1}, sys1},
        {"nothing exists and nothing inherited: never empty", "", {gone}, gone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessEnvironment::childPATH(c.inherited, c.system), c.expected) << c.name;

    writePaths(sys1.toUtf8() + "\n" + gone.toUtf8() + "\n");
    EXPECT_EQ(asMap(ProcessEnvironment::sanitize({"PATH=/home/me/bin:" + sys1}, etc())).value("PATH"),
              "/home/me/bin:" + sys1);
}

TEST_F(ProcessEnvironmentFixture, SanitizeWithoutPathUsesTheSystemFoldersOnly)
{
    // This folder is not expected to exist: with no inherited PATH either, the configured entry is
    // kept so that PATH does not end up empty.
    writePaths("/only/system\n");
    const auto env = asMap(ProcessEnvironment::sanitize({"LANG=de_DE.UTF-8"}, etc()));
    EXPECT_EQ(env.value("PATH"), "/only/system");
    EXPECT_EQ(env.value("LANG"), "de_DE.UTF-8");
    EXPECT_EQ(env.value("TERM"), "xterm-256color");
}

TEST_F(ProcessEnvironmentFixture, EveryCallReadsTheConfigurationAfresh)
{
    writePaths("/first\n");
    EXPECT_EQ(asMap(ProcessEnvironment::sanitize({}, etc())).value("PATH"), "/first");
    // Replaces the whole file, so a result kept from the first call would still say /first.
    writePaths("/second\n");
    EXPECT_EQ(asMap(ProcessEnvironment::sanitize({}, etc())).value("PATH"), "/second");
}
