/*
 * Pins down how the tail of a trace file is read and then split into lines. TraceFileReader::read
 * takes at most a given number of bytes from the end, drops the partial line at the cut, and
 * separately returns the file's first line, which may lie far before that tail.
 * TraceFileReader::lines turns such bytes into strings and counts the lines that are not valid
 * UTF-8. The tests compare exact bytes, so a cut that is off by one shows up.
 */
#include "Platform/Tracing/TraceFileReader.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zenquil;
using zenquil::testing::ScopedTestHome;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// Bytes whose every position is recognisable, so a wrong cut shows; a line break every 100.
QByteArray patterned(qint64 size)
{
    // The i / 26 term shifts the letters by one every 26 bytes; without it i * 7 would repeat with
    // period 26. Index 0 gives 'a', index 26 gives 'b'.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = i % 100 == 99 ? '\n' : char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

TEST(TraceFileReaderTest, ReadsTheNewestBytesFromTheirFirstWholeLineAndNotesTheCut)
{
    ScopedTestHome home;
    const QString file = home.path("log.jsonl");
    struct Case {
        const char* why;
        QByteArray contents;
        qint64 maxBytes;
        QByteArray firstLine;
        QByteArray newest;
        bool truncated;
        qint64 bytesRead;
    };
    // bytesRead counts what was taken from the file, before the partial line is dropped. With 14
    // bytes and a limit of 8 the tail is "o\nthree\n", so newest is "three\n" but bytesRead is 8.
    // With a limit of 6 the tail is exactly "three\n"; the reader still skips past the first break
    // it finds, so newest is empty.
    const Case cases[] = {
        {"fits", "one\ntwo\n", 8, "one", "one\ntwo\n", false, 8},
        {"empty", "", 8, "", "", false, 0},
        {"one line without its break", "one", 8, "one", "one", false, 3},
        {"cut inside a line", "one\ntwo\nthree\n", 8, "one", "three\n", true, 8},
        {"cut right after a line break", "one\ntwo\nthree\n", 6, "one", "", true, 6},
        // The part of a character at the cut goes with its line, so the rest decodes.
        {"cut inside a character", "\xc3\xa9t\xc3\xa9\nnext\n", 8, "\xc3\xa9t\xc3\xa9", "next\n", true, 8},
        {"no line break at all", "abcdefghij", 4, "", "", true, 4},
        {"a first line longer than its bound is none", QByteArray(4097, 'x') + "\nlast\n", 8, "", "last\n", true, 8},
        {"a first line of exactly its bound", QByteArray(4096, 'x') + "\nlast\n", 8, QByteArray(4096, 'x'), "last\n", true, 8},
        {"a first line ending in CR LF", "one\r\ntwo\n", 16, "one", "one\r\ntwo\n", false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writeBytes(file, c.contents);
        const auto read = TraceFileReader::read(file, c.maxBytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->firstLine, c.firstLine);
        EXPECT_EQ(read->newest, c.newest);
        EXPECT_EQ(read->truncated, c.truncated);
        EXPECT_EQ(read->bytesRead, c.bytesRead);
    }
}

TEST(TraceFileReaderTest, TheDefaultBoundKeepsAFileOfExactlyItsSizeWholeAndCutsOneByteMore)
{
    ScopedTestHome home;
    const QString file = home.path("bound.jsonl");
    // With 12345 extra bytes the tail starts at offset 12345, the next break is at 12399, and
    // newest starts at 12400.
    for (const qint64 extra : {0, 1, 12345}) {
        SCOPED_TRACE(extra);
        const QByteArray bytes = patterned(TraceFileReader::kMaxReadBytes + extra);
        writeBytes(file, bytes);
        const auto read = TraceFileReader::read(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->truncated, extra > 0);
        EXPECT_EQ(read->bytesRead, TraceFileReader::kMaxReadBytes);
        // The first break is at index 99, so the first line is 99 bytes long without it.
        EXPECT_EQ(read->firstLine, bytes.first(99));
        const QByteArray tail = bytes.last(qsizetype(TraceFileReader::kMaxReadBytes));
        // Compared inside EXPECT_TRUE so that a failure does not print both large buffers.
        EXPECT_TRUE(read->newest == (extra > 0 ? tail.sliced(tail.indexOf('\n') + 1) : bytes));
    }
}

TEST(TraceFileReaderTest, WhatIsNoReadableRegularFileGivesNothing)
{
    ScopedTestHome home;
    const QString target = home.path("target.jsonl");
    writeBytes(target, "{}\n");
    const QString link = home.path("link.jsonl");
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = home.path("fifo.jsonl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home.path("folder.jsonl");
    ASSERT_TRUE(QDir().mkpath(folder));

    // The target is still readable at this point, so the link is refused for being a link. That is
    // why the chmod comes last.
    EXPECT_FALSE(TraceFileReader::read(home.path("missing.jsonl")));
    EXPECT_FALSE(TraceFileReader::read(link));
    EXPECT_FALSE(TraceFileReader::read(fifo)); // and does not block
    EXPECT_FALSE(TraceFileReader::read(folder));

    zenquil::testing::ScopedFilePermissionChecks permissions;
    ASSERT_TRUE(permissions.ok());
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    EXPECT_FALSE(TraceFileReader::read(target));
}

TEST(TraceFileReaderTest, LinesAreTrimmedEmptyOnesDroppedAndDamagedOnesCounted)
{
    struct Case {
        const char* why;
        QByteArray bytes;
        QStringList lines;
        qint64 damaged;
    };
    // Only the line ending is removed: " a " and "  " keep their spaces, while "\r\n" alone counts
    // as empty. U+2028 does not end a line. A lone \xc3 starts a two-byte character that never
    // finishes, so it counts as damaged.
    const Case cases[] = {
        {"line feeds", "a\nb\n", {"a", "b"}, 0},
        {"carriage return and line feed end one line", "a\r\nb\r\n", {"a", "b"}, 0},
        {"empty lines dropped, nothing trimmed", "\n\n a \n\r\n\nb\n  \n", {" a ", "b", "  "}, 0},
        {"a separator inside a JSON string stays in its line", "{\"a\":\"x\xe2\x80\xa8y\"}\n",
         {QString::fromUtf16(u"{\"a\":\"x\u2028y\"}")}, 0},
        {"lines that are not UTF-8 are left out", "a\n\xff\xfe\nb\n\xc3\n", {"a", "b"}, 2},
        {"no break at all", "one", {"one"}, 0},
        {"empty text", "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TraceFileReader::Lines read = TraceFileReader::lines(c.bytes);
        EXPECT_EQ(read.lines, c.lines);
        EXPECT_EQ(read.damaged, c.damaged);
    }
}

} // namespace
