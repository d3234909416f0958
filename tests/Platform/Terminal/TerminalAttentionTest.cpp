#include "Platform/Terminal/TerminalInputSplitter.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <vterm.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace zenquil;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Source = PaneAttentionEvent::Source;

namespace zenquil {
void PrintTo(const PaneAttentionEvent& event, std::ostream* out)
{
    *out << PaneAttentionEvent::rawValue(event.source()).toStdString() << ": " << event.reason().toStdString();
}
} // namespace zenquil

namespace {

// Bells are handed over at once, OSC 777 one turn later, so only the set of events is fixed.
std::vector<PaneAttentionEvent> sorted(std::vector<PaneAttentionEvent> events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.source() < b.source();
    });
    return events;
}

class TerminalAttention : public ::testing::Test {
protected:
    void SetUp() override
    {
        TracingService::shared().setTestCaptureEnabled(true);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    void TearDown() override
    {
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }

    static QList<TracingService::RecordedEvent> delivered()
    {
        QList<TracingService::RecordedEvent> out;
        for (const auto& e : TracingService::shared().recordedEventsForTesting()) {
            if (e.name == "terminal.attention.delivered")
                out.append(e);
        }
        return out;
    }
};

// A session whose attention events are collected.
struct Listener {
    Listener()
    {
        QObject::connect(&session, &TerminalSession::attentionRaised,
                         [this](const PaneAttentionEvent& e) { events.push_back(e); });
    }
    TerminalSession session;
    std::vector<PaneAttentionEvent> events;
};

} // namespace

TEST_F(TerminalAttention, BellAndOsc777SplitAnywhereAreDeliveredOnce)
{
    struct Case {
        const char* name;
        QByteArray stream;
        std::vector<PaneAttentionEvent> expected;
    };
    const PaneAttentionEvent bell(Source::RawBell);
    const PaneAttentionEvent done(Source::Osc777, QStringLiteral("Done finished"));
    const std::vector<Case> cases{
        {"bell", "a\x07z", {bell}},
        {"osc 777 ended by BEL", "x\x1b]777;notify;Build;Done  finished\x07y", {done}},
        {"osc 777 ended by ST", "\x1b]777;notify;Build;Done finished\x1b\\", {done}},
        {"bell, osc and bell", "\x07\x1b]777;notify;Build;Done finished\x07\x07", {bell, done, bell}},
        {"a title is no attention", "\x1b]2;notify;x\x07", {}},
        {"no notify verb", "\x1b]777;other;x\x07", {}},
        {"invalid UTF-8 is dropped", "\x1b]777;notify;T;\xff\xfe\x07", {}},
        {"a BEL ending an OSC is no bell", "\x1b]0;title\x07", {}},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Listener l;
            l.session.feed(c.stream.first(cut));
            l.session.feed(c.stream.sliced(cut));
            zenquil::testing::spinEventLoop(2ms);
            EXPECT_EQ(sorted(l.events), sorted(c.expected));
        }
    }
}

TEST_F(TerminalAttention, Osc777ByteByByteIsDeliveredOnce)
{
    Listener l;
    const QByteArray stream = "\x1b]777;notify;Title;Body\x1b\\";
    for (char byte : stream)
        l.session.feed(QByteArrayView(&byte, 1));
    ASSERT_TRUE(zenquil::testing::waitUntil([&] { return !l.events.empty(); }));
    zenquil::testing::spinEventLoop(20ms);
    ASSERT_EQ(l.events.size(), 1u);
    EXPECT_EQ(l.events[0].reason(), "Body");
}

TEST_F(TerminalAttention, EventsAreRecordedWithThePaneContextEvenWithoutReceiver)
{
    TerminalSession session;
    session.setTelemetryPaneName("Pane A");
    const QUuid pane = QUuid::fromString(QStringLiteral("{6f1c1a52-1111-4d2e-9a0b-0c0d0e0f1a2b}"));
    session.setTelemetryPaneUUID(pane);
    session.feed("\x07\x1b]777;notify;Title\x07");
    ASSERT_TRUE(zenquil::testing::waitUntil([] { return delivered().size() == 2; }));
    const auto events = delivered();
    EXPECT_EQ(events[0].attributes.value("source"), "bell");
    EXPECT_EQ(events[0].attributes.value("reason"), "Attention needed");
    EXPECT_EQ(events[1].attributes.value("source"), "osc777");
    EXPECT_EQ(events[1].attributes.value("reason"), "Title");
    for (const auto& e : events) {
        EXPECT_EQ(e.attributes.value("pane.name"), "Pane A");
        EXPECT_EQ(e.attributes.value("tab.name"), "");
        EXPECT_EQ(e.attributes.value("pane.id"), "6F1C1A52-1111-4D2E-9A0B-0C0D0E0F1A2B");
        EXPECT_FALSE(e.attributes.contains("tab.id"));
    }
}

