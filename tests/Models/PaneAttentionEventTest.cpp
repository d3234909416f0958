/*
 * Covers how an attention event is made from its three kinds of input: a source with an optional
 * reason, an OSC 777 payload, and the JSON a Claude hook sends. The constructor tidies the reason
 * and fills in a default text, and the expected results of both parsers show the same tidying. The
 * parsers return an optional, so input that is not a notification yields no event, while a
 * recognised one without usable text still yields an event with a default reason. The tests keep
 * those two outcomes apart.
 */
#include "Models/PaneAttentionEvent.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

using Source = PaneAttentionEvent::Source;

// The reason of an event, or "<none>" when there is no event.
std::string reasonOf(const std::optional<PaneAttentionEvent>& event)
{
    // The marker lets one string comparison cover both outcomes. It differs from "Attention
    // needed", which is the reason of an event that does exist.
    return event ? event->reason().toStdString() : std::string("<none>");
}

TEST(PaneAttentionEventTest, SourceRawValuesAreUniqueAndReadBack)
{
    const std::vector<Source> sources = {
        Source::RawBell,    Source::Osc777,     Source::ClaudeNotification, Source::ClaudePermissionRequest,
        Source::ClaudeStop, Source::CursorStop, Source::OpenCodeStop,       Source::OpenCodePermissionRequest,
    };
    QSet<QString> raws;
    for (Source s : sources) {
        const QString raw = PaneAttentionEvent::rawValue(s);
        EXPECT_FALSE(raws.contains(raw)) << raw.toStdString();
        raws.insert(raw);
        EXPECT_EQ(PaneAttentionEvent::sourceFromRawValue(raw), s) << raw.toStdString();
    }
    // The literal values are fixed as well, because a round trip alone would still pass if a value
    // were renamed in both directions.
    EXPECT_EQ(PaneAttentionEvent::rawValue(Source::RawBell), "bell");
    EXPECT_EQ(PaneAttentionEvent::rawValue(Source::Osc777), "osc777");
    EXPECT_EQ(PaneAttentionEvent::rawValue(Source::OpenCodePermissionRequest), "opencode_permission_request");
    for (const char* unknown : {"", "Bell", "rawBell", "osc 777", "claude_stop "})
        EXPECT_FALSE(PaneAttentionEvent::sourceFromRawValue(QString::fromUtf8(unknown))) << unknown;
}

TEST(PaneAttentionEventTest, CreationNormalisesTheReason)
{
    struct Case {
        const char* name;
        std::optional<QString> reason;
        const char* expected;
    };
    // Runs of whitespace, including line breaks and Unicode separators, become one space, and the
    // ends are trimmed: "  Build\\n\\tfinished   now  " gives "Build finished now". If nothing is
    // left, the default text takes over, just as it does for an absent reason.
    const std::vector<Case> cases = {
        {"runs and breaks", QStringLiteral("  Build\n\tfinished   now  "), "Build finished now"},
        {"two lines", QStringLiteral("first line\r\nsecond line"), "first line second line"},
        {"unicode separators", QStringLiteral("a\u00a0b\u2028c\u0085d\u3000e"), "a b c d e"},
        {"outside the BMP kept", QStringLiteral("\U0001F600  done"), "\xF0\x9F\x98\x80 done"},
        {"blank", QStringLiteral(" \n\t "), "Attention needed"},
        {"empty", QString(), "Attention needed"},
        {"absent", std::nullopt, "Attention needed"},
    };
    for (const Case& c : cases) {
        const PaneAttentionEvent event(Source::ClaudeStop, c.reason);
        EXPECT_EQ(event.reason().toStdString(), c.expected) << c.name;
        EXPECT_EQ(event.source(), Source::ClaudeStop) << c.name;
    }
    // Equality looks at the tidied reason, so " x " and "x" match. The second check uses two
    // events with the same default reason, which leaves the source as the only difference.
    EXPECT_EQ(PaneAttentionEvent(Source::RawBell, QStringLiteral(" x ")),
              PaneAttentionEvent(Source::RawBell, QStringLiteral("x")));
    EXPECT_FALSE(PaneAttentionEvent(Source::RawBell) == PaneAttentionEvent(Source::Osc777));
}

TEST(PaneAttentionEventTest, Osc777TakesTheBodyThenTheTitle)
{
    struct Case {
        const char* payload;
        const char* reason; // "<none>": no event
    };
    // The payload reads as the word notify, a title and a body, and only the first two semicolons
    // separate them: "notify;t;a;b" has the title "t" and the body "a;b". A body that is blank
    // after tidying gives way to the title, so "notify;Build done;  " yields "Build done". The
    // word must match exactly and be followed by a semicolon, which is why "notify;" makes an
    // event with the default text and "notify" makes none.
    const std::vector<Case> cases = {
        {"notify;Build done;All tests passed", "All tests passed"},
        {"notify;Build done", "Build done"},
        {"notify;Build done;  ", "Build done"},
        {"notify;  Build\n done ;\t", "Build done"},
        {"notify;;Only a body", "Only a body"},
        {"notify;Title;  two\r\n  lines  ", "two lines"},
        {"notify;t;a;b", "a;b"},
        {"notify;;", "Attention needed"},
        {"notify;", "Attention needed"},
        {"notify", "<none>"},
        {"", "<none>"},
        {"Notify;a;b", "<none>"},
        {"notify ;a;b", "<none>"},
        {"foo;bar;baz", "<none>"},
        {";notify;Title;Body", "<none>"}, // what a sequence cut in the terminal parser looks like
        {"777;notify;a;b", "<none>"},     // the code number is not part of the payload
    };
    for (const Case& c : cases) {
        const std::optional<PaneAttentionEvent> event = PaneAttentionEvent::osc777(QString::fromUtf8(c.payload));
        EXPECT_EQ(reasonOf(event), c.reason) << c.payload;
        if (event) {
            EXPECT_EQ(event->source(), Source::Osc777) << c.payload;
        }
    }
}

