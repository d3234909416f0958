/*
 * Feeds byte streams to TerminalParser and compares the handler calls that come out, written down
 * as text lines, with the lists expected. A Recorder turns the callbacks into lines, while parse()
 * and parsePausing() deliver a stream whole, in pieces or with pauses, and
 * expectSameHoweverSplit() wants the same lines each way. The table in cases() states what the
 * calls must be; the random streams near the end check just that splitting changes nothing.
 * Recorder joins neighbouring printASCII runs into one line, so tests about where a run ends read
 * its `runs` or override printText instead. Other tests watch the bytes held between writes and
 * what a reset drops.
 */
#include "Platform/Terminal/TerminalParser.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace zenquil;

namespace {

// Upper-case hex, padded with zeros to `digits` but never cut: with four digits 0xE9 gives 00E9
// and 0x1F7E2 gives 1F7E2.
std::string hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// Writes an omitted field as "-", which keeps it apart from a 0 that was sent: "\x1b[;5H" gives
// [-,5] and "\x1b[0m" gives [0].
std::string fields(const TerminalControlParameters& p)
{
    std::string out = "[";
    for (int i = 0; i < p.count; ++i) {
        // The separator before field i is stored with the field ahead of it, hence i - 1. In 38:5
        // the flag of the field holding 38 is set, so a colon is written before the 5.
        if (i > 0)
            out += p.subFollows[i - 1] ? ":" : ",";
        out += p.value[i] == TerminalControlParameters::kDefault ? "-" : std::to_string(p.value[i]);
    }
    return out + "]";
}

// Writes each call down as one line; a run of printASCII calls becomes one quoted line, since
// where a run is cut depends on the writes.
class Recorder : public TerminalParserHandler {
public:
    std::vector<std::string> calls;
    // The printASCII calls as they came, uncut.
    std::vector<std::string> runs;
    // Set: pauses asked for, and runs taken in part, at random.
    std::mt19937* pauses = nullptr;

    // The return value tells the parser how many characters were taken. With `pauses` set it may
    // be fewer than were offered, and the rest has to come again for the joined line to turn out
    // the same.
    std::size_t printASCII(std::string_view run) override
    {
        EXPECT_FALSE(run.empty());
        for (char c : run)
            EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << int(c);
        // Takes between one character and the whole run, never none, so each call makes progress.
        // The modulo needs a run that is not empty.
        if (pauses)
            run = run.substr(0, 1 + (*pauses)() % run.size());
        runs.emplace_back(run);
        // Reopens the last line: the closing quote is dropped, then the new run and a fresh quote
        // are added, so "ab" followed by "cd" becomes "abcd".
        if (textOpen_) {
            calls.back().pop_back();
            calls.back() += std::string(run) + "\"";
        } else {
            calls.push_back("\"" + std::string(run) + "\"");
        }
        textOpen_ = true;
        return run.size();
    }
    // Answers yes about one time in three. Each question draws from the same generator that sizes
    // the partial runs, so the course of a test depends on the seed and on how often the parser
    // asks.
    bool pauseRequested() const override { return pauses && (*pauses)() % 3 == 0; }
    void print(char32_t codePoint) override { add("U+" + hex(unsigned(codePoint), 4)); }
    void execute(std::uint8_t control) override { add("C0 " + hex(control, 2)); }
    void escDispatch(std::string_view intermediates, std::uint8_t final) override
    {
        add("ESC " + std::string(intermediates) + char(final));
    }
    void csiDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final) override
    {
        // A marker of 0 stands for none and adds nothing to the line; otherwise it goes before the
        // fields, as in "CSI ?[1049]h".
        add("CSI " + (privateMarker ? std::string(1, char(privateMarker)) : std::string()) + fields(parameters) +
            std::string(intermediates) + char(final));
    }
    // The ending is part of the line, so a string closed by BEL differs from one closed otherwise.
    // An OSC interrupted by another escape sequence is expected as ST too.
    void oscDispatch(std::string_view payload, bool belTerminated) override
    {
        add("OSC \"" + std::string(payload) + (belTerminated ? "\" BEL" : "\" ST"));
    }
    void dcsDispatch(const TerminalControlParameters& parameters, std::uint8_t privateMarker,
                     std::string_view intermediates, std::uint8_t final, std::string_view payload) override
    {
        add("DCS " + (privateMarker ? std::string(1, char(privateMarker)) : std::string()) + fields(parameters) +
            std::string(intermediates) + char(final) + " \"" + std::string(payload) + "\"");
    }

private:
    // Every call but printASCII comes through here and closes the open text line. That is why "a",
    // BEL, "b" gives three lines and not "ab" with a control beside it.
    void add(std::string call)
    {
        textOpen_ = false;
        calls.push_back(std::move(call));
    }
    // True just while the last entry of `calls` is a quoted text line. printASCII edits that entry
    // in place, so a new callback that pushes to `calls` without clearing this would have text
    // glued to its line.
    bool textOpen_ = false;
};

