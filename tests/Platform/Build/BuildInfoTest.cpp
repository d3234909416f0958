/*
 * Tests the build facts at two ends: the dictionary compiled into this binary, and the CMake
 * script that writes such facts into a header. The first tests accept whatever this build knows
 * and check the form and agreement of the entries. The fixture then runs real git and cmake
 * processes on a temporary repository and reads single #define values back from the generated
 * header. Within a script test the order is: set up the repository, commit, generate, then call
 * value().
 */
#include "Platform/Build/BuildInfo.h"
#include "Platform/Build/BuildProvenance.h"
#include "Platform/Build/DistributionChannel.h"

#include "Support/Iso8601.h"
#include "support/TestEnvironment.h"
#include "support/TestDeadline.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// Both anchors matter: an abbreviated hash or one with extra text must not match.
const QRegularExpression kFullHash(QStringLiteral("^[0-9a-f]{40}$"));

TEST(BuildInfo, DictionaryHoldsTheBuildsFactsAsStrings)
{
    const QVariantMap info = BuildInfo::infoDictionary();
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(), QStringLiteral("com.talmoro.zenquil"));
    // Three numeric parts are required, so 1.2.3 passes while 1.2 and 1.2.3-beta fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(info.value(QStringLiteral("CFBundleShortVersionString")).toString())
                    .hasMatch());
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        // The stored type is checked because toString would also turn a number into text and hide
        // the difference.
        EXPECT_EQ(it->typeId(), QMetaType::QString) << it.key().toStdString();
        // Unknown facts are left out, never written as empty text.
        EXPECT_FALSE(it->toString().isEmpty()) << it.key().toStdString();
    }
}

TEST(BuildInfo, SourceFactsAreConsistentWithEachOther)
{
    const QVariantMap info = BuildInfo::infoDictionary();
    // Facts may be absent, for example in a build made outside a checkout, so each format check
    // runs only when its key exists.
    const bool hasCommit = info.contains(QStringLiteral("ZNQSourceCommit"));
    if (hasCommit) {
        EXPECT_TRUE(kFullHash.match(info.value(QStringLiteral("ZNQSourceCommit")).toString()).hasMatch());
    }
    if (info.contains(QStringLiteral("ZNQSourceCommitDate"))) {
        EXPECT_TRUE(Iso8601::parse(info.value(QStringLiteral("ZNQSourceCommitDate")).toString()));
    }
    if (info.contains(QStringLiteral("CFBundleVersion"))) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+$"))
                        .match(info.value(QStringLiteral("CFBundleVersion")).toString())
                        .hasMatch());
    }
    const auto provenance = BuildProvenance::from(info);
    // Provenance needs both the commit and the branch. A build from a detached checkout has a
    // commit but no branch, so both sides are false.
    EXPECT_EQ(provenance.has_value(), hasCommit && info.contains(QStringLiteral("ZNQSourceBranch")));
    // An explicit channel entry overrides the branch, so the branch rule can be tested only
    // without one.
    if (provenance && !info.contains(QStringLiteral("ZNQDistributionChannel"))) {
        // Compares two booleans: on "main" the channel must be SourceMain, and on another branch
        // both sides must be false.
        EXPECT_EQ(distributionChannelFromInfoDictionary(info) == DistributionChannel::SourceMain,
                  provenance->branch == u"main");
    }
}

// The script that writes the build facts, run as the build runs it, against fixture folders.
class BuildValuesScript : public ::testing::Test {
protected:
    // Resolves the tools and paths the helpers depend on. The asserts stop a test before it starts
    // when cmake, git or the script cannot be found. repo_ begins as a plain folder; a test that
    // needs a checkout runs git init itself.
    void SetUp() override
    {
        script_ = QStringLiteral(ZENQUIL_SOURCE_DIR "/Zenquil/Platform/Build/BuildInfo.cmake");
        ASSERT_TRUE(QFileInfo::exists(script_)) << script_.toStdString();
        cmake_ = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        git_ = QStandardPaths::findExecutable(QStringLiteral("git"));
        ASSERT_FALSE(cmake_.isEmpty());
        ASSERT_FALSE(git_.isEmpty());
        repo_ = home_.path(QStringLiteral("repo"));
        output_ = home_.path(QStringLiteral("out/ZenquilBuildValues.h"));
        ASSERT_TRUE(QDir().mkpath(repo_));
    }

