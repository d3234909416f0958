/*
 * Checks which streams fed to a TerminalSession raise attentionRaised, how often, and what the
 * tracing service records of it. Many tests feed bytes to a Listener and compare the events it
 * collected. Bells arrive during feed() itself, while OSC 777 notices need the event loop to run,
 * so tests spin it before they count, and they await records with waitUntil. The tracing service
 * is one shared object, which the fixture empties and switches to capture for each test.
 */
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"

#include "Platform/Process/ProcessTestSupport.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace zenquil;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Source = PaneAttentionEvent::Source;

namespace zenquil {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PaneAttentionEvent for failed comparisons to print source and reason.
void PrintTo(const PaneAttentionEvent& event, std::ostream* out)
{
    *out << PaneAttentionEvent::rawValue(event.source()).toStdString() << ": " << event.reason().toStdString();
}
} // namespace zenquil

namespace {

// Bells are handed over at once, OSC 777 one turn later, so only the set of events is fixed.
std::vector<PaneAttentionEvent> sorted(std::vector<PaneAttentionEvent> events)
{
    // Stable, so events of one source keep their order and a swap among them still fails the
    // comparison.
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

// A session whose attention events are collected, on a clock that moves only when told.
struct Listener {
    Listener()
    {
        // The clock and the slot below hold this Listener's address, so it has to stay where it
        // was made. Tests move time by adding to now.
        session.setClock([this] { return now; });
        QObject::connect(&session, &TerminalSession::attentionRaised,
                         [this](const PaneAttentionEvent& e) { events.push_back(e); });
    }
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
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
    // A hex escape takes in all hex digits that follow it, so text after \x07 has to begin with
    // another character, as z and y do. The double space in one body comes out as one, and the
    // title Build is not part of the reason.
    const std::vector<Case> cases{
        {"bell", "a\x07z", {bell}},
        {"osc 777 ended by BEL", "x\x1b]777;notify;Build;Done  finished\x07y", {done}},
        {"osc 777 ended by ST", "\x1b]777;notify;Build;Done finished\x1b\\", {done}},
        {"bell, osc and a bell folded into the first", "\x07\x1b]777;notify;Build;Done finished\x07\x07", {bell, done}},
        {"a title is no attention", "\x1b]2;notify;x\x07", {}},
        {"no notify verb", "\x1b]777;other;x\x07", {}},
        {"invalid UTF-8 is dropped", "\x1b]777;notify;T;\xff\xfe\x07", {}},
        {"a BEL ending an OSC is no bell", "\x1b]0;title\x07", {}},
    };
    for (const Case& c : cases) {
        // Includes both ends, so either write may be empty. Each cut gets a new Listener, as the
        // clock stands still and a bell already signalled would suppress the next.
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Listener l;
            l.session.feed(c.stream.first(cut));
            l.session.feed(c.stream.sliced(cut));
            // Lets the notice arrive, and gives a wrong event time to show where none is expected.
            zenquil::testing::spinEventLoop(2ms);
            EXPECT_EQ(sorted(l.events), sorted(c.expected));
        }
    }
}

TEST_F(TerminalAttention, BellsWithinTheSuppressTimeOfASignalledBellSignalNothing)
{
    Listener l;
    l.session.feed(QByteArray(10000, '\x07'));
    EXPECT_EQ(l.events.size(), 1u) << "a flood rings once";
    l.now += TerminalSession::kBellSuppressTime - 1ms;
    l.session.feed("\x07");
    EXPECT_EQ(l.events.size(), 1u) << "still within the time of the bell that rang";
    // Exactly kBellSuppressTime has now passed since the bell that rang, and at the limit itself a
    // bell rings again.
    l.now += 1ms;
    l.session.feed("\x07\x07");
    EXPECT_EQ(l.events.size(), 2u) << "once the time is over a bell rings again, once";
    // The time runs from the bell that rang, not from those folded into it.
    l.now += 150ms;
    l.session.feed("\x07");
    // This is 60 ms after the folded bell but 150 + 60 = 210 ms after the one that rang. The sums
    // show the rule only while kBellSuppressTime is above 150 ms and at most 210 ms.
    l.now += 60ms;
    l.session.feed("\x07");
    EXPECT_EQ(l.events.size(), 3u);
    ASSERT_TRUE(zenquil::testing::waitUntil([] { return delivered().size() == 3; }));
    zenquil::testing::spinEventLoop(2ms);
    EXPECT_EQ(delivered().size(), 3) << "one record for each bell that rang";
}

TEST_F(TerminalAttention, NoticesOfOneTurnFoldIntoTheLatest)
{
    Listener l;
    // A flood of notices in one write, and one cut across two writes of the same turn.
    QByteArray flood;
    for (int i = 0; i < 5000; ++i)
        flood += "\x1b]777;notify;Build;step " + QByteArray::number(i) + "\x07";
    // The last notice stays open here and ends with the next write. The event loop does not run in
    // between, so it shares a turn with the 5000 before it and replaces them.
    l.session.feed(flood + "\x1b]777;notify;Build;la");
    l.session.feed("st\x07");
    ASSERT_TRUE(zenquil::testing::waitUntil([&l] { return !l.events.empty(); }));
    zenquil::testing::spinEventLoop(2ms);
    EXPECT_EQ(l.events, std::vector{PaneAttentionEvent(Source::Osc777, QStringLiteral("last"))});
    ASSERT_TRUE(zenquil::testing::waitUntil([] { return delivered().size() == 1; }));

    // A notice of a later turn is delivered on its own.
    l.session.feed("\x1b]777;notify;Build;again\x07");
    ASSERT_TRUE(zenquil::testing::waitUntil([&l] { return l.events.size() == 2; }));
    EXPECT_EQ(l.events.back(), PaneAttentionEvent(Source::Osc777, QStringLiteral("again")));
    zenquil::testing::spinEventLoop(2ms);
    EXPECT_EQ(l.events.size(), 2u);
    EXPECT_EQ(delivered().size(), 2);
}

TEST_F(TerminalAttention, Osc777ByteByByteIsDeliveredOnce)
{
    Listener l;
    const QByteArray stream = "\x1b]777;notify;Title;Body\x1b\\";
    // The parser has to keep its state across calls, also between the escape and the backslash
    // that together end the sequence.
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
    // The bell is handed over during feed() and the notice a turn later, which fixes the order of
    // the records. The notice has a title and no body, so the title becomes the reason.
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
        // Upper case and without braces, unlike the text the id was made from.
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
    // The notice is still waiting here, as the loop has not run; its delivery has to go with the
    // session and not reach the slot.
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
        // Deletes the sender while feed() is still running, so feed() may not touch the session
        // once a signal returns. The QPointer turns null on the delete, so a second call would
        // delete nothing and only raise the count.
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
        // Frees the session if no report came; otherwise the pointer is null and this does
        // nothing.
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
    // In the second printf the first BEL ends the notice, and the one after it is a bell of its
    // own.
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(zenquil::testing::waitUntil([&] { return l.events.size() >= 2; }));
    // Outlasts the child's final 0.2 s sleep, so an event repeated at its exit would be counted
    // too.
    zenquil::testing::spinEventLoop(300ms);
    ASSERT_EQ(l.events.size(), 2u);
    EXPECT_EQ(l.events[0], PaneAttentionEvent(Source::RawBell)) << "the bell is handed over at once";
    EXPECT_EQ(l.events[1], PaneAttentionEvent(Source::Osc777, QStringLiteral("Body")));
}