// The calls for the stream written in the pieces the cuts give (offsets, ascending). What the
// parser holds is checked after every write.
std::vector<std::string> parse(const QByteArray& stream, const std::vector<qsizetype>& cuts = {})
{
    // One parser lives through all the pieces, so whatever a cut leaves open must be carried from
    // one write to the next.
    Recorder recorder;
    TerminalParser parser(recorder);
    qsizetype from = 0;
    // Offsets are absolute and have to ascend within the stream, because sliced() needs a length
    // that is not negative.
    auto writeUpTo = [&](qsizetype to) {
        parser.write(QByteArrayView(stream).sliced(from, to - from));
        from = to;
        EXPECT_GE(parser.heldBytes(), 0);
        EXPECT_LE(parser.heldBytes(), TerminalParser::kMaxHeldBytes);
    };
    for (qsizetype cut : cuts)
        writeUpTo(cut);
    // The piece after the last cut; with no cuts it is the whole stream in one write.
    writeUpTo(stream.size());
    return recorder.calls;
}

// The calls for the stream written whole with pauses, and runs taken in part, at random
// points: the parser goes on from where each write stopped.
std::vector<std::string> parsePausing(const QByteArray& stream, unsigned seed)
{
    // A single generator decides both the pauses and the partial runs, so the seed alone replays a
    // failing case.
    std::mt19937 random(seed);
    Recorder recorder;
    recorder.pauses = &random;
    TerminalParser parser(recorder);
    for (qsizetype from = 0; from < stream.size();) {
        const qsizetype read = parser.writeUntilPaused(QByteArrayView(stream).sliced(from));
        // A failed EXPECT does not stop the function. Without the break below, a write that read
        // nothing would repeat for ever at the same offset.
        EXPECT_GE(read, 1);
        if (read < 1)
            break;
        from += read;
    }
    return recorder.calls;
}

// Offsets to cut a stream of `size` bytes at, at most `step` apart.
std::vector<qsizetype> randomCuts(std::mt19937& random, qsizetype size, unsigned step)
{
    std::vector<qsizetype> cuts;
    // Each gap is 1 to `step` bytes, so no piece is empty and no cut reaches the end. With size 20
    // and step 17 the first cut lies between 1 and 17; a stream of one byte gets no cuts.
    for (qsizetype at = 1 + qsizetype(random() % step); at < size; at += 1 + qsizetype(random() % step))
        cuts.push_back(at);
    return cuts;
}

// The offsets 1 to size - 1: a stream of three bytes gives {1, 2}, which is three writes of one
// byte.
std::vector<qsizetype> everyByte(qsizetype size)
{
    std::vector<qsizetype> cuts;
    for (qsizetype i = 1; i < size; ++i)
        cuts.push_back(i);
    return cuts;
}