TEST_F(TerminalAttention, OscDeliveryWaitsForTheNextTurnAndDiesWithTheSession)
{
    auto* session = new TerminalSession;
    int received = 0;
    QObject::connect(session, &TerminalSession::attentionRaised, [&](const PaneAttentionEvent&) { ++received; });
    session->feed("\x1b]777;notify;T;B\x07");
    EXPECT_EQ(received, 0) << "handed over one turn later";
    delete session;
    zenquil::testing::spinEventLoop(20ms);
    EXPECT_EQ(received, 0);
}

TEST_F(TerminalAttention, AReceiverMayDropTheSessionFromAnyReport)
{
    enum class Report { Bell, Content, Title };
    for (Report report : {Report::Bell, Report::Content, Report::Title}) {
        auto* session = new TerminalSession;
        QPointer<TerminalSession> alive(session);
        int reports = 0;
        auto drop = [&] {
            ++reports;
            delete alive.data();
        };
        if (report == Report::Bell)
            QObject::connect(session, &TerminalSession::attentionRaised, drop);
        else
            QObject::connect(session, report == Report::Content ? &TerminalSession::contentChanged
                                                                : &TerminalSession::titleChanged,
                             drop);
        session->feed("\x07\x1b]2;title\x07 text after\x07");
        EXPECT_EQ(reports, 1) << int(report);
        EXPECT_TRUE(alive.isNull()) << int(report);
        delete alive.data();
    }
    zenquil::testing::spinEventLoop(20ms);
}

TEST_F(TerminalAttention, ARealChildPrintingACutSequenceIsHeardOnce)
{
    Listener l;
    // Two writes with a pause between them, so the pty delivers two reads.
    const pid_t pid = l.session.startProcess(
        "/bin/sh", {"-c", "printf '\\033]777;notify;Ti'; sleep 0.3; printf 'tle;Body\\007\\007done'; sleep 0.2"},
        {"PATH=/usr/bin:/bin"}, std::nullopt);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(zenquil::testing::waitUntil([&] { return l.events.size() >= 2; }));
    zenquil::testing::spinEventLoop(300ms);
    ASSERT_EQ(l.events.size(), 2u);
    EXPECT_EQ(l.events[0], PaneAttentionEvent(Source::RawBell)) << "the bell is handed over at once";
    EXPECT_EQ(l.events[1], PaneAttentionEvent(Source::Osc777, QStringLiteral("Body")));
}

namespace {

// Records what the splitter hands on, for checks of the held tail.
struct SplitRecorder : TerminalInputSplitter::Handler {
    void passBytes(QByteArrayView bytes) override { passed.append(bytes); }
    void keyboardSequence(char leader, const std::vector<long>&) override { marks += leader; }
    void fullReset() override { marks += 'R'; }
    void oscEnded(bool belTerminated) override { marks += belTerminated ? 'B' : 'S'; }
    QByteArray passed;
    QByteArray marks;
};

} // namespace

TEST(TerminalInputSplitter, HoldsOnlyUnterminatedStringsAndALoneEscape)
{
    struct Case {
        const char* name;
        QByteArray chunk;
        qsizetype held;
    };
    const std::vector<Case> cases{
        {"plain text", "abc", 0},
        {"lone ESC", "abc\x1b", 1},
        {"open OSC", "ab\x1b]777;no", 8},
        {"open DCS", "ab\x1bPq#0", 5},
        {"OSC awaiting the backslash of its ST", "\x1b]2;t\x1b", 6},
        {"finished OSC", "\x1b]2;t\x07z", 0},
        {"OSC cut off by CAN", "\x1b]2;t\x18z", 0},
        {"open CSI goes on to libvterm", "\x1b[3", 0},
        {"escape with an intermediate goes on", "\x1b(", 0},
    };
    for (const Case& c : cases) {
        TerminalInputSplitter splitter;
        SplitRecorder r;
        splitter.write(c.chunk, r);
        EXPECT_EQ(splitter.heldBytes(), c.held) << c.name;
        EXPECT_EQ(r.passed, c.chunk.first(c.chunk.size() - c.held)) << c.name;
    }
}