    // Runs a program to its end and requires exit code 0. An assert that fails here leaves only
    // this function, so the calling test carries on to its own checks. An empty folder keeps the
    // current working directory.
    static void run(const QString& program, const QStringList& arguments, const QString& folder = {},
                    QByteArray* output = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Ignores the system-wide git configuration, so that machine settings do not change the
        // fixture commits.
        env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        // Git refuses to commit without an identity, and a build machine may have none set up.
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            env.insert(QString::fromLatin1(name), QStringLiteral("Test"));
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            env.insert(QString::fromLatin1(name), QStringLiteral("test@example.invalid"));
        // Fixes the committer date so that the test can compare it exactly. The author date is
        // left to the clock, so the header has to report the committer date.
        env.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2024-05-01T12:30:00+02:00"));
        p.setProcessEnvironment(env);
        if (!folder.isEmpty())
            p.setWorkingDirectory(folder);
        p.start(program, arguments);
        ASSERT_TRUE(p.waitForFinished(zenquil::testing::scaledDeadlineMs(30000))) << program.toStdString();
        ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
        // Trimming drops the newline git prints after a hash, which would spoil the comparison
        // with the header.
        if (output)
            *output = p.readAllStandardOutput().trimmed();
    }

    void git(const QStringList& arguments, QByteArray* output = nullptr) { run(git_, arguments, repo_, output); }

