#include "Support/PathEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

// A dangling link still names something: a folder git made and a link left behind both
// count, so nothing is created over them.
TEST(PathEntryTest, AnythingWithTheNameCountsADanglingLinkIncluded)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path();
    QDir(base).mkdir(QStringLiteral("folder"));
    QFile file(base + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/gone"), base + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/folder"), base + QStringLiteral("/link")));

    struct Case {
        const char* name;
        bool exists;
    };
    const std::vector<Case> cases{
        {"folder", true}, {"file", true}, {"dangling", true}, {"link", true}, {"gone", false}, {"folder/none", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathEntry::exists(base + QLatin1Char('/') + QString::fromLatin1(c.name)), c.exists) << c.name;
    EXPECT_FALSE(PathEntry::exists(QString()));
}

} // namespace
} // namespace zenquil
