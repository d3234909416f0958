/*
 * Walks a small folder tree with TraceFolderWalk and compares the complete sequence of relative
 * paths, so order, hidden entries and links are checked together. The walk is pulled one item at a
 * time through next() until it returns no value.
 */
#include "Platform/Tracing/TraceFolderWalk.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

void createTraceFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

TEST(TraceFolderWalkTest, WalksDepthFirstInByteOrderListingLinksWithoutEnteringThem)
{
    ScopedTestHome home;
    const QString root = home.path("traces");
    for (const char* folder : {"b", "B/inner", "_global", ".hidden"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + folder));
    for (const char* file : {"b/z.jsonl", "b/a.jsonl", "B/inner/x.jsonl", "_global/global.jsonl", "a.jsonl",
                             "\xc3\xa9.jsonl"})
        createTraceFile(root + "/" + QString::fromUtf8(file), "{}\n");
    ASSERT_TRUE(QFile::link(root + "/b", root + "/link"));

    // Names sort by byte value: '.' is 0x2e, 'B' 0x42, '_' 0x5f, 'a' 0x61 and the first byte of
    // the accented name 0xc3, so it comes last. A folder is listed just before its contents.
    QStringList walked;
    TraceFolderWalk walk(root);
    while (const std::optional<QFileInfo> item = walk.next())
        walked.append(QDir(root).relativeFilePath(item->filePath()));
    EXPECT_EQ(walked, (QStringList{".hidden", "B", "B/inner", "B/inner/x.jsonl", "_global", "_global/global.jsonl",
                                   "a.jsonl", "b", "b/a.jsonl", "b/z.jsonl", "link", QString::fromUtf8("\xc3\xa9.jsonl")}));

    // A folder that is missing or a plain file lists as nothing.
    EXPECT_FALSE(TraceFolderWalk(home.path("missing")).next());
    EXPECT_FALSE(TraceFolderWalk(root + "/a.jsonl").next());
}

} // namespace