// The same calls whole, a byte a write, cut once at every byte, cut at random points and paused
// at random points.
void expectSameHoweverSplit(const QByteArray& stream, const std::vector<std::string>& whole, unsigned seed)
{
    EXPECT_EQ(parse(stream, everyByte(stream.size())), whole) << "a byte a write";
    EXPECT_EQ(parsePausing(stream, seed), whole) << "paused, seed " << seed;
    // Each cut parses the whole stream again, so the work grows with the square of the length.
    // Streams of 4096 bytes or more skip this loop and rely on the other splits.
    for (qsizetype i = 1; i < stream.size() && stream.size() < 4096; ++i)
        ASSERT_EQ(parse(stream, {i}), whole) << "cut at " << i;
    std::mt19937 random(seed);
    // A stream of one byte has no place to cut. ASSERT leaves this helper at the first difference,
    // which keeps one fault from being reported twenty times.
    for (int round = 0; round < 20 && stream.size() > 1; ++round)
        ASSERT_EQ(parse(stream, randomCuts(random, stream.size(), 17)), whole) << "seed " << seed << " round " << round;
}

// A CSI sequence whose fields count up from 0: three fields give "\x1b[0;1;2m". fieldsUpTo()
// writes the line expected for it, so the two must change together.
QByteArray manyFields(int count)
{
    QByteArray out = "\x1b[";
    for (int i = 0; i < count; ++i)
        out += (i ? ";" : "") + QByteArray::number(i);
    return out + "m";
}

std::string fieldsUpTo(int count)
{
    std::string out = "CSI [";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + std::to_string(i);
    return out + "]m";
}

// `calls` is in Recorder's notation, with neighbouring text joined. The streams are built from
// plain string literals, which QByteArray reads up to the first NUL, so a row cannot hold a NUL
// byte that way.
struct Case {
    const char* name;
    QByteArray stream;
    std::vector<std::string> calls;
};

