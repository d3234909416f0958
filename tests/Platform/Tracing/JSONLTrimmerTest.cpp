#include "Platform/Tracing/JSONLTrimmer.h"

#include "Support/PrivateFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using zenquil::JSONLTrimmer;
using zenquil::PrivateFile;
using zenquil::testing::fileMode;
using zenquil::testing::readFile;

namespace {

const QString kTrimMarker = QString::fromLatin1(JSONLTrimmer::kTraceMarker);
const QByteArray kMarkerLine = QByteArray(JSONLTrimmer::kTraceMarker) + '\n';
const QByteArray kMeta = R"({"_type":"metadata","paneId":"P"})"
                         "\n";

// n lines of exactly `width` bytes each (newline included), numbered so order is checkable.
QByteArray numberedWidthLines(int first, int n, int width)
{
    QByteArray out;
    for (int i = first; i < first + n; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(8, '0');
        line += QByteArray(width - 1 - line.size(), 'x');
        out += line + '\n';
    }
    return out;
}

class JSONLTrimmerTest : public ::testing::Test {
protected:
    QString write(const QByteArray& content)
    {
        const QString path = home.path(QStringLiteral("log.jsonl"));
        EXPECT_TRUE(PrivateFile::write(path, content));
        return path;
    }
    zenquil::testing::ScopedTestHome home;
};

} // namespace

TEST_F(JSONLTrimmerTest, OnlyAFileLongerThanTheLimitIsRewritten)
{
    const QByteArray content = kMeta + numberedWidthLines(0, 20, 50);
    const struct {
        qint64 maxBytes;
        bool rewritten;
    } cases[] = {
        {content.size(), false},
        {content.size() + 100, false},
        {content.size() - 1, true},
    };
    for (const auto& c : cases) {
        const QString path = write(content);
        ASSERT_TRUE(JSONLTrimmer::trimIfNeeded(path, c.maxBytes, kTrimMarker, true));
        EXPECT_EQ(readFile(path) != content, c.rewritten) << c.maxBytes;
    }
}

TEST_F(JSONLTrimmerTest, LargeFileKeepsMarkerAndNewestWholeLinesUnderTheLimit)
{
    // 2 MiB of 100-byte lines, no metadata line, 1 MiB limit.
    const QByteArray content = numberedWidthLines(0, 2 * 1048576 / 100, 100);
    const QString path = write(content);
    ASSERT_TRUE(JSONLTrimmer::trimIfNeeded(path, 1048576, kTrimMarker, true));

    const QByteArray result = readFile(path);
    EXPECT_LT(result.size(), 1048576);
    ASSERT_TRUE(result.startsWith(kMarkerLine));
    const QByteArray tail = result.mid(kMarkerLine.size());
    EXPECT_TRUE(content.endsWith(tail));               // the newest lines, in order
    EXPECT_EQ(tail.size() % 100, 0);                   // whole lines only
    EXPECT_GT(tail.size(), 1048576 - kMarkerLine.size() - 100); // as many as fit
    EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(JSONLTrimmerTest, MetadataLineIsKeptFirstAndOneMarkerSurvivesRepeatedTrims)
{
    const qint64 limit = 2000;
    const QString path = write(kMeta + numberedWidthLines(0, 100, 40));
    ASSERT_TRUE(JSONLTrimmer::trimIfNeeded(path, limit, kTrimMarker, true));
    // Grow it again and trim again: the old marker goes with the older lines.
    ASSERT_TRUE(PrivateFile::append(path, numberedWidthLines(100, 100, 40)));
    ASSERT_TRUE(JSONLTrimmer::trimIfNeeded(path, limit, kTrimMarker, true));

    const QByteArray result = readFile(path);
    EXPECT_LT(result.size(), limit);
    ASSERT_TRUE(result.startsWith(kMeta + kMarkerLine));
    EXPECT_EQ(result.count(kMarkerLine), 1);
    EXPECT_EQ(result.count(QByteArray(JSONLTrimmer::kMetadataText)), 1);
    EXPECT_TRUE(result.endsWith(numberedWidthLines(199, 1, 40)));
}

TEST_F(JSONLTrimmerTest, ResultShapeByCase)
{
    const QByteArray lines = numberedWidthLines(0, 50, 40);
    const QByteArray hugeLine = QByteArray(5000, 'y') + '\n';
    const struct {
        const char* what;
        QByteArray content;
        bool preserve;
        QByteArray expectedStart;
        bool onlyHead; // nothing after the expected start
    } cases[] = {
        {"metadata further down moves to the top", lines.left(400) + kMeta + lines.mid(400), true, kMeta + kMarkerLine,
         false},
        {"preserveMetadata false starts with the marker", kMeta + lines, false, kMarkerLine, false},
        {"newest line longer than the budget", kMeta + lines + hugeLine, true, kMeta + kMarkerLine, true},
        {"not UTF-8: no metadata looked for", kMeta + "\xff\xfe\n" + lines, true, kMarkerLine, false},
    };
    for (const auto& c : cases) {
        const QString path = write(c.content);
        ASSERT_TRUE(JSONLTrimmer::trimIfNeeded(path, 1000, kTrimMarker, c.preserve)) << c.what;
        const QByteArray result = readFile(path);
        EXPECT_TRUE(result.startsWith(c.expectedStart)) << c.what;
        if (c.onlyHead)
            EXPECT_EQ(result, c.expectedStart) << c.what;
        else
            EXPECT_TRUE(c.content.endsWith(result.mid(c.expectedStart.size()))) << c.what;
        if (!c.preserve) {
            EXPECT_FALSE(result.contains(JSONLTrimmer::kMetadataText)) << c.what;
        }
    }
}

TEST_F(JSONLTrimmerTest, MissingFileFailsAndCreatesNothing)
{
    const QString path = home.path(QStringLiteral("gone.jsonl"));
    QString error;
    EXPECT_FALSE(JSONLTrimmer::trimIfNeeded(path, 10, kTrimMarker, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}