TEST(TerminalInputSplitter, PassesAnOverlongStringOnInsteadOfHoldingItForever)
{
    TerminalInputSplitter splitter;
    SplitRecorder r;
    const QByteArray start = "\x1b]777;notify;T;";
    splitter.write(start, r);
    EXPECT_EQ(splitter.heldBytes(), start.size());
    const QByteArray filler(TerminalInputSplitter::kMaxHeldBytes, 'x');
    splitter.write(filler, r);
    EXPECT_EQ(splitter.heldBytes(), 0);
    EXPECT_EQ(r.passed, start + filler);
    splitter.write("more\x1b", r);
    EXPECT_EQ(splitter.heldBytes(), 1) << "its ESC waits for the byte after it";
    EXPECT_EQ(r.passed, start + filler + "more");
    splitter.write("\\after\x1b", r);
    EXPECT_EQ(splitter.heldBytes(), 1) << "the rest of that string is not held, a new ESC is";
    EXPECT_EQ(r.passed, start + filler + "more\x1b\\after");
    EXPECT_EQ(r.marks, "S");
}

TEST(TerminalInputSplitter, PassesWhatFollowsAStringsEscapeInAFormLibvtermReadsSafely)
{
    const auto rawBytes = [](std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); };
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray passed;
        QByteArray marks;
    };
    const std::vector<Case> cases{
        {"NUL goes in front", rawBytes("\x1b]2;ab\x1b\0\\z"sv), rawBytes("\x1b]2;ab\0\x1b\\z"sv), "S"},
        {"DEL goes in front", "\x1b]2;ab\x1b\x7f\\z", "\x1b]2;ab\x7f\x1b\\z", "S"},
        {"a control goes in front", "\x1b]2;ab\x1b\r\\z", "\x1b]2;ab\r\x1b\\z", "S"},
        {"a BEL goes as a NUL: in front it would end the string", "\x1b]2;ab\x1b\x07\\z",
         rawBytes("\x1b]2;ab\0\x1b\\z"sv), "S"},
        {"several in a DCS", rawBytes("\x1bPq\x1b\0\x7f\x0e\\z"sv), rawBytes("\x1bPq\0\x7f\x0e\x1b\\z"sv), ""},
        {"CAN ends the string", "\x1b]2;ab\x1b\x18\\z", "\x1b]2;ab\x1b\x18\\z", ""},
        {"an eight-bit byte ends the string", "\x1b]2;ab\x1b\x86\\z", "\x1b]2;ab\x1b\x86\\z", ""},
        {"outside a string nothing moves", rawBytes("a\x1b\0\\z"sv), rawBytes("a\x1b\0\\z"sv), ""},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            TerminalInputSplitter splitter;
            SplitRecorder r;
            splitter.write(c.input.first(cut), r);
            splitter.write(c.input.sliced(cut), r);
            EXPECT_EQ(splitter.heldBytes(), 0);
            EXPECT_EQ(r.passed, c.passed);
            EXPECT_EQ(r.marks, c.marks);
        }
    }
}

TEST(TerminalInputSplitter, MarksKeyboardSequencesAndResetsRightAfterTheirBytes)
{
    TerminalInputSplitter splitter;
    QByteArray order;
    struct Ordered : TerminalInputSplitter::Handler {
        QByteArray* order;
        void passBytes(QByteArrayView bytes) override { order->append(bytes); }
        void keyboardSequence(char leader, const std::vector<long>& arguments) override
        {
            order->append('[').append(leader).append(QByteArray::number(arguments.size())).append(']');
        }
        void fullReset() override { order->append("[R]"); }
    } handler;
    handler.order = &order;
    splitter.write("a\x1b[<2ub\x1b[=5;2", handler);
    splitter.write("uc\x1b" "cd\x1b[>1u\x1b]0;\x1b[<u\x07", handler);
    EXPECT_EQ(order, "a\x1b[<2u[<1]b\x1b[=5;2u[=2]c\x1b" "c[R]d\x1b[>1u\x1b]0;\x1b[<u[<1]\x07")
        << "push goes to libvterm's fallback; an ESC inside an OSC ends it";
}