TEST(PaneAttentionEventTest, Osc777BytesMustBeValidUtf8)
{
    struct Case {
        const char* name;
        // Held as QByteArray because some rows are deliberately not valid text. In new rows, note
        // that a C++ hex escape swallows any hex digits after it; the letters that directly follow
        // one here, such as the "o" after \\xFF, are not hex digits.
        QByteArray bytes;
        const char* reason;
    };
    // One malformed sequence rejects the whole payload, even when the word notify and the title
    // before it are intact; no replacement character is put in its place. The byte-order mark row
    // is different: its bytes are valid, but the mark must not be skipped, since the remaining
    // "notify;T;B" would otherwise give "B".
    const std::vector<Case> cases = {
        {"ascii", QByteArray("notify;T;Body"), "Body"},
        {"multi-byte", QByteArray("notify;Caf\xC3\xA9;Pr\xC3\xAAt \xE2\x9C\x93"), "Pr\xC3\xAAt \xE2\x9C\x93"},
        {"four-byte", QByteArray("notify;\xF0\x9F\x9A\x80"), "\xF0\x9F\x9A\x80"},
        {"stray byte", QByteArray("notify;T;B\xFFody"), "<none>"},
        {"cut at the end", QByteArray("notify;T;Caf\xC3"), "<none>"},
        {"overlong encoding", QByteArray("notify;T;\xC0\xAF"), "<none>"},
        {"encoded surrogate", QByteArray("notify;T;\xED\xA0\x80"), "<none>"},
        {"lone continuation", QByteArray("notify;\x80"), "<none>"},
        {"byte-order mark first", QByteArray("\xEF\xBB\xBFnotify;T;B"), "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reasonOf(PaneAttentionEvent::osc777Utf8(c.bytes)), c.reason) << c.name;
}

TEST(PaneAttentionEventTest, ClaudeHookPayloads)
{
    struct Case {
        const char* name;
        const char* payload;
        std::optional<Source> source; // nullopt: no event
        const char* reason;
    };
    const auto notification = Source::ClaudeNotification;
    const auto permission = Source::ClaudePermissionRequest;
    // Only the exact hook names Notification and PermissionRequest make an event, and only from a
    // JSON object. A notification uses its message, then its title, then the default text, and a
    // value that is not a string counts as missing, so a message of 3 without a title gives
    // "Attention needed". A permission request names the trimmed tool if there is one. The raw
    // string literals leave \\n to the JSON parser, which turns it into a real line break.
    const std::vector<Case> cases = {
        {"message first",
         R"({"hook_event_name":"Notification","message":" Claude needs\nyour input ","title":"Claude Code"})",
         notification, "Claude needs your input"},
        {"blank message falls back to title", R"({"hook_event_name":"Notification","message":"  ","title":"Waiting"})",
         notification, "Waiting"},
        {"numeric message", R"({"hook_event_name":"Notification","message":3})", notification, "Attention needed"},
        {"neither text", R"({"hook_event_name":"Notification"})", notification, "Attention needed"},
        {"numeric title ignored", R"({"hook_event_name":"Notification","message":"","title":false})", notification,
         "Attention needed"},
        {"tool named", R"({"hook_event_name":"PermissionRequest","tool_name":" Bash "})", permission,
         "Permission needed for Bash"},
        {"no tool", R"({"hook_event_name":"PermissionRequest"})", permission, "Permission needed"},
        {"blank tool", R"({"hook_event_name":"PermissionRequest","tool_name":"\n"})", permission, "Permission needed"},
        {"tool not text", R"({"hook_event_name":"PermissionRequest","tool_name":["Bash"]})", permission,
         "Permission needed"},
        {"other hook", R"({"hook_event_name":"Stop","message":"x"})", std::nullopt, ""},
        {"lower case", R"({"hook_event_name":"notification","message":"x"})", std::nullopt, ""},
        {"hook name not text", R"({"hook_event_name":1})", std::nullopt, ""},
        {"no hook name", R"({"message":"x"})", std::nullopt, ""},
        {"array", R"([{"hook_event_name":"Notification"}])", std::nullopt, ""},
        {"bare string", R"("Notification")", std::nullopt, ""},
        {"not JSON", "hook_event_name=Notification", std::nullopt, ""},
        {"empty", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PaneAttentionEvent> event = PaneAttentionEvent::claudeHook(QByteArray(c.payload));
        // Must stop the test on a mismatch, because c.source is dereferenced below on the strength
        // of this check. For rows without an event the empty reason is just a filler and is not
        // compared.
        ASSERT_EQ(event.has_value(), c.source.has_value());
        if (event) {
            EXPECT_EQ(event->source(), *c.source);
            EXPECT_EQ(event->reason().toStdString(), c.reason);
        }
    }
}

} // namespace
} // namespace zenquil
