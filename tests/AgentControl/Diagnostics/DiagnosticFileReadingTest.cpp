/*
 * Checks how the diagnostics router turns files into text, text into lines and JSON values into
 * integers, through its static functions boundedUTF8Contents, splitLines and integer. The file
 * tests write bytes into a scoped test home, read them back through the router and compare the
 * result, at the whole-file bound and beyond it. The last two tests touch no files: they walk
 * tables of cases and name each with SCOPED_TRACE, so a failure shows which input broke.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "Support/JsonReader.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zenquil {
namespace {

using Router = AgentControlDiagnosticsRouter;

// A failed ASSERT returns from this helper alone, which has to be void for it; the test is marked
// failed but its body runs on. The file is closed, and its buffer flushed, when the helper
// returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Bytes whose every position is recognisable, so a wrong cut shows.
QByteArray patterned(qint64 size)
{
    // Letters advance by 7 per byte and by one more per block of 26: position 0 gives 'a', 1 gives
    // 'h', and 26 gives (182 + 1) % 26 = 1, so 'b'. Being ASCII, one byte is one character, so a
    // cut cannot split a character.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

TEST(DiagnosticFileReadingTest, SmallFilesAreReadWholeAndInvalidUTF8IsReplaced)
{
    testing::ScopedTestHome home;
    const QString path = home.path(QStringLiteral("small.jsonl"));
    // Neither 0xff nor 0xfe can occur in UTF-8, and each becomes a U+FFFD of its own. The space
    // behind them also ends the second hex escape.
    writeBytes(path, QByteArray("first\n\xff\xfe second\n"));
    EXPECT_EQ(Router::boundedUTF8Contents(path), QString::fromUtf16(u"first\n\uFFFD\uFFFD second\n"));

    const QString empty = home.path(QStringLiteral("empty.jsonl"));
    writeBytes(empty, QByteArray());
    // An optional without a value is unequal to a QString, so this holds only if the empty file
    // counts as read, with empty text.
    EXPECT_EQ(Router::boundedUTF8Contents(empty), QString());
}

TEST(DiagnosticFileReadingTest, AFileOfExactlyTheBoundIsReadWhole)
{
    testing::ScopedTestHome home;
    const QString path = home.path(QStringLiteral("bound.jsonl"));
    const QByteArray bytes = patterned(Router::kWholeFileBytes);
    writeBytes(path, bytes);
    const auto text = Router::boundedUTF8Contents(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toLatin1(), bytes);
}

TEST(DiagnosticFileReadingTest, ALargerFileGivesItsHeadALineFeedAndItsTail)
{
    testing::ScopedTestHome home;
    for (const qint64 size : {Router::kWholeFileBytes + 1, Router::kWholeFileBytes + 12345}) {
        SCOPED_TRACE(size);
        const QString path = home.path(QStringLiteral("large.jsonl"));
        const QByteArray bytes = patterned(size);
        writeBytes(path, bytes);
        const auto text = Router::boundedUTF8Contents(path);
        ASSERT_TRUE(text);
        // Head and tail add up to kWholeFileBytes, and the line feed makes the text one longer.
        // For a file of kWholeFileBytes + 1 a single byte is left out and the line feed takes its
        // place, so the text is as long as the file and only its content shows the cut.
        const QByteArray expected = bytes.first(qsizetype(Router::kHeadBytes)) + '\n'
            + bytes.last(qsizetype(Router::kTailBytes));
        EXPECT_EQ(text->size(), Router::kWholeFileBytes + 1);
        EXPECT_TRUE(text->toLatin1() == expected);
    }
}

TEST(DiagnosticFileReadingTest, WhatIsNoReadableRegularFileGivesNothing)
{
    testing::ScopedTestHome home;
    const QString target = home.path(QStringLiteral("target.jsonl"));
    writeBytes(target, QByteArray("{}\n"));
    const QString link = home.path(QStringLiteral("link.jsonl"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = home.path(QStringLiteral("fifo.jsonl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home.path(QStringLiteral("folder.jsonl"));
    ASSERT_TRUE(QDir().mkpath(folder));

    EXPECT_FALSE(Router::boundedUTF8Contents(home.path(QStringLiteral("missing.jsonl"))));
    // The link's target is still readable here, so the refusal is due to the link itself. That is
    // why the target loses its permissions only at the end.
    EXPECT_FALSE(Router::boundedUTF8Contents(link));
    EXPECT_FALSE(Router::boundedUTF8Contents(fifo)); // and does not block
    EXPECT_FALSE(Router::boundedUTF8Contents(folder));

    testing::ScopedFilePermissionChecks permissions;
    // Root reads a file whatever its mode, so mode 0 proves something only while permission checks
    // apply to this process.
    ASSERT_TRUE(permissions.ok());
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    EXPECT_FALSE(Router::boundedUTF8Contents(target));
}

TEST(DiagnosticFileReadingTest, LinesBreakAtEveryLineBreakCharacterAndDropEmptyOnes)
{
    struct Case {
        const char* name;
        QString text;
        QStringList lines;
    };
    // Only empty lines go: a line of spaces and tabs is kept as it stands, and empty text gives an
    // empty list, not a list holding one empty string.
    const Case cases[] = {
        {"line feeds", QStringLiteral("a\nb\n"), {"a", "b"}},
        {"carriage return and line feed are one break", QStringLiteral("a\r\nb\r\n"), {"a", "b"}},
        {"line feed then carriage return are two", QStringLiteral("a\n\rb"), {"a", "b"}},
        {"lone carriage returns", QStringLiteral("a\rb\r"), {"a", "b"}},
        {"vertical tab and form feed", QStringLiteral("a\vb\fc"), {"a", "b", "c"}},
        {"next line, line and paragraph separators", QString::fromUtf16(u"a\u0085b\u2028c\u2029d"), {"a", "b", "c", "d"}},
        {"empty lines dropped", QStringLiteral("\n\n a \n\r\n\nb"), {" a ", "b"}},
        {"nothing trimmed", QStringLiteral("  \t\n x"), {"  \t", " x"}},
        {"no break at all", QStringLiteral("one"), {"one"}},
        {"empty text", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Router::splitLines(c.text), c.lines);
    }
}

TEST(DiagnosticFileReadingTest, IntegersAreWholeNumbersInRangeOrTruncatedFractions)
{
    struct Case {
        const char* json; // the value of "v", or nothing for a missing key
        std::optional<qint64> value;
    };
    // The largest qint64 must come through exactly, which a double cannot do: it would round to
    // 9223372036854775808, the first value out of range. Fractions are cut towards zero, so -2.9
    // gives -2 and not -3.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"2.9", 2},
        {"-2.9", -2},
        {"1.7e3", 1700},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"1e300", std::nullopt},
        {"\"42\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json ? c.json : "missing");
        // A null json builds an object without the key, and value() then yields an undefined
        // QJsonValue, which is distinct from JSON null.
        const QByteArray text = c.json ? QByteArray("{\"v\":") + c.json + "}" : QByteArray("{}");
        const auto object = JsonReader::parseObject(text);
        ASSERT_TRUE(object);
        EXPECT_EQ(Router::integer(object->value(QLatin1String("v"))), c.value);
    }
}

} // namespace
} // namespace zenquil