TEST(TerminalInputSplitter, HandsOnPlainTextOnlyWhereLibvtermWouldPrintItAsIs)
{
    struct Plain : TerminalInputSplitter::Handler {
        void passBytes(QByteArrayView bytes) override { passed.append(bytes); }
        void keyboardSequence(char, const std::vector<long>&) override {}
        void fullReset() override {}
        void plainText(QByteArrayView run) override
        {
            passed.append(run);
            runs.push_back(run.toByteArray());
        }
        QByteArray passed;
        std::vector<QByteArray> runs;
    };
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<QByteArray> runs;
    };
    const QByteArray text = "plain text here";
    const std::vector<Case> cases{
        {"a line", {"hello world!\r\n"}, {"hello world!"}},
        {"too short to pay", {"short\r\n"}, {}},
        {"between colours", {"\x1b[31m" + text + "\x1b[0m"}, {text}},
        {"up to other characters", {text + "\xc3\xa9" + text}, {text, text}},
        {"not inside a title or a DCS", {"\x1b]2;a long enough title\x07\x1bP1$qlong dcs body\x1b\\" + text}, {text}},
        {"not the tail of a CSI cut by a read", {"\x1b[3", "1m" + text}, {text}},
        {"line drawing set in G0", {"\x1b(0qqqqqqqqqq\x1b(B" + text}, {text}},
        {"line drawing set shifted in", {"\x1b)0\x0eqqqqqqqqqq\x0f" + text}, {text}},
        {"shift inside a CSI", {"\x1b)0\x1b[3\x0e;1Hqqqqqqqqqq"}, {}},
        {"a 96-character set", {"\x1b-A\x0e" + text}, {}},
        {"single shift spends the next run", {"\x1b*0\x1bNqqqqqqqqqq\r\n" + text}, {text}},
        {"insert mode", {"\x1b[4hinserted words\x1b[4l" + text}, {text}},
        {"libvterm reads the first mode only", {"\x1b[20;4h" + text + "\x1b[4;20h" + text}, {text}},
        {"origin mode", {"\x1b[?6horigin text here\x1b[?6l" + text}, {text}},
        {"protected cells", {"\x1b[1\"qprotected text\x1b[0\"q" + text + "\x1b[?1\"q" + text}, {text}},
        {"a full reset clears them all", {"\x1b(0\x1b[4h\x1b[?6h\x1b[1\"q\x1b" "c" + text}, {text}},
        {"a soft reset does not", {"\x1b[4h\x1b[!p" + text}, {}},
    };
    for (const Case& c : cases) {
        TerminalInputSplitter splitter;
        Plain handler;
        QByteArray all;
        for (const QByteArray& chunk : c.chunks) {
            splitter.write(chunk, handler);
            all += chunk;
        }
        splitter.flush(handler);
        EXPECT_EQ(handler.runs, c.runs) << c.name;
        EXPECT_EQ(handler.passed, all) << c.name << ": every byte goes on once, in order";
    }
}