// Literals are broken after a hex escape where the next character is itself a hex digit: "\x07b"
// would be read as one escape, hence "\x07" "b".
const std::vector<Case>& cases()
{
    using S = std::vector<std::string>;
    // Exactly the longest string that is delivered. The over-long rows add one byte more, and then
    // the whole string is dropped, not shortened.
    const QByteArray longString(TerminalParser::kMaxStringBytes, 'x');
    // For a row read step by step, take "\x1b[1<\x07mx": the < after a parameter spoils the
    // sequence, BEL is still executed, m ends the sequence without a dispatch, and x prints. The
    // rows for too many fields take kMaxFields to be 32: fieldsUpTo(32) and manyFields(33) spell
    // the number out and must follow the constant.
    static const std::vector<Case> table = {
        // C0 controls in every state.
        {"c0 in ground", "a\x07" "b\r\n\x7f" "c", S{"\"a\"", "C0 07", "\"b\"", "C0 0D", "C0 0A", "\"c\""}},
        {"c0 in escape", "\x1b\x07" "c", S{"C0 07", "ESC c"}},
        {"c0 in escape intermediate", "\x1b(\n0", S{"C0 0A", "ESC (0"}},
        {"c0 in csi", "\x1b[\r1\n;2\b q", S{"C0 0D", "C0 0A", "C0 08", "CSI [1,2] q"}},
        {"c0 in csi ignore", "\x1b[1<\x07mx", S{"C0 07", "\"x\""}},
        {"c0 in osc ignored", "\x1b]0;a\x01\r" "b\x07", S{"OSC \"0;ab\" BEL"}},
        {"c0 in dcs header ignored, kept in its data", "\x1bP1\n$qm\n\x07\x1b\\",
         S{"DCS [1]$q \"m\n\x07\""}},
        {"c0 in apc ignored, bel does not end it", "\x1b_a\x07" "b\x1b\\c", S{"\"c\""}},
        // CAN and SUB cancel whatever is open, and are executed.
        {"can in csi", "\x1b[1;2\x18m", S{"C0 18", "\"m\""}},
        {"sub in osc", "\x1b]0;t\x1ax", S{"C0 1A", "\"x\""}},
        {"can in dcs data", "\x1bP$qm\x18m", S{"C0 18", "\"m\""}},
        {"can in dcs header", "\x1bP1;\x18m", S{"C0 18", "\"m\""}},
        {"can in escape", "\x1b(\x18" "B", S{"C0 18", "\"B\""}},
        {"sub in apc", "\x1b_ab\x1a" "c", S{"C0 1A", "\"c\""}},
        // ESC starts over, ending any string it interrupts.
        {"esc in csi", "\x1b[1;\x1b[2m", S{"CSI [2]m"}},
        {"esc in escape", "\x1b(\x1b)0", S{"ESC )0"}},
        {"esc esc", "\x1b\x1b" "c", S{"ESC c"}},
        {"esc ends osc", "\x1b]0;t\x1b[m", S{"OSC \"0;t\" ST", "CSI []m"}},
        {"esc ends dcs", "\x1bP1$qm\x1b[1m", S{"DCS [1]$q \"m\"", "CSI [1]m"}},
        {"esc in dcs header drops it", "\x1bP1;\x1b\\x", S{"\"x\""}},
        // No C1 controls in UTF-8, neither raw nor decoded.
        {"decoded csi is dropped", "a\xc2\x9b" "1m", S{"\"a1m\""}},
        {"decoded nel is dropped", "a\xc2\x85" "b", S{"\"ab\""}},
        {"decoded st stays in an osc", "\x1b]0;a\xc2\x9c" "b\x07", S{"OSC \"0;a\xc2\x9c" "b\" BEL"}},
        {"raw csi byte is invalid", "\x9b" "1m", S{"U+FFFD", "\"1m\""}},
        // CSI: markers, intermediates, sub-parameters, bounds.
        {"private mode", "\x1b[?1049h", S{"CSI ?[1049]h"}},
        {"markers", "\x1b[>4;1m\x1b[<u\x1b[=1;2u", S{"CSI >[4,1]m", "CSI <[]u", "CSI =[1,2]u"}},
        {"no and empty fields", "\x1b[m\x1b[;m\x1b[;5H", S{"CSI []m", "CSI [-,-]m", "CSI [-,5]H"}},
        {"truecolour with colons", "\x1b[38:2::10:20:30m", S{"CSI [38:2:-:10:20:30]m"}},
        {"underline style and colour", "\x1b[4:3m\x1b[58:5:196m", S{"CSI [4:3]m", "CSI [58:5:196]m"}},
        {"mixed separators", "\x1b[1;38:5:208;4:3;0m", S{"CSI [1,38:5:208,4:3,0]m"}},
        {"leading colon", "\x1b[:3m", S{"CSI [-:3]m"}},
        {"intermediates", "\x1b[2 q\x1b[!p\x1b[?1$p", S{"CSI [2] q", "CSI []!p", "CSI ?[1]$p"}},
        {"too many intermediates", "\x1b[1 !#qx", S{"\"x\""}},
        {"marker after a parameter", "\x1b[1?hx", S{"\"x\""}},
        {"parameter after an intermediate", "\x1b[1$2px", S{"\"x\""}},
        {"del in a csi is ignored", "\x1b[1\x7f;2H", S{"CSI [1,2]H"}},
        // A character in a sequence ends it and is dropped, a character cut short with it.
        {"utf-8 in a csi", "\x1b[1;\xc3\xa9" "2H", S{"\"2H\""}},
        {"utf-8 in an escape", "\x1b(\xe4\xb8\xad" "B", S{"\"B\""}},
        {"cut utf-8 in a dcs header", "\x1bP1\xe4\xb8q\xc3\xa9", S{"\"q\"", "U+00E9"}},
        {"invalid byte in a csi", "\x1b[1\x80\x80m", S{"U+FFFD", "\"m\""}},
        {"value saturates", "\x1b[99999999999;65536;65535A", S{"CSI [65535,65535,65535]A"}},
        {"most fields", manyFields(TerminalControlParameters::kMaxFields), S{fieldsUpTo(32)}},
        {"too many fields", manyFields(TerminalControlParameters::kMaxFields + 1) + "x", S{"\"x\""}},
        {"too many empty fields", QByteArray(40, ';').prepend("\x1b[") + "mx", S{"\"x\""}},
        // ESC sequences.
        {"escapes", "\x1b" "7\x1b" "8\x1b(0\x1b#8\x1b" "c\x1b=", S{"ESC 7", "ESC 8", "ESC (0", "ESC #8", "ESC c", "ESC ="}},
        {"lone st", "\x1b\\", S{"ESC \\"}},
        {"del in escape", "\x1b\x7f" "c", S{"ESC c"}},
        {"too many escape intermediates", "\x1b( !Bx", S{"\"x\""}},
        // OSC.
        {"osc bel", "\x1b]2;title\x07", S{"OSC \"2;title\" BEL"}},
        {"osc st", "\x1b]2;title\x1b\\x", S{"OSC \"2;title\" ST", "\"x\""}},
        {"osc c0 between its esc and backslash", "\x1b]2;t\x1b\r\\x", S{"OSC \"2;t\" ST", "C0 0D", "\"x\""}},
        {"osc keeps utf-8 and del", "\x1b]2;\xc3\xa9\x7f\xff\x07", S{"OSC \"2;\xc3\xa9\x7f\xff\" BEL"}},
        {"empty osc", "\x1b]\x07", S{"OSC \"\" BEL"}},
        {"longest osc", "\x1b]" + longString + "\x07", S{"OSC \"" + longString.toStdString() + "\" BEL"}},
        {"over-long osc", "\x1b]" + longString + "y\x07z", S{"\"z\""}},
        // DCS.
        {"decrqss", "\x1bP$qm\x1b\\", S{"DCS []$q \"m\""}},
        {"dcs marker and fields", "\x1bP>1;2:3|abc\x7f" "d\x1b\\", S{"DCS >[1,2:3]| \"abcd\""}},
        {"dcs too many fields", manyFields(33).replace(0, 2, "\x1bP") + "data\x1b\\x", S{"\"x\""}},
        {"over-long dcs", "\x1bPq" + longString + "y\x1b\\z", S{"\"z\""}},
        // SOS, PM and APC are swallowed.
        {"apc graphics probe", "ab\x1b_Gi=31;AAAA\x1b\\" "cd", S{"\"abcd\""}},
        {"pm and sos", "\x1b^pm\x1b\\x\x1bXsos\xc3\xa9\x1b\\y", S{"\"xy\""}},
        {"long apc", "\x1b_" + QByteArray(200000, 'A') + "\x1b\\z", S{"\"z\""}},
        // UTF-8, with U+FFFD for each maximal subpart (the Unicode standard's examples).
        {"valid utf-8", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x9f\xa2\xf4\x8f\xbf\xbf",
         S{"U+00E9", "U+4E2D", "U+1F7E2", "U+10FFFF"}},
        {"maximal subparts", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
         S{"\"a\"", "U+FFFD", "U+FFFD", "U+FFFD", "\"b\"", "U+FFFD", "\"c\"", "U+FFFD", "U+FFFD", "\"d\""}},
        {"overlongs", "\xc0\xaf\xe0\x80\xbf\xf0\x81\x82\x41",
         S{"U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "\"A\""}},
        {"surrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xaf\x41",
         S{"U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "\"A\""}},
        {"past the last code point", "\xf4\x91\x92\x93\xff\x41\x80\xbf\x42",
         S{"U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "\"A\"", "U+FFFD", "U+FFFD", "\"B\""}},
        {"truncated sequences", "\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", S{"U+FFFD", "U+FFFD", "U+FFFD", "U+FFFD", "\"A\""}},
        {"cut by a control", "\xe4\xb8\n\xe4\x1b[m", S{"U+FFFD", "C0 0A", "U+FFFD", "CSI []m"}},
        {"cut by del", "\xc3\x7f\xc3\xa9", S{"U+FFFD", "U+00E9"}},
    };
    return table;
}

