/*
 * Exercises AgentFileReader against real files in a temporary home: whole reads, line reads that
 * continue from an offset, and catch-up from the end of a file. The tests put FIFOs, links,
 * sockets, huge files and files replaced in mid-read in its way, and check that each read stays
 * within its byte bounds, does not block, and gives a reason when it refuses. Readers made through
 * the fixture collect their warnings in one shared list, so tests clear it when they start a new
 * case. Helpers build the files, and readToEnd repeats slices until nothing more is waiting.
 */
#include "Support/AgentFileReader.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zenquil {
namespace {

using namespace std::chrono_literals;
using Reason = AgentFileReader::Reason;

constexpr qint64 kHugeAgentFileBytes = qint64(100) * 1024 * 1024;

// POSIX calls need the path in the file system's encoding. The result is a temporary, so its
// constData() may only be used within the same full expression.
QByteArray readerNative(const QString& path) { return QFile::encodeName(path); }

// Truncates in place, so an existing file keeps its inode; the replacement test relies on this to
// cut a file without renaming. A failed ASSERT leaves only this helper, not the calling test.
void writeAgentFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void appendAgentFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file of `bytes` zero bytes, none of them a newline, made without writing them.
void makeSparseAgentFile(const QString& path, qint64 bytes)
{
    // O_TRUNC drops earlier content, so calling this again on the same path gives a file of zeros
    // only.
    const int fd = ::open(readerNative(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Growing a file this way leaves a hole that reads as zeros, so 100 MiB cost almost no disk
    // space or time.
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

// A line is 95 bytes plus the digits of n, without its newline: 96 bytes for 7 and 98 for 100.
QByteArray agentLine(qint64 n)
{
    return "{\"n\":" + QByteArray::number(n) + ",\"pad\":\"" + QByteArray(80, 'x') + "\"}";
}

// Lines numbered from 1 until the file holds at least `bytes`; returns how many.
qint64 makeAgentLinesFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    // Zero lines tell the caller that the file could not be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    QByteArray chunk;
    qint64 written = 0;
    qint64 n = 0;
    while (written < bytes) {
        chunk.clear();
        // Chunks end after a whole line, so the file does too. It may exceed the requested size by
        // up to about one chunk.
        while (chunk.size() < 1024 * 1024)
            chunk += agentLine(++n) + '\n';
        file.write(chunk);
        written += chunk.size();
    }
    return n;
}

// Runs `body` on a thread of its own. Should it stay stuck in an open of the FIFO, a writer
// frees it and the test fails instead of hanging.
template <class T>
T withoutBlockingOn(const QString& fifo, std::function<T()> body)
{
    // The async policy is needed: a deferred task would not start until get(), and the wait below
    // could not time it.
    std::future<T> done = std::async(std::launch::async, std::move(body));
    if (done.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited for a writer of " << fifo.toStdString();
        // O_NONBLOCK keeps this open from hanging in its turn: if no reader is waiting on the
        // FIFO, it fails at once.
        const int writer = ::open(readerNative(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return done.get();
}

class AgentFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }
    QString folder() const { return home_.path(QStringLiteral("agent")); }
    QString at(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    // The callback captures the fixture and not the local reader, so it stays valid when the
    // reader is returned by value.
    AgentFileReader makeReader(const QString& path, AgentFileReader::Options options = {})
    {
        AgentFileReader reader(path, options);
        reader.onWarning = [this](const AgentFileReader::Warning& warning) { warnings_ << warning.reason; };
        return reader;
    }

    // Reads on until the reader has caught up with the file, checking every read's bounds.
    QList<QByteArray> readToEnd(AgentFileReader& reader, int* droppedLines = nullptr)
    {
        QList<QByteArray> lines;
        const AgentFileReader::Options& options = reader.options();
        for (;;) {
            AgentFileReader::LineRead read = reader.readLines();
            EXPECT_TRUE(read.ok());
            // One call may not read more than one slice, however much of the file is waiting.
            EXPECT_LE(read.bytesRead, options.sliceBytes);
            EXPECT_LE(reader.pendingLineBytes(), options.maxLineBytes);
            qint64 lineBytes = 0;
            for (const QByteArray& line : std::as_const(read.lines))
                lineBytes += line.size();
            // A read can complete a line whose beginning earlier reads left pending. Its lines may
            // therefore hold up to maxLineBytes more than the slice just read.
            EXPECT_LE(lineBytes, options.sliceBytes + options.maxLineBytes);
            // Adds to the caller's count without resetting it, so a total can span several calls.
            if (droppedLines)
                *droppedLines += read.droppedLines;
            lines += read.lines;
            // A refused read ends the loop as well, so a failure cannot make it spin.
            if (!read.more || !read.ok())
                return lines;
        }
    }

    testing::ScopedTestHome home_;
    QList<Reason> warnings_;
};

TEST_F(AgentFileReaderTest, RefusesAnythingButARegularFileAtOnceAndWarnsOncePerReason)
{
    // The regular file and the FIFO made here are what the link cases point to.
    const QString target = at(QStringLiteral("target.json"));
    writeAgentFile(target, "{\"n\":1}\n");
    const QString fifoTarget = at(QStringLiteral("fifo-target"));
    ASSERT_EQ(::mkfifo(readerNative(fifoTarget).constData(), 0600), 0);

    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        bool privateFolder;
        Reason reason;
    };
    // The two link cases separate the rules. In a private folder the link itself is refused, even
    // though its target is a regular file. Elsewhere the link is followed, and it is the FIFO
    // behind it that is refused.
    const QList<Case> cases{
        {"fifo without a writer",
         [](const QString& path) { ASSERT_EQ(::mkfifo(readerNative(path).constData(), 0600), 0); }, false, Reason::NotRegular},
        {"fifo in the private folder",
         [](const QString& path) { ASSERT_EQ(::mkfifo(readerNative(path).constData(), 0600), 0); }, true, Reason::NotRegular},
        {"link to a fifo", [&](const QString& path) { ASSERT_TRUE(QFile::link(fifoTarget, path)); }, false,
         Reason::NotRegular},
        {"link in the private folder", [&](const QString& path) { ASSERT_TRUE(QFile::link(target, path)); }, true,
         Reason::Symlink},
        {"folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, false, Reason::NotRegular},
        {"socket",
         [](const QString& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = readerNative(path);
             // Strictly less, so that the zeroed address still ends in a NUL after the copy.
             ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             // Binding creates the socket's file, and closing the descriptor does not remove it,
             // so the reader finds it at the path.
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         false, Reason::NotRegular},
        {"nothing there", [](const QString&) {}, false, Reason::Missing},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings_.clear();
        // Every case gets a path of its own, so nothing left by one can affect the next.
        const QString path = at(QStringLiteral("hostile-%1").arg(++index));
        c.make(path);
        AgentFileReader::Options options;
        options.privateFolder = c.privateFolder;
        AgentFileReader reader = makeReader(path, options);
        // Three rounds of three kinds of read make nine refusals by the same reader, against which
        // the single warning below is measured.
        for (int poll = 0; poll < 3; ++poll) {
            const auto whole = withoutBlockingOn<AgentFileReader::WholeRead>(path, [&] { return reader.readWhole(); });
            EXPECT_EQ(whole.refusal, c.reason);
            EXPECT_TRUE(whole.bytes.isEmpty());
            const auto lines = withoutBlockingOn<AgentFileReader::LineRead>(path, [&] { return reader.readLines(); });
            EXPECT_EQ(lines.refusal, c.reason);
            EXPECT_EQ(lines.bytesRead, 0);
            const auto caught = withoutBlockingOn<AgentFileReader::LineRead>(path, [&] { return reader.catchUp(); });
            EXPECT_EQ(caught.refusal, c.reason);
            EXPECT_EQ(caught.bytesRead, 0);
        }
        // One warning for all those reads; none for a file that is simply not there yet.
        if (c.reason == Reason::Missing)
            EXPECT_TRUE(warnings_.isEmpty());
        else
            EXPECT_EQ(warnings_, QList<Reason>{c.reason});

        // Once a regular file takes its place, its record is read.
        ASSERT_TRUE(QFile::remove(path) || QDir(path).removeRecursively() || c.reason == Reason::Missing);
        // The same reader is used on purpose: earlier refusals must not stick once the path holds
        // a regular file.
        writeAgentFile(path, "{\"n\":2}\n");
        EXPECT_EQ(reader.readWhole().bytes, QByteArray("{\"n\":2}\n"));
        // The record arrives here although readWhole() has just returned it, so whole reads do not
        // move the position of line reads.
        EXPECT_EQ(reader.readLines().lines, QList<QByteArray>{"{\"n\":2}"});
    }

    // Outside our folder a link is followed: a transcript may live anywhere.
    const QString link = at(QStringLiteral("link-outside"));
    ASSERT_TRUE(QFile::link(target, link));
    AgentFileReader outside = makeReader(link);
    EXPECT_EQ(outside.readWhole().bytes, QByteArray("{\"n\":1}\n"));
}

TEST_F(AgentFileReaderTest, AHugeLineWithoutNewlineIsDroppedUpToItsNewline)
{
    const QString path = at(QStringLiteral("no-newline.jsonl"));
    // A hundred MiB of zero bytes form one unfinished line, far beyond what may be held in memory
    // for it.
    makeSparseAgentFile(path, kHugeAgentFileBytes);

    struct Case {
        const char* name;
        bool catchUp;
    };
    for (const Case& c : {Case{"followed from the start", false}, Case{"caught up from the end", true}}) {
        SCOPED_TRACE(c.name);
        warnings_.clear();
        AgentFileReader reader = makeReader(path);
        const AgentFileReader::Options& options = reader.options();
        int dropped = 0;
        if (c.catchUp) {
            const AgentFileReader::LineRead read = reader.catchUp();
            ASSERT_TRUE(read.ok());
            EXPECT_LE(read.bytesRead, options.catchUpWindowBytes + 1);
            EXPECT_TRUE(read.lines.isEmpty());
            // Catch-up moves to the end of the file even when it delivers nothing, so later reads
            // see only what is appended.
            EXPECT_EQ(reader.offset(), quint64(kHugeAgentFileBytes));
        } else {
            EXPECT_TRUE(readToEnd(reader, &dropped).isEmpty());
        }
        // The bytes of the overlong line are let go, and only the fact that it is being dropped is
        // remembered.
        EXPECT_EQ(reader.pendingLineBytes(), 0);
        EXPECT_TRUE(reader.isDroppingLine());
        EXPECT_EQ(warnings_, QList<Reason>{Reason::LineTooLong});

        // The line ends at last: the record after it is read, the dropped line counted.
        appendAgentFile(path, "tail of the long line\n" + agentLine(7) + '\n');
        EXPECT_EQ(readToEnd(reader, &dropped), QList<QByteArray>{agentLine(7)});
        // The dropped line is counted once, when its newline arrives. No second warning is given
        // then, as the one at the start of the drop was enough.
        EXPECT_EQ(dropped, 1);
        EXPECT_FALSE(reader.isDroppingLine());
        EXPECT_EQ(warnings_, QList<Reason>{Reason::LineTooLong});
        // Removes the appended tail, so the next case, and the whole read after the loop, again
        // find a file without a newline.
        makeSparseAgentFile(path, kHugeAgentFileBytes);
    }

    // Read whole, the same file is only refused.
    AgentFileReader whole = makeReader(path);
    // The loop left its own warning in the shared list.
    warnings_.clear();
    const AgentFileReader::WholeRead read = whole.readWhole();
    EXPECT_EQ(read.refusal, Reason::TooLarge);
    EXPECT_TRUE(read.bytes.isEmpty());
    EXPECT_EQ(warnings_, QList<Reason>{Reason::TooLarge});
}

TEST_F(AgentFileReaderTest, AHugeFileOfLinesIsReadOneSliceAtATime)
{
    const QString path = at(QStringLiteral("lines.jsonl"));
    // The returned count is the number in the last line, which lets the ends of the result be
    // checked without knowing where slices fell.
    const qint64 count = makeAgentLinesFile(path, kHugeAgentFileBytes);
    ASSERT_GT(count, 0);

    AgentFileReader follower = makeReader(path);
    const QList<QByteArray> lines = readToEnd(follower);
    ASSERT_EQ(lines.size(), count);
    EXPECT_EQ(lines.first(), agentLine(1));
    EXPECT_EQ(lines.last(), agentLine(count));
    appendAgentFile(path, agentLine(count + 1) + '\n');
    // Only the appended line comes back, so the follower resumed at its offset and repeated
    // nothing.
    EXPECT_EQ(readToEnd(follower), QList<QByteArray>{agentLine(count + 1)});

    // Catch-up takes only the lines whole inside its window, the last one included.
    AgentFileReader catcher = makeReader(path);
    const AgentFileReader::LineRead read = catcher.catchUp();
    ASSERT_TRUE(read.ok());
    EXPECT_LE(read.bytesRead, catcher.options().catchUpWindowBytes + 1);
    ASSERT_FALSE(read.lines.isEmpty());
    EXPECT_EQ(read.lines.last(), agentLine(count + 1));
    const qint64 first = count + 2 - read.lines.size();
    EXPECT_EQ(read.lines.first(), agentLine(first));
    appendAgentFile(path, agentLine(count + 2) + '\n');
    EXPECT_EQ(readToEnd(catcher), QList<QByteArray>{agentLine(count + 2)});
    EXPECT_TRUE(warnings_.isEmpty());
}

TEST_F(AgentFileReaderTest, AFileReplacedOrCutWhileReadIsReadFromItsStart)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& spare)> change;
    };
    // The first change puts a new inode at the path. The second keeps the inode and shrinks the
    // file to 99 bytes, so only its size gives it away.
    const QList<Case> cases{
        {"renamed over",
         [](const QString& path, const QString& spare) {
             writeAgentFile(spare, agentLine(100) + '\n');
             ASSERT_EQ(::rename(readerNative(spare).constData(), readerNative(path).constData()), 0);
         }},
        {"cut below the offset", [](const QString& path, const QString&) { writeAgentFile(path, agentLine(100) + '\n'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(QStringLiteral("replaced.jsonl"));
        QByteArray content;
        for (int n = 1; n <= 50; ++n)
            content += agentLine(n) + '\n';
        writeAgentFile(path, content);
        AgentFileReader::Options options;
        // The fifty lines take 4891 bytes with their newlines. A full slice of 1000 holds the
        // first ten, 971 bytes, plus the beginning of the eleventh, so the change below comes
        // while a line is half read.
        options.sliceBytes = 1000;
        AgentFileReader reader = makeReader(path, options);
        const AgentFileReader::LineRead first = reader.readLines();
        ASSERT_TRUE(first.more);
        ASSERT_FALSE(first.lines.isEmpty());
        EXPECT_FALSE(first.restarted);

        c.change(path, at(QStringLiteral("spare.jsonl")));
        const AgentFileReader::LineRead next = reader.readLines();
        EXPECT_TRUE(next.restarted);
        // The half-read line of the old content must be discarded, or it would be glued to the
        // front of this one.
        EXPECT_EQ(next.lines, QList<QByteArray>{agentLine(100)});
        EXPECT_FALSE(next.more);
    }
    EXPECT_TRUE(warnings_.isEmpty());
}

TEST_F(AgentFileReaderTest, LinesAreSplitAtTheirBoundWhateverTheirBytes)
{
    AgentFileReader::Options options;
    // The slice is smaller than the bound, so lines have to be put together over several reads.
    // Taken four bytes at a time, "0123456789A" arrives as "0123", "4567" and "89A" with its
    // newline: the third read brings it to 11 bytes and it is dropped. The newline does not count,
    // so ten bytes still pass.
    options.maxLineBytes = 10;
    options.sliceBytes = 4;
    struct Case {
        const char* name;
        QByteArray content;
        QList<QByteArray> lines;
        int dropped;
    };
    // Empty lines are skipped without counting as dropped, and bytes are not checked as text:
    // invalid UTF-8 and NUL come through unchanged. The NUL case gives its length, since a bare
    // literal would end at the NUL.
    const QList<Case> cases{
        {"a line at the bound", "0123456789\nok\n", {"0123456789", "ok"}, 0},
        {"a line one past the bound", "0123456789A\nok\n", {"ok"}, 1},
        {"a long line ended in the slice that crosses the bound", "01234567\n0123456789ABCDEF\nok\n",
         {"01234567", "ok"}, 1},
        {"empty lines", "\n\nab\n\n", {"ab"}, 0},
        {"invalid UTF-8", "\xff\xfe\xc3\n{\"n\":1}\n", {"\xff\xfe\xc3", "{\"n\":1}"}, 0},
        {"a NUL inside a line", QByteArray("a\0b\nc\n", 6), {QByteArray("a\0b", 3), "c"}, 0},
        {"an unfinished line", "ab\ncd", {"ab"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(QStringLiteral("split.jsonl"));
        writeAgentFile(path, c.content);
        AgentFileReader reader = makeReader(path, options);
        int dropped = 0;
        EXPECT_EQ(readToEnd(reader, &dropped), c.lines);
        EXPECT_EQ(dropped, c.dropped);
    }
    // The unfinished line waits for its end and is delivered once.
    AgentFileReader reader = makeReader(at(QStringLiteral("split.jsonl")), options);
    // Uses the file left by the last case, "ab" and an unfinished "cd", so that case must stay
    // last. This read consumes "ab" and leaves two bytes pending.
    readToEnd(reader);
    EXPECT_EQ(reader.pendingLineBytes(), 2);
    appendAgentFile(at(QStringLiteral("split.jsonl")), "e\n");
    EXPECT_EQ(readToEnd(reader), QList<QByteArray>{"cde"});
}

TEST_F(AgentFileReaderTest, WholeReadsKeepToTheirBound)
{
    AgentFileReader::Options options;
    options.maxWholeBytes = 16;
    const QString path = at(QStringLiteral("record.json"));
    AgentFileReader reader = makeReader(path, options);

    // Exactly at the bound is still accepted; one byte more, further down, is refused without any
    // partial content.
    writeAgentFile(path, QByteArray(16, 'a'));
    AgentFileReader::WholeRead read = reader.readWhole();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.bytes, QByteArray(16, 'a'));
    struct stat st {};
    ASSERT_EQ(::stat(readerNative(path).constData(), &st), 0);
    // The identity must describe the file that was read, so it is compared with what stat reports
    // for the path.
    EXPECT_EQ(read.identity.inode, st.st_ino);
    EXPECT_EQ(read.identity.size, 16);

    writeAgentFile(path, QByteArray(17, 'a'));
    // Repeated polling of a file that stays too large must not repeat the warning.
    for (int poll = 0; poll < 2; ++poll) {
        read = reader.readWhole();
        EXPECT_EQ(read.refusal, Reason::TooLarge);
        EXPECT_TRUE(read.bytes.isEmpty());
    }
    EXPECT_EQ(warnings_, QList<Reason>{Reason::TooLarge});

    // An empty file is a successful read of nothing, which a caller can tell from a refusal by
    // ok().
    writeAgentFile(path, QByteArray());
    read = reader.readWhole();
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read.bytes.isEmpty());

    // ELOOP is what open reports when told not to follow a link and the path ends in one. The
    // attributes carry it as a decimal number.
    EXPECT_EQ(AgentFileReader::warningAttributes(QStringLiteral("rollout"), {Reason::Symlink, ELOOP}),
              (QMap<QString, QString>{{QStringLiteral("file"), QStringLiteral("rollout")},
                                      {QStringLiteral("reason"), QStringLiteral("symlink")},
                                      {QStringLiteral("errno"), QString::number(ELOOP)}}));
    // An error number of 0 means no system call failed, so no number is reported.
    EXPECT_EQ(AgentFileReader::warningAttributes(QStringLiteral("hook"), {Reason::NotRegular, 0}).value(
                  QStringLiteral("errno")),
              QString());
}

} // namespace
} // namespace zenquil
