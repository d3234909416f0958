/*
 * Checks the stages between an OpenCode event stream and what the monitor makes of it: bytes split
 * into lines, lines framed into named data, frames classified into events, and a session record
 * decoded from JSON. Each stage is fed on its own with literal input, so a failure points at one
 * stage; nothing here runs them as a chain. The framing and the splitter keep state between calls,
 * so their input order matters and each case gets a fresh object. A failed row in a table prints
 * its name and lets the remaining rows run.
 */
#include "Services/StatusMonitor/OpenCode/OpenCodeEvent.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeEventFraming.h"
#include "Services/StatusMonitor/OpenCode/OpenCodeSession.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenquil {
namespace {

using Frame = OpenCodeEventFraming::Frame;

// One row of the framing table. The lines come without their line ends, as the framing takes them,
// and an empty line is what closes a frame.
struct FramingCase {
    const char* name;
    std::vector<QByteArray> lines;
    // In the order they were completed; a row may expect two frames, or none when no data came or
    // the closing empty line is missing.
    std::vector<Frame> frames;
};

// Runs all lines through one framing and keeps just the completed frames. Data still pending after
// the last line is dropped silently, which is how the unterminated row comes out empty. An
// overflow isn't looked at here; the test below covers it.
std::vector<Frame> frame(const std::vector<QByteArray>& lines)
{
    // One object for the whole list, since the name and data gathered by earlier lines must carry
    // over to the line that ends the frame.
    OpenCodeEventFraming framing;
    std::vector<Frame> frames;
    for (const QByteArray& line : lines) {
        const OpenCodeEventFraming::Result result = framing.feed(line);
        if (result.frame)
            frames.push_back(*result.frame);
    }
    return frames;
}

TEST(OpenCodeEventFramingTest, FramesLinesIntoNamedData)
{
    // The two rows with empty data belong together: a break is added only once there is text
    // before it. So "", "a", "b" gives "a\nb", while "a", "", "b" gives "a\n\nb". The row with two
    // frames shows that a name lasts for one frame: the second falls back to "message".
    const std::vector<FramingCase> cases = {
        {"named frame", {"event: session.idle", "data: {\"a\":1}", ""}, {{"session.idle", "{\"a\":1}"}}},
        {"values trimmed at both ends", {"event:\t x \t", "data:   v  ", ""}, {{"x", "v"}}},
        {"data lines joined", {"event: e", "data: a", "data: b", ""}, {{"e", "a\nb"}}},
        {"empty data first adds nothing", {"event: e", "data:", "data: a", "data: b", ""}, {{"e", "a\nb"}}},
        {"empty data between adds a break", {"event: e", "data: a", "data:", "data: b", ""}, {{"e", "a\n\nb"}}},
        {"later event line wins", {"event: one", "event: two", "data: x", ""}, {{"two", "x"}}},
        {"empty name is a name", {"event:", "data: x", ""}, {{"", "x"}}},
        {"no data, no frame", {"event: server.heartbeat", ""}, {}},
        {"data only takes the default name", {"data: {\"type\":\"server.connected\"}", ""},
         {{"message", "{\"type\":\"server.connected\"}"}}},
        {"other fields ignored", {": comment", "id: 7", "retry: 10", " data: x", "Data: y", "event: e", "data: z", ""},
         {{"e", "z"}}},
        {"name forgotten after a frame", {"event: e", "data: 1", "", "data: 2", ""}, {{"e", "1"}, {"message", "2"}}},
        {"unterminated frame yields nothing", {"event: e", "data: 1"}, {}},
        // Unicode white space at the ends goes too, invalid UTF-8 becomes U+FFFD, and text
        // between the ends stays as it came.
        {"non-ASCII white space trimmed", {"data: \xc2\xa0\xe3\x80\x80v w\xe2\x80\xa8 ", ""}, {{"message", "v w"}}},
        {"non-ASCII ends kept", {"data: \xe4\xb8\xad x \xf0\x9f\x9a\x80", ""},
         {{"message", "\xe4\xb8\xad x \xf0\x9f\x9a\x80"}}},
        {"invalid UTF-8 replaced", {"data: a\xff\xfe" "b", ""}, {{"message", "a\xef\xbf\xbd\xef\xbf\xbd" "b"}}},
        {"white space inside kept", {"data: \t a \xc2\xa0 b\t", ""}, {{"message", "a \xc2\xa0 b"}}},
    };
    for (const FramingCase& c : cases)
        EXPECT_EQ(frame(c.lines), c.frames) << c.name;
}

// The stream ends there: the client reports it as the stream's failure.
TEST(OpenCodeEventFramingTest, ReportsDataOverOneMebibyteAsAnOverflow)
{
    const qsizetype max = OpenCodeEventFraming::kMaxDataBytes;
    // Two halves make exactly the limit only while the limit is even; an odd one would leave the
    // third-value row one byte short of overflowing.
    const QByteArray half(max / 2, 'b');
    // Shows that bytes are counted and not characters. With a limit of 1,048,576, max / 3 is
    // 349,525 characters or 1,048,575 bytes, and "ab" brings it to 1,048,577, one over, though the
    // text has only 349,527 characters.
    const QByteArray euro = QString(QChar(0x20AC)).toUtf8(); // three bytes
    const struct {
        const char* name;
        std::vector<QByteArray> lines;
        // An index into lines, counted from 0. The event line is 0, so a first data line that is
        // too long gives 1 and a third one gives 3.
        int overflowAt; // the line that overflows, or -1
    } cases[] = {
        {"at the limit", {"event: e", "data: " + QByteArray(max, 'a'), ""}, -1},
        {"one byte over", {"event: e", "data: " + QByteArray(max + 1, 'a'), ""}, 1},
        // The line break joining two values is not counted; multi-byte characters count as bytes.
        {"two values at the limit", {"event: e", "data: " + half, "data: " + half, ""}, -1},
        {"a third value over it", {"event: e", "data: " + half, "data: " + half, "data: c", ""}, 3},
        {"multi-byte characters", {"event: e", "data: " + euro.repeated(max / 3) + "ab", ""}, 1},
    };
    for (const auto& c : cases) {
        OpenCodeEventFraming framing;
        std::vector<Frame> frames;
        int overflowAt = -1;
        // Feeding goes on after an overflow, so the closing empty line is still sent and must not
        // bring out a frame from the data that was refused.
        for (qsizetype i = 0; i < qsizetype(c.lines.size()); ++i) {
            const OpenCodeEventFraming::Result result = framing.feed(c.lines[std::size_t(i)]);
            // Keeps the first overflow only, so a later report can't hide the line that caused it.
            if (result.overflowed && overflowAt < 0)
                overflowAt = int(i);
            if (result.frame)
                frames.push_back(*result.frame);
        }
        EXPECT_EQ(overflowAt, c.overflowAt) << c.name;
        EXPECT_EQ(frames.size(), c.overflowAt < 0 ? 1U : 0U) << c.name;
        // Holds for both outcomes: neither a delivered frame nor an overflow may leave bytes
        // behind.
        EXPECT_EQ(framing.pendingBytes(), 0) << c.name;
    }
}

// A line over the limit is told as "(over)" once it passes the limit and skipped up to its end.
TEST(OpenCodeLineSplitterTest, SplitsAtEveryLineEndAcrossChunks)
{
    const struct {
        const char* name;
        std::vector<QByteArray> chunks;
        // Lines and "(over)" marks share one list, so their order is checked too. An unfinished
        // line is missing from it, as "b" is for the chunk "a\nb".
        QList<QByteArray> lines;
    } cases[] = {
        {"LF, CR and CRLF", {"a\nb\rc\r\nd\n"}, {"a", "b", "c", "d"}},
        {"empty lines kept", {"a\n\n\r\n\r\r"}, {"a", "", "", "", ""}},
        {"CRLF split across chunks", {"a\r", "\nb\n"}, {"a", "b"}},
        {"line split across chunks", {"da", "ta", "\n"}, {"data"}},
        {"partial line waits", {"a\nb"}, {"a"}},
        {"at the limit", {"abcd\n"}, {"abcd"}},
        {"over it in one chunk", {"abcde\nf\n"}, {"(over)", "f"}},
        {"over it across chunks", {"ab", "cd", "e", "fgh\r", "\nf\n"}, {"(over)", "f"}},
        {"kept part and the rest", {"abc", "de\n"}, {"(over)"}},
        {"an endless line is told at once", {"abcde", "fghij", "klmno"}, {"(over)"}},
    };
    for (const auto& c : cases) {
        // The limit is 4 bytes without the line end: "abcd" passes and "abcde" is over. The same
        // splitter takes every chunk of a row, because it must remember a partial line, a line
        // being skipped, and a CR at the end of a chunk: after "a\r", the LF that opens the next
        // chunk belongs to the same line end and must not add an empty line.
        OpenCodeLineSplitter splitter(4);
        QList<QByteArray> lines;
        for (const QByteArray& chunk : c.chunks)
            splitter.append(
                chunk,
                [&](const QByteArray& line) {
                    lines << line;
                    return true;
                },
                [&] {
                    // Expected once for each line that is too long, however many chunks it spans:
                    // "abcde", "fghij", "klmno" gives a single mark, and it comes without waiting
                    // for a line end.
                    lines << "(over)";
                    return true;
                });
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

struct ClassifyCase {
    const char* name;
    // The name from the stream's framing. It stands in for the type when the JSON has none;
    // otherwise the type in the JSON decides, as in the row where the name is "anything".
    QString frameName;
    QByteArray data;
    OpenCodeEvent expected;
};

TEST(OpenCodeEventTest, ClassifiesFrames)
{
    using E = OpenCodeEvent;
    // The name inside an expected "other" event differs by row. A status or update that decodes
    // but leads to no state carries its own type, such as "session.status" for the status "done";
    // JSON that can't be decoded, an unknown type, or a status without a session id carries the
    // frame's name. The heartbeat is settled by the frame's name alone, so its broken JSON does no
    // harm.
    const std::vector<ClassifyCase> cases = {
        {"idle", "session.idle", R"({"type":"session.idle","properties":{"sessionID":"s1"}})", E::sessionIdle("s1")},
        {"idle without id", "x", R"({"type":"session.idle","properties":{}})", E::other("x")},
        {"idle without properties", "x", R"({"type":"session.idle"})", E::other("x")},
        {"payload status object in capitals", "anything",
         R"({"type":"ignored","payload":{"type":"session.status","properties":{"sessionID":"s1","status":{"type":"BUSY"}}}})",
         E::sessionBusy("s1")},
        {"status string Idle", "m", R"({"type":"session.status","properties":{"sessionID":"s1","status":"Idle"}})",
         E::sessionIdle("s1")},
        {"status retry", "m", R"({"type":"session.status","properties":{"sessionID":"s1","status":"retry"}})",
         E::sessionBusy("s1")},
        {"status done", "m", R"({"type":"session.status","properties":{"sessionID":"s1","status":"done"}})",
         E::other("session.status")},
        {"status missing", "m", R"({"type":"session.status","properties":{"sessionID":"s1"}})",
         E::other("session.status")},
        {"status without id", "frame", R"({"type":"session.status","properties":{"status":"busy"}})", E::other("frame")},
        {"status object without type", "m",
         R"({"type":"session.status","properties":{"sessionID":"s1","status":{"kind":"busy"}}})", E::other("m")},
        {"payload replaces the envelope even when empty", "n",
         R"({"type":"session.idle","properties":{"sessionID":"s1"},"payload":{}})", E::other("n")},
        {"type absent takes the frame name", "session.idle", R"({"properties":{"sessionID":"s1"}})",
         E::sessionIdle("s1")},
        {"updated from info", "m", R"({"type":"session.updated","properties":{"info":{"id":"s2"}}})",
         E::sessionUpdated("s2")},
        {"updated with retry", "m", R"({"type":"session.updated","properties":{"sessionID":"s2","status":"retry"}})",
         E::sessionBusy("s2")},
        {"updated with idle", "m", R"({"type":"session.updated","properties":{"sessionID":"s2","status":"idle"}})",
         E::sessionUpdated("s2")},
        {"updated without id", "m", R"({"type":"session.updated","properties":{}})", E::other("session.updated")},
        {"updated without properties", "m", R"({"type":"session.updated"})", E::other("session.updated")},
        {"permission asked bare", "m", R"({"type":"permission.asked","properties":{"sessionID":"s1"}})",
         E::permissionAsked("s1", "unknown", {})},
        {"permission updated", "m",
         R"({"type":"permission.updated","properties":{"sessionID":"s1","permission":"edit","patterns":["a","b"]}})",
         E::permissionAsked("s1", "edit", {"a", "b"})},
        {"permission without id", "frame", R"({"type":"permission.asked","properties":{}})", E::other("frame")},
        {"patterns as a string", "frame",
         R"({"type":"permission.asked","properties":{"sessionID":"s1","patterns":"a"}})", E::other("frame")},
        {"replied", "m", R"({"type":"permission.replied","properties":{"sessionID":"s1","permission":"bash"}})",
         E::permissionReplied("s1", "bash")},
        {"replied unknown", "m", R"({"type":"permission.replied","properties":{"sessionID":"s1"}})",
         E::permissionReplied("s1", "unknown")},
        {"error", "m", R"({"type":"session.error","properties":{"sessionID":"s1","error":{"name":"UnknownError"}}})",
         E::sessionError("s1")},
        {"error of no session", "frame", R"({"type":"session.error","properties":{"error":{"name":"UnknownError"}}})",
         E::other("frame")},
        {"unknown type", "frame", R"({"type":"message.updated","properties":{"sessionID":"s1"}})", E::other("frame")},
        {"type case matters", "frame", R"({"type":"Session.Idle","properties":{"sessionID":"s1"}})", E::other("frame")},
        {"not JSON", "frame", "not json", E::other("frame")},
        {"wrong type of id", "frame", R"({"type":"session.idle","properties":{"sessionID":7}})", E::other("frame")},
        {"null members are absent", "frame", R"({"type":"session.idle","properties":{"sessionID":"s1","info":null}})",
         E::sessionIdle("s1")},
        {"heartbeat never read", "server.heartbeat", "{broken", E::heartbeat()},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(OpenCodeEvent::classify(c.frameName, c.data), c.expected) << c.name;
}

// The text must be well-formed JSON, because the parse result is dereferenced unchecked. An empty
// result therefore means the record has the wrong shape, not that parsing failed.
std::optional<OpenCodeSession> decodeSession(const QByteArray& text)
{
    JsonDecoder decoder(*JsonReader::parse(text));
    return OpenCodeSession::fromJson(decoder);
}

TEST(OpenCodeSessionTest, DecodesTheServersSessionRecord)
{
    // Mixes present, missing, null and unknown members: "slug" is ignored, and a null title reads
    // the same as none.
    const std::optional<OpenCodeSession> session =
        decodeSession(R"({"id":"ses_1","cost":0.25,"tokens":{"input":10,"cache":{"read":5}},"slug":"x",
                         "model":{"providerID":"p","id":"m"},"time":{"created":1797341115531},"title":null})");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "ses_1");
    EXPECT_EQ(session->cost, 0.25);
    ASSERT_TRUE(session->tokens);
    EXPECT_EQ(session->tokens->input, 10);
    EXPECT_EQ(session->tokens->cacheRead, 5);
    // A missing count stays without a value instead of becoming 0, so it can be told apart from a
    // real zero.
    EXPECT_FALSE(session->tokens->cacheWrite);
    EXPECT_FALSE(session->tokens->output);
    EXPECT_EQ(session->model, (OpenCodeSessionModel{"m", "p", std::nullopt}));
    // Too large for 32 bits, so this also catches a time narrowed on the way.
    EXPECT_EQ(session->time->created, 1797341115531);
    EXPECT_FALSE(session->title);

    // One bad member rejects the whole record, even when nested: no id, a cost or a cache count
    // given as a string, a fractional time, and an array in place of the object.
    for (const QByteArray& bad : {QByteArray(R"({"title":"t"})"), QByteArray(R"({"id":"s","cost":"1"})"),
                                  QByteArray(R"({"id":"s","tokens":{"cache":{"read":"5"}}})"),
                                  QByteArray(R"({"id":"s","time":{"created":1.5}})"), QByteArray(R"(["s"])")})
        EXPECT_FALSE(decodeSession(bad)) << bad.constData();
}

} // namespace
} // namespace zenquil