TEST(TerminalParser, StreamsGiveTheirCallsHoweverTheyAreSplit)
{
    // Each case has a fixed seed of its own, so a failure comes back on the next run. Adding a row
    // in the middle shifts the seeds of those after it.
    unsigned seed = 1;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> whole = parse(c.stream);
        EXPECT_EQ(whole, c.calls);
        // The splits are measured against what the whole write gave, not against the table, so a
        // wrong expected list fails once and does not drag every split with it.
        expectSameHoweverSplit(c.stream, whole, seed++);
    }
}

TEST(TerminalParser, PrintableRunsArriveWholeInOneWrite)
{
    Recorder recorder;
    TerminalParser parser(recorder);
    const QByteArray line(10000, 'q');
    // The line of 10000 letters must come as one run. The two-byte character goes elsewhere and
    // ends it, the seven letters after that start a new run, and the CSI sequence sets "~" apart.
    parser.write("hello, world\r\n" + line + "\xc3\xa9" + line.left(7) + "\x1b[m~");
    EXPECT_EQ(recorder.runs, (std::vector<std::string>{"hello, world", line.toStdString(), "qqqqqqq", "~"}));
}

// Runs are found eight bytes at a time: every byte that ends one, at every place in a word.
TEST(TerminalParser, EveryNonPrintableByteEndsARunWherever)
{
    // Lower-case letters matter here: after ESC each of them is a plain final byte, while P, X or
    // ] would open a string and swallow the rest.
    const QByteArray text = "abcdefghijklmnopqrstuvwx";
    for (int byte = 0; byte < 0x100; ++byte) {
        if (byte >= 0x20 && byte < 0x7f)
            continue;
        // Offsets 0 to 16 put the byte at each of the eight places of a word, in the first word
        // and in the second.
        for (qsizetype at = 0; at <= 16; ++at) {
            SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
            // A new parser for each byte and place, so nothing left open by one round reaches the
            // next.
            Recorder recorder;
            TerminalParser parser(recorder);
            parser.write(text.left(at) + char(byte) + text.mid(at));
            std::string joined;
            for (const std::string& run : recorder.runs)
                joined += run;
            // ESC takes the letter after it as its final byte; the rest leave the letters whole.
            EXPECT_EQ(joined, (text.left(at) + text.mid(at + (byte == 0x1b ? 1 : 0))).toStdString());
            // At offset 0 no text comes before the byte, so there is no first run to compare.
            if (at > 0 && at < text.size()) {
                EXPECT_EQ(recorder.runs.front(), text.left(at).toStdString());
            }
        }
    }
}

