/*
 * Writes small files with chosen contents, reads each back through readNewestUtf8Text with a byte
 * limit, and compares the text, the truncation flag and the bytes read. A file within the limit
 * comes back whole; a longer one gives only its last bytes, less what stands before and at their
 * first line break. A missing path, a folder and a FIFO must give an empty result.
 */
#include "Services/Dashboards/DashboardFileReader.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zenquil;

namespace {

TEST(DashboardFileReaderTest, ALargeFileIsReadFromItsNewestWholeLine)
{
    zenquil::testing::ScopedTestHome home;
    const QString file = home.path("log.jsonl");
    struct Case {
        const char* why;
        QByteArray contents;
        qint64 maxBytes;
        QString text;
        bool truncated;
        qint64 bytesRead;
    };
    // With a limit of 8, the 14 bytes of "one\ntwo\nthree\n" end in "o\nthree\n", so "three\n" is
    // left. A limit of 6 takes exactly "three\n", whose only line break closes the dropped part,
    // so nothing is left.
    const Case cases[] = {
        {"fits", "one\ntwo\n", 8, "one\ntwo\n", false, 8},
        {"empty", "", 8, "", false, 0},
        {"cut inside a line", "one\ntwo\nthree\n", 8, "three\n", true, 8},
        {"cut right after a line break", "one\ntwo\nthree\n", 6, "", true, 6},
        // The part of a character at the cut is dropped with its line, so the rest decodes.
        {"cut inside a character", "\xc3\xa9t\xc3\xa9\nnext\n", 8, "next\n", true, 8},
        {"no line break at all", "abcdefghij", 4, "", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(c.contents), c.contents.size());
        out.close();
        const auto read = DashboardFileReader::readNewestUtf8Text(file, c.maxBytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, c.text);
        EXPECT_EQ(read->truncated, c.truncated);
        EXPECT_EQ(read->bytesRead, c.bytesRead);
    }

    // What is not a readable regular file gives nothing.
    EXPECT_FALSE(DashboardFileReader::readNewestUtf8Text(home.path("missing.jsonl")));
    EXPECT_FALSE(DashboardFileReader::readNewestUtf8Text(home.path(".")));
    const QString fifo = home.path("fifo.jsonl");
    // A blocking open of a FIFO without a writer hangs, so the read must also return here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(DashboardFileReader::readNewestUtf8Text(fifo));
}

} // namespace
