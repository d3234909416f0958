/*
 * Checks how a bundle identifier becomes a folder name, and how the folder of that name under the
 * data home is located, created and restricted to its owner. The tests that look at the disk open
 * a ScopedTestHome first and build the expected path from its dataHome(), so the helpers' answers
 * are compared with a path put together separately. Naming and creating are kept apart: the
 * lookups must leave the disk as it was, and ensureAppSupportDirectory() is the call expected to
 * make the folder.
 */
#include "Platform/Settings/PersistenceHelpers.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using zenquil::PersistenceHelpers;

TEST(PersistenceHelpers, FolderNameIsTheLastPieceOfTheBundleIdentifier)
{
    // Empty pieces do not count: "a.b." ends in one, so the answer is "b", and where no piece is
    // left, as in "..." or "", the name falls back to "zenquil".
    const struct {
        const char* identifier;
        const char* expected;
    } cases[] = {
        {"com.talmoro.zenquil", "zenquil"},
        {"a.b.", "b"},
        {"nodots", "nodots"},
        {"...", "zenquil"},
        {"", "zenquil"},
        {"com..x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PersistenceHelpers::folderNameForBundleIdentifier(QString::fromUtf8(c.identifier)),
                  QString::fromUtf8(c.expected))
            << c.identifier;
    }
}

TEST(PersistenceHelpers, AnOrdinaryLaunchUsesTheApplicationsOwnFolderUnderTheDataHome)
{
    zenquil::testing::ScopedTestHome home;
    EXPECT_EQ(PersistenceHelpers::appSupportSubdirectory(), QStringLiteral("zenquil"));
    EXPECT_EQ(PersistenceHelpers::appSupportSubdirectory(), QStringLiteral("zenquil")); // every read
    const QString expected = home.dataHome() + QStringLiteral("/zenquil");
    EXPECT_EQ(PersistenceHelpers::appSupportDirectory(), expected);
    EXPECT_FALSE(QFileInfo::exists(expected)); // naming it creates nothing

    QString error;
    EXPECT_EQ(PersistenceHelpers::ensureAppSupportDirectory(&error), expected) << error.toStdString();
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(zenquil::testing::fileMode(expected), 0700);
}

TEST(PersistenceHelpers, AnExistingLooseFolderIsNarrowedToOwnerOnly)
{
    zenquil::testing::ScopedTestHome home;
    const QString folder = home.dataHome() + QStringLiteral("/zenquil");
    ASSERT_TRUE(QDir().mkpath(folder));
    // This is mode 0755, so the 0700 checked below has to come from narrowing a folder that was
    // already there.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    EXPECT_EQ(PersistenceHelpers::ensureAppSupportDirectory(), folder);
    EXPECT_EQ(zenquil::testing::fileMode(folder), 0700);
}

TEST(PersistenceHelpersTest, ResolvedFoldersLieInTheApplicationFolderAndAreNotCreated)
{
    zenquil::testing::ScopedTestHome home;
    const QString appFolder =
        QDir::cleanPath(home.dataHome() + QLatin1Char('/') + PersistenceHelpers::appSupportSubdirectory());
    struct Case {
        QString resolved;
        const char* leaf;
    };
    // Both directories are resolved while this list is built, so the existence checks run after
    // both calls.
    for (const Case& c : {Case{PersistenceHelpers::resolvedTracingDirectory(), "traces"}, Case{PersistenceHelpers::resolvedInvariantDirectory(), "invariants"}}) {
        SCOPED_TRACE(c.leaf);
        EXPECT_EQ(c.resolved, appFolder + QLatin1Char('/') + QLatin1String(c.leaf));
        EXPECT_TRUE(QFileInfo(c.resolved).isAbsolute());
        EXPECT_FALSE(QFileInfo::exists(c.resolved));
    }
    EXPECT_FALSE(QFileInfo::exists(appFolder));
}