TEST(TerminalInputSplitter, PassesTheMarksACellKeepsAndOrdinaryTextAsItIs)
{
    const QByteArray acute = "\xcc\x81";
    const QByteArray fffd = "\xef\xbf\xbd";
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray passed; // empty: the input as it is
    };
    const std::vector<Case> cases{
        {"Vietnamese with its marks apart", "Vie\xcc\xa3\xcc\x82t Nam", {}},
        {"Devanagari with a virama", "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf", {}},
        {"an emoji family joined", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", {}},
        {"a heart with its variation selector, a flag, a skin tone",
         "\xe2\x9d\xa4\xef\xb8\x8f\xf0\x9f\x87\xba\xf0\x9f\x87\xb8\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", {}},
        {"five marks on a letter", "a" + acute.repeated(5) + "b", {}},
        {"a sixth mark and later ones go", "a" + acute.repeated(9) + "b", "a" + acute.repeated(5) + "b"},
        {"marks of every kind count together",
         "a\xcc\x81\xe2\x83\x9d\xe2\x80\x8d\xef\xb8\x8f\xf3\xa0\x84\x80\xe1\x85\xa0\xe2\x80\x8b",
         "a\xcc\x81\xe2\x83\x9d\xe2\x80\x8d\xef\xb8\x8f\xf3\xa0\x84\x80"},
        {"after a wide character", "\xe4\xb8\xad" + acute.repeated(7), "\xe4\xb8\xad" + acute.repeated(5)},
        {"each character starts its own count", "a" + acute.repeated(7) + "b" + acute.repeated(7) + "c",
         "a" + acute.repeated(5) + "b" + acute.repeated(5) + "c"},
        {"marks with nothing before them", acute.repeated(7), acute.repeated(5)},
        {"escape sequences between them do not end the count", "a" + ("\x1b[1m" + acute).repeated(7),
         "a" + ("\x1b[1m" + acute).repeated(5) + "\x1b[1m\x1b[1m"},
        {"nor controls", "a" + ("\x07" + acute).repeated(7), "a" + ("\x07" + acute).repeated(5) + "\x07\x07"},
        {"nor strings", "a" + ("\x1b]2;t\x07" + acute).repeated(6), "a" + ("\x1b]2;t\x07" + acute).repeated(5) + "\x1b]2;t\x07"},
        {"a stray continuation byte is a character", "a" + acute.repeated(5) + "\x80" + acute.repeated(2), {}},
        {"an overlong form is a character", "a" + acute.repeated(5) + "\xe0\x8c\x81" + acute, {}},
        {"a single shift reads the next byte as a character", "a" + acute.repeated(5) + "\x1bN\xcc\x81" + acute, {}},
        {"a character cut short by a control", "a\xcc\x07\x81", "a" + fffd + "\x07\x81"},
        {"a character cut short by an escape sequence", "a\xe4\xb8\x1b[m\xad", "a" + fffd + "\x1b[m\xad"},
        {"a character cut short by text", "\xf0\x9f\x98" "ab", fffd + "ab"},
    };
    for (const Case& c : cases) {
        const QByteArray expected = c.passed.isEmpty() ? c.input : c.passed;
        for (qsizetype cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            TerminalInputSplitter splitter;
            SplitRecorder r;
            splitter.write(c.input.first(cut), r);
            splitter.write(c.input.sliced(cut), r);
            EXPECT_EQ(splitter.heldBytes(), 0);
            EXPECT_EQ(r.passed, expected);
        }
    }
}

TEST(TerminalInputSplitter, CountsAsMarksWhatLibvtermCombines)
{
    // libvterm's own table decides what it keeps with the character before; ours must agree,
    // or a mark it keeps slips past the count.
    bool combined = false;
    VTermStateCallbacks callbacks{};
    callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos, void* user) {
        if (info->chars[0] == 'a' && info->chars[1] != 0)
            *static_cast<bool*>(user) = true;
        return 1;
    };
    VTerm* vt = vterm_new(2, 20);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &callbacks, &combined);
    vterm_state_reset(state, 1);
    TerminalInputSplitter splitter;
    int disagreements = 0;
    for (char32_t codepoint = 0xa0; codepoint < 0xe1000; ++codepoint) {
        if (codepoint == 0x20000)
            codepoint = 0xe0000; // none in between
        if (codepoint >= 0xd800 && codepoint <= 0xdfff)
            continue;
        const QByteArray mark = QString::fromUcs4(&codepoint, 1).toUtf8();
        combined = false;
        const QByteArray probe = "\ra" + mark;
        vterm_input_write(vt, probe.constData(), size_t(probe.size()));
        SplitRecorder r;
        splitter.write("a" + mark.repeated(6), r);
        const bool dropped = r.passed.size() < 1 + 6 * mark.size();
        if (dropped != combined && ++disagreements <= 10)
            ADD_FAILURE() << "U+" << std::hex << uint32_t(codepoint) << ": libvterm combines it " << combined
                          << ", the splitter counts it " << dropped;
    }
    vterm_free(vt);
}