TEST(TerminalParser, HoldsOnlyWhatAnOpenSequenceNeeds)
{
    Recorder recorder;
    TerminalParser parser(recorder);
    // Two of the three bytes of U+4E2D. They are held until the third arrives, and then nothing
    // is.
    parser.write("\xe4\xb8");
    EXPECT_EQ(parser.heldBytes(), 2);
    parser.write("\xad");
    EXPECT_EQ(parser.heldBytes(), 0);
    parser.write("\x1b[1;2 ");
    // The one byte is the intermediate space; the parameters 1 and 2 do not count as held bytes.
    EXPECT_EQ(parser.heldBytes(), 1);

    // A string past its bound is given up, and nothing of it held while it goes on.
    parser.write("\x1b]0;");
    // 64 pieces of 4096 bytes make 262144, which has to stay above kMaxStringBytes for the check
    // for 0 below to hold.
    const QByteArray piece(4096, 'o');
    for (int i = 0; i < 64; ++i) {
        parser.write(piece);
        ASSERT_LE(parser.heldBytes(), TerminalParser::kMaxHeldBytes);
    }
    EXPECT_EQ(parser.heldBytes(), 0);
    parser.write("\x07ok");

    // A reset drops an open sequence: what follows is read from the ground state.
    parser.write("\x1bP1$q" + piece);
    EXPECT_GT(parser.heldBytes(), 0);
    parser.reset();
    EXPECT_EQ(parser.heldBytes(), 0);
    // A character cut short by the reset leaves no U+FFFD: none is in the calls expected below.
    parser.write("\xe4");
    parser.reset();
    parser.write("\x1b\\" "done");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"U+4E2D", "\"ok\"", "ESC \\", "\"done\""}));
}