    // Writes a one-byte file and commits it with the file name as the message. Each call needs a
    // new name: the content is the same every time, so repeating a name would leave git nothing to
    // commit.
    void commit(const QString& file)
    {
        QFile f(repo_ + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        git({QStringLiteral("add"), file});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), file});
    }

    void generate(const QStringList& extra = {})
    {
        QStringList arguments = {QStringLiteral("-DOUTPUT=") + output_, QStringLiteral("-DSOURCE_DIR=") + repo_,
                                 QStringLiteral("-DGIT_EXECUTABLE=") + git_};
        // Extra definitions go before -P, because cmake sets variables for a script only from -D
        // options that precede it.
        arguments += extra;
        arguments += {QStringLiteral("-P"), script_};
        run(cmake_, arguments);
    }

    // The value of one #define, as a C literal.
    QString value(const char* name) const
    {
        // Returns the rest of the line with its quotes, so #define ZENQUIL_BUILD_NUMBER "2" gives
        // "2" including both quote marks. A missing #define gives an empty string, which differs
        // from the two-character literal "". Tests for unknown facts therefore also prove that the
        // macro is defined.
        const QString text = QString::fromUtf8(testing::readFile(output_));
        const QRegularExpression line(QStringLiteral("^#define %1 (.*)$").arg(QString::fromLatin1(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(text).captured(1);
    }

    // Exists before SetUp runs and until after TearDown, so the paths derived from it hold for the
    // whole test.
    testing::ScopedTestHome home_;
    QString script_, cmake_, git_, repo_, output_;
};

TEST_F(BuildValuesScript, RecordsTheCheckoutsCommitBranchDateAndCount)
{
    // Naming the first branch explicitly makes the result independent of the machine's
    // init.defaultBranch setting.
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    commit(QStringLiteral("a"));
    commit(QStringLiteral("b"));
    QByteArray head;
    git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, &head);
    generate();
    EXPECT_EQ(value("ZENQUIL_BUILD_SOURCE_COMMIT"), QLatin1Char('"') + QString::fromLatin1(head) + QLatin1Char('"'));
    EXPECT_EQ(value("ZENQUIL_BUILD_SOURCE_BRANCH"), QStringLiteral("\"main\""));
    EXPECT_EQ(value("ZENQUIL_BUILD_SOURCE_COMMIT_DATE"), QStringLiteral("\"2024-05-01T12:30:00+02:00\""));
    // The build number is the commit count, here 2 for the files a and b.
    EXPECT_EQ(value("ZENQUIL_BUILD_NUMBER"), QStringLiteral("\"2\""));
    EXPECT_EQ(value("ZENQUIL_BUILD_DISTRIBUTION_CHANNEL"), QStringLiteral("\"\""));
}

TEST_F(BuildValuesScript, RewritesTheHeaderOnlyWhenAFactChanges)
{
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    commit(QStringLiteral("a"));
    generate();
    const QByteArray first = testing::readFile(output_);
    // Backdate the file: an unchanged rerun must leave it alone, or every build recompiles.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    {
        QFile f(output_);
        // ReadWrite keeps the content. WriteOnly alone would truncate the file, and the rerun
        // would then rewrite it for the wrong reason.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    generate();
    // Compared in whole seconds because a file system may store times less precisely than
    // QDateTime does.
    EXPECT_EQ(QFileInfo(output_).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // A second commit changes the hash and raises the count from 1 to 2, so this run has to
    // replace the header and move its time on from yesterday.
    commit(QStringLiteral("b"));
    generate();
    EXPECT_NE(testing::readFile(output_), first);
    EXPECT_GT(QFileInfo(output_).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

TEST_F(BuildValuesScript, OutsideACheckoutEveryFactIsUnknown)
{
    // Neither a plain folder nor a folder inside some other checkout reports a commit.
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    commit(QStringLiteral("a"));
    const QString nested = repo_ + QStringLiteral("/unpacked");
    ASSERT_TRUE(QDir().mkpath(nested));
    // Git looks for a repository in parent folders too, so from the nested folder it would find
    // the commit in repo_. The script must not take that commit for the nested sources.
    for (const QString& folder : {home_.path(QStringLiteral("plain")), nested}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // Calls cmake directly because generate() always passes repo_ as the source folder.
        run(cmake_, {QStringLiteral("-DOUTPUT=") + output_, QStringLiteral("-DSOURCE_DIR=") + folder,
                     QStringLiteral("-DGIT_EXECUTABLE=") + git_, QStringLiteral("-P"), script_});
        for (const char* name : {"ZENQUIL_BUILD_SOURCE_COMMIT", "ZENQUIL_BUILD_SOURCE_BRANCH",
                                 "ZENQUIL_BUILD_SOURCE_COMMIT_DATE", "ZENQUIL_BUILD_NUMBER"})
            EXPECT_EQ(value(name), QStringLiteral("\"\"")) << name << " in " << folder.toStdString();
    }
    // Without git at all.
    run(cmake_, {QStringLiteral("-DOUTPUT=") + output_, QStringLiteral("-DSOURCE_DIR=") + repo_,
                 QStringLiteral("-DGIT_EXECUTABLE="), QStringLiteral("-P"), script_});
    // repo_ does have a commit at this point, so the empty value comes from the missing git
    // program alone.
    EXPECT_EQ(value("ZENQUIL_BUILD_SOURCE_COMMIT"), QStringLiteral("\"\""));
}

TEST_F(BuildValuesScript, ADetachedCheckoutHasNoBranch)
{
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    commit(QStringLiteral("a"));
    // HEAD stays on the same commit but no longer points to a branch, so the commit is still
    // recorded while the branch is empty.
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    generate();
    EXPECT_EQ(value("ZENQUIL_BUILD_SOURCE_BRANCH"), QStringLiteral("\"\""));
    EXPECT_NE(value("ZENQUIL_BUILD_SOURCE_COMMIT"), QStringLiteral("\"\""));
}

TEST_F(BuildValuesScript, ConfiguredValuesBecomeSafeStringLiterals)
{
    // Quotes and backslashes must be escaped for the header to compile to the same text. The key
    // argument contains one backslash and the header must hold two; each quote around the 2 gains
    // a backslash.
    generate({QStringLiteral("-DDISTRIBUTION_CHANNEL=dmg"),
              QStringLiteral("-DRELEASE_FEED_URL=https://example.invalid/feed?a=1&b=\"2\""),
              QStringLiteral("-DRELEASE_FEED_PUBLIC_KEY=ab\\cd+/="), QStringLiteral("-DBUILD_NUMBER=77")});
    EXPECT_EQ(value("ZENQUIL_BUILD_DISTRIBUTION_CHANNEL"), QStringLiteral("\"dmg\""));
    EXPECT_EQ(value("ZENQUIL_BUILD_RELEASE_FEED_URL"), QStringLiteral("\"https://example.invalid/feed?a=1&b=\\\"2\\\"\""));
    EXPECT_EQ(value("ZENQUIL_BUILD_RELEASE_FEED_PUBLIC_KEY"), QStringLiteral("\"ab\\\\cd+/=\""));
    // An explicit build number wins over the commit count.
    EXPECT_EQ(value("ZENQUIL_BUILD_NUMBER"), QStringLiteral("\"77\""));
}

} // namespace
} // namespace zenquil