// Streams made of the pieces sequences are made of, in any order, against random cuts: the
// calls stay the same and the bound holds at every step.
TEST(TerminalParser, RandomStreamsGiveTheSameCallsHoweverSplit)
{
    // Several pieces are parts of a character or of a sequence, such as "\xe4\xb8" and "\xad", so
    // chance joins them into whole ones as well as broken ones.
    static const char* const kPieces[] = {
        "\x1b", "[", "]", "P", "_", "^", "X", "\\", "\x07", "\x18", "\x1a", "\r\n", "0", "1", "9", ";", ":",
        "?", ">", " ", "$", "m", "q", "H", "\x7f", "\xc2", "\x9c", "\xe4\xb8", "\xad", "\xf0\x9f", "\x80",
        "\xff", "text", "\xc3\xa9", "\x1b[38:2::1:2:3m", "\x1b]0;title", "\x1bP$q", "\x1b_Gi=1;",
    };
    std::random_device device;
    // Differs from run to run. The trace prints the seed of the failing round; setting firstSeed
    // to it makes that round the first.
    const unsigned firstSeed = device();
    for (unsigned round = 0; round < 200; ++round) {
        const unsigned seed = firstSeed + round;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        QByteArray stream;
        const int count = 1 + int(random() % 300);
        for (int i = 0; i < count; ++i)
            stream += kPieces[random() % std::size(kPieces)];
        // No list says what these calls should be, so a misreading that is the same for every
        // split passes here; the table has to catch that.
        const std::vector<std::string> whole = parse(stream);
        ASSERT_EQ(parse(stream, everyByte(stream.size())), whole);
        ASSERT_EQ(parse(stream, randomCuts(random, stream.size(), 9)), whole);
    }
}

} // namespace

// Non-ASCII text reaches the handler a run at a time: only what the byte-by-byte decoder has
// to see (an invalid or cut character, a C1 code point) ends a run, beside controls and DEL.
TEST(TerminalParser, TextArrivesInRunsThatOnlyBytesForTheDecoderEnd)
{
    struct Texts : Recorder {
        std::vector<std::u32string> texts;
        // The base's printText must still run, since `calls` is compared below with the calls of a
        // parse a byte at a time.
        std::size_t printText(std::u32string_view run) override
        {
            texts.emplace_back(run);
            return TerminalParserHandler::printText(run);
        }
    };
    struct Case {
        const char* name;
        QByteArray stream;
        std::vector<std::u32string> texts;
    };
    // `texts` lists just what printText was given: the U+FFFD for a bad byte and the ASCII ahead
    // of the first wide character are missing from it. A space or "!" after a non-ASCII character
    // stays in its run. The last row is 600 characters, cut as 256 + 256 + 88.
    const std::vector<Case> cases{
        {"CJK, Hangul and emoji with ASCII between", "\xe4\xb8\xad\xe6\x96\x87 \xed\x95\x9c \xf0\x9f\x9a\x80!",
         {U"\u4e2d\u6587 \ud55c \U0001f680!"}},
        {"the first and last code points that are text", "\xc2\xa0\xf4\x8f\xbf\xbf", {U"\u00a0\U0010ffff"}},
        {"ASCII before the first is printASCII's", "ab\xe4\xb8\xad", {U"\u4e2d"}},
        {"an invalid byte", "\xe4\xb8\xad\xff\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"an overlong", "\xe4\xb8\xad\xe0\x80\xaf\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"a surrogate", "\xe4\xb8\xad\xed\xa0\x80\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"past U+10FFFF", "\xe4\xb8\xad\xf4\x90\x80\x80\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"a C1 control", "\xe4\xb8\xad\xc2\x85\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"a character cut by ASCII", "\xe4\xb8\xad\xe6\x96" "a\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"a character cut by the end", "\xe4\xb8\xad\xe6\x96", {U"\u4e2d"}},
        {"a line break", "\xe4\xb8\xad\r\n\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"DEL", "\xe4\xb8\xad\x7f\xe6\x96\x87", {U"\u4e2d", U"\u6587"}},
        {"a long run, in runs of 256", QByteArray("\xe4\xb8\xad").repeated(600),
         {std::u32string(256, U'\u4e2d'), std::u32string(256, U'\u4e2d'), std::u32string(88, U'\u4e2d')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texts texts;
        TerminalParser parser(texts);
        parser.write(c.stream);
        EXPECT_EQ(texts.texts, c.texts);
        // And the calls are those the stream gives a byte at a time.
        EXPECT_EQ(texts.calls, parse(c.stream, [&] {
                      std::vector<qsizetype> cuts;
                      for (qsizetype at = 1; at < c.stream.size(); ++at)
                          cuts.push_back(at);
                      return cuts;
                  }()));
    }
}
