/*
 * Checks how a JSON status document becomes a StatusLineData record and how the record is written
 * back. One realistic document feeds the full decode and the round trip; small snippets cover
 * absent, null and malformed members. Decoding is strict in general and fails with an error kind
 * and a dotted key path, but numbers directly inside the context window are lenient, and a bad one
 * just goes missing. The last tests cover what is derived from a record: the used and remaining
 * shares and the worktree text.
 */
#include "Models/StatusLineData.h"

#include "Support/DecodeError.h"
#include "Support/JsonReader.h"

#include <gtest/gtest.h>

#include <limits>

namespace zenquil {
namespace {

// A status document as Claude Code hands it to a status-line command, with the keys it
// sends that the record does not keep.
const char* const kClaudeDocument = R"({
  "hook_event_name": "Status",
  "session_id": "5d1e7c1a-27c3-4c8e-9a53-0b6f1f2d9e41",
  "transcript_path": "/home/ada/.claude/projects/-home-ada-src-zenquil/5d1e7c1a.jsonl",
  "cwd": "/home/ada/src/zenquil",
  "model": { "id": "claude-opus-4-1-20250805", "display_name": "Opus 4.1" },
  "workspace": {
    "current_dir": "/home/ada/src/zenquil",
    "project_dir": "/home/ada/src/zenquil",
    "git_worktree": "/home/ada/src/zenquil-wt/fix-login"
  },
  "version": "1.0.88",
  "output_style": { "name": "default" },
  "cost": {
    "total_cost_usd": 0.42735,
    "total_duration_ms": 845123,
    "total_api_duration_ms": 123456.5,
    "total_lines_added": 156,
    "total_lines_removed": 23
  },
  "exceeds_200k_tokens": false,
  "context_window": {
    "used_percentage": 37,
    "remaining_percentage": 63,
    "total_input_tokens": 74210,
    "total_output_tokens": 5120,
    "context_window_size": 200000,
    "current_usage": {
      "input_tokens": 12,
      "output_tokens": 640,
      "cache_creation_input_tokens": 2048,
      "cache_read_input_tokens": 70000
    }
  },
  "rate_limits": {
    "five_hour": { "used_percentage": 12.5, "resets_at": 1767225600 },
    "seven_day": { "used_percentage": 48, "resets_at": 1767744000 }
  },
  "worktree": { "name": "fix-login", "branch": "ada/fix-login" },
  "effort": { "level": "high" },
  "thinking": { "enabled": true },
  "agent": { "name": "reviewer" },
  "vim": { "mode": "INSERT" },
  "session_name": "Fix the login redirect",
  "session_status": { "state": "working" },
  "repo": { "host": "github.com", "owner": "ada", "name": "zenquil" }
})";

// Decodes input that is expected to be valid. On failure it records the decoder's message and
// returns an empty record, so the calling test goes on and has to assert that a member is present
// before relying on it.
StatusLineData decodeOrFail(const QByteArray& json)
{
    DecodeError error;
    const auto data = StatusLineData::fromJson(json, &error);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(data) << error.message().toStdString();
    return data.value_or(StatusLineData{});
}

TEST(StatusLineDataTest, DecodesAFullClaudeCodeDocument)
{
    const StatusLineData d = decodeOrFail(kClaudeDocument);
    // These members are optional. ASSERT ends the test here if one is absent, before the lines
    // below dereference them.
    ASSERT_TRUE(d.model && d.cost && d.contextWindow && d.rateLimits && d.worktree && d.workspace);
    EXPECT_EQ(d.model->id, QStringLiteral("claude-opus-4-1-20250805"));
    EXPECT_EQ(d.model->displayName, QStringLiteral("Opus 4.1"));
    // Exact comparison of doubles works here because the decoder and the compiler should both
    // round the same decimal text to the same nearest double.
    EXPECT_EQ(d.cost->totalCostUsd, 0.42735);
    EXPECT_EQ(d.cost->totalDurationMs, 845123.0);
    EXPECT_EQ(d.cost->totalApiDurationMs, 123456.5);
    EXPECT_EQ(d.cost->totalLinesAdded, 156);
    EXPECT_EQ(d.cost->totalLinesRemoved, 23);
    EXPECT_EQ(d.contextWindow->usedPercentage, 37);
    EXPECT_EQ(d.contextWindow->contextWindowSize, 200000);
    ASSERT_TRUE(d.contextWindow->currentUsage);
    EXPECT_EQ(d.contextWindow->currentUsage->cacheReadInputTokens, 70000);
    ASSERT_TRUE(d.rateLimits->fiveHour && d.rateLimits->sevenDay);
    EXPECT_EQ(d.rateLimits->fiveHour->usedPercentage, 12.5);
    EXPECT_EQ(d.rateLimits->sevenDay->usedPercentage, 48.0);
    EXPECT_EQ(d.rateLimits->sevenDay->resetsAt, 1767744000);
    EXPECT_EQ(d.workspace->gitWorktree, QStringLiteral("/home/ada/src/zenquil-wt/fix-login"));
    // The name and branch are joined by a bullet, U+2022, with a space on either side.
    EXPECT_EQ(d.worktree->factText().toStdString(), "fix-login \u2022 ada/fix-login");
    EXPECT_EQ(d.effort->level, QStringLiteral("high"));
    EXPECT_EQ(d.thinking->enabled, true);
    EXPECT_EQ(d.agent->name, QStringLiteral("reviewer"));
    EXPECT_EQ(d.outputStyle->name, QStringLiteral("default"));
    EXPECT_EQ(d.vim->mode, QStringLiteral("INSERT"));
    EXPECT_EQ(d.sessionName, QStringLiteral("Fix the login redirect"));
    EXPECT_EQ(d.version, QStringLiteral("1.0.88"));
    EXPECT_EQ(d.exceeds200kTokens, false);
    EXPECT_EQ(d.sessionStatus->state, QStringLiteral("working"));
    EXPECT_EQ(d.repo, (StatusLineData::Repo{"github.com", "ada", "zenquil"}));
    // The document has no such keys, and these two members are not filled by decoding at all; the
    // test of attached members below shows that they are not written either.
    EXPECT_FALSE(d.pr);
    EXPECT_FALSE(d.customFields);
}

// Comparing the re-decoded record with the first one catches a member that is read but not
// written, or written under another key, as long as the document sets it.
TEST(StatusLineDataTest, EncodingRoundTripsEveryCodedMember)
{
    const StatusLineData d = decodeOrFail(kClaudeDocument);
    const QByteArray json = d.toJson();
    ASSERT_FALSE(json.isEmpty());
    // Slashes are expected in escaped form, \/, which JSON treats as the same character. The
    // literal also fixes the compact layout, with no space after the colon.
    EXPECT_TRUE(json.contains(R"("git_worktree":"\/home\/ada\/src\/zenquil-wt\/fix-login")"));
    // The source document does have a session_id. The record does not keep it, so it cannot come
    // back on encoding.
    EXPECT_FALSE(json.contains("session_id"));
    EXPECT_EQ(decodeOrFail(json), d);
}

TEST(StatusLineDataTest, EmptyDocumentAndEmptyPayload)
{
    EXPECT_EQ(decodeOrFail("{}"), StatusLineData{});
    // Absent members are left out instead of being written as null, so an empty record encodes to
    // an empty object.
    EXPECT_EQ(StatusLineData{}.toJson(), QByteArray("{}"));
    // Empty nested objects are present records with absent members.
    const StatusLineData d = decodeOrFail(R"({"thinking":{},"repo":null,"model":null,"surprise":{"a":1}})");
    // An empty object and null differ: "thinking":{} gives a present record without a value, while
    // null for repo and model counts as absent. The unknown key "surprise" is skipped without an
    // error.
    ASSERT_TRUE(d.thinking);
    EXPECT_FALSE(d.thinking->enabled);
    EXPECT_FALSE(d.repo);
    EXPECT_FALSE(d.model);
}

// The pull request and the custom field values are attached to a record in code, not carried by
// the document. Setting both next to a version shows that the encoder passes over them and still
// writes the rest.
TEST(StatusLineDataTest, AttachedMembersAreNeverWritten)
{
    StatusLineData d;
    d.version = QStringLiteral("0.9");
    PullRequest pr;
    pr.number = 7;
    pr.title = QStringLiteral("Fix");
    pr.state = QStringLiteral("OPEN");
    pr.url = QStringLiteral("https://github.com/ada/zenquil/pull/7");
    d.pr = pr;
    d.customFields = QMap<QString, CustomFieldRenderValue>{{QStringLiteral("custom:A"), {QStringLiteral("x"), {}, {}, {}}}};
    const QByteArray json = d.toJson();
    EXPECT_EQ(json, QByteArray(R"({"version":"0.9"})"));
    const StatusLineData back = decodeOrFail(json);
    EXPECT_FALSE(back.pr);
    EXPECT_FALSE(back.customFields);
}

// Pins the error kind as well as the place. A value of the wrong JSON type is a TypeMismatch; text
// that is not JSON, or a number that does not fit the integer member, is DataCorrupted.
TEST(StatusLineDataTest, MalformedMembersFailWithKindAndKeyPath)
{
    struct Case {
        const char* json;
        DecodeError::Kind kind;
        // Keys from the root down to the bad member, joined by dots. It is empty when the document
        // as a whole is at fault.
        const char* path;
    };
    // For total_lines_added, true is the wrong type, while 3.5 is a number but not an integer, so
    // the kinds differ. Inside repo a missing name gives KeyNotFound and a null owner
    // ValueNotFound, though repo itself may be null. A context window that is a string still
    // fails, since leniency starts inside that object.
    const Case cases[] = {
        {R"("just text")", DecodeError::Kind::TypeMismatch, ""},
        {R"([{"model":{}}])", DecodeError::Kind::TypeMismatch, ""},
        {R"({"model": )", DecodeError::Kind::DataCorrupted, ""},
        {R"({"model":"opus"})", DecodeError::Kind::TypeMismatch, "model"},
        {R"({"model":{"display_name":4}})", DecodeError::Kind::TypeMismatch, "model.display_name"},
        {R"({"cost":{"total_cost_usd":"0.42"}})", DecodeError::Kind::TypeMismatch, "cost.total_cost_usd"},
        {R"({"cost":{"total_lines_added":3.5}})", DecodeError::Kind::DataCorrupted, "cost.total_lines_added"},
        {R"({"cost":{"total_lines_removed":1e300}})", DecodeError::Kind::DataCorrupted, "cost.total_lines_removed"},
        {R"({"cost":{"total_lines_added":true}})", DecodeError::Kind::TypeMismatch, "cost.total_lines_added"},
        {R"({"context_window":"full"})", DecodeError::Kind::TypeMismatch, "context_window"},
        {R"({"rate_limits":{"five_hour":{"resets_at":1767225600.5}}})", DecodeError::Kind::DataCorrupted,
         "rate_limits.five_hour.resets_at"},
        {R"({"rate_limits":{"seven_day":[]}})", DecodeError::Kind::TypeMismatch, "rate_limits.seven_day"},
        {R"({"exceeds_200k_tokens":"false"})", DecodeError::Kind::TypeMismatch, "exceeds_200k_tokens"},
        {R"({"exceeds_200k_tokens":0})", DecodeError::Kind::TypeMismatch, "exceeds_200k_tokens"},
        {R"({"thinking":{"enabled":"yes"}})", DecodeError::Kind::TypeMismatch, "thinking.enabled"},
        {R"({"session_name":["a"]})", DecodeError::Kind::TypeMismatch, "session_name"},
        {R"({"worktree":{"branch":7}})", DecodeError::Kind::TypeMismatch, "worktree.branch"},
        {R"({"repo":{"host":"github.com","owner":"ada"}})", DecodeError::Kind::KeyNotFound, "repo.name"},
        {R"({"repo":{"host":"github.com","owner":null,"name":"z"}})", DecodeError::Kind::ValueNotFound,
         "repo.owner"},
        {R"({"repo":{"host":1,"owner":"ada","name":"z"}})", DecodeError::Kind::TypeMismatch, "repo.host"},
        // The first bad member in declaration order decides.
        {R"({"repo":{},"model":"opus","cost":{"total_lines_added":0.5}})", DecodeError::Kind::TypeMismatch,
         "model"},
    };
    for (const Case& c : cases) {
        // A new error per case, so a kind or path left over from the previous one cannot satisfy
        // the checks.
        DecodeError error;
        EXPECT_FALSE(StatusLineData::fromJson(c.json, &error)) << c.json;
        EXPECT_EQ(error.kind, c.kind) << c.json << ": " << error.message().toStdString();
        EXPECT_EQ(error.path.toStdString(), c.path) << c.json;
    }
}

// A whole number is accepted for a floating-point member, so 2 becomes 2.0, and a line count may
// be negative. Rate-limit percentages keep their fraction, unlike those of the context window.
TEST(StatusLineDataTest, NumberTypesAreStrictOutsideTheContextWindow)
{
    const StatusLineData d = decodeOrFail(
        R"({"cost":{"total_cost_usd":2,"total_lines_added":-4},"rate_limits":{"five_hour":{"used_percentage":33.25,"resets_at":0}}})");
    EXPECT_EQ(d.cost->totalCostUsd, 2.0);
    EXPECT_EQ(d.cost->totalLinesAdded, -4);
    EXPECT_EQ(d.rateLimits->fiveHour->usedPercentage, 33.25);
    // Zero is a value in its own right and must not be taken for an absent time.
    EXPECT_EQ(d.rateLimits->fiveHour->resetsAt, 0);
    EXPECT_FALSE(d.rateLimits->sevenDay);
}

TEST(StatusLineDataTest, ContextWindowNumbersAreLenient)
{
    struct Case {
        const char* value;
        std::optional<qint64> expected;
    };
    // Fractions are cut towards zero: 37.9 gives 37, -42.9 gives -42 and -0.5 gives 0. The literal
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading it through a double
    // would change it. Values beyond int64 and values that are not numbers leave the member
    // absent, and decoding still succeeds.
    const Case cases[] = {
        {"37", 37},
        {"37.9", 37},
        {"-0.5", 0},
        {"-42.9", -42},
        {"9007199254740993", 9007199254740993LL}, // an integer literal stays exact
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9223372036854775808", std::nullopt}, // one past int64
        {"9.3e18", std::nullopt},
        {"\"37\"", std::nullopt},
        {"true", std::nullopt},
        {"[37]", std::nullopt},
        {"{}", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        // The tested value is spliced in front of good neighbours, among them 62.5, which is cut
        // to 62. They show that decoding goes on after a bad member.
        const QByteArray json = QByteArray(R"({"context_window":{"used_percentage":)") + c.value
            + R"(,"remaining_percentage":62.5,"total_input_tokens":1000,"context_window_size":200000}})";
        const StatusLineData d = decodeOrFail(json);
        ASSERT_TRUE(d.contextWindow) << c.value;
        EXPECT_EQ(d.contextWindow->usedPercentage, c.expected) << c.value;
        // A bad member never takes its neighbours with it.
        EXPECT_EQ(d.contextWindow->remainingPercentage, 62) << c.value;
        EXPECT_EQ(d.contextWindow->totalInputTokens, 1000) << c.value;
        EXPECT_FALSE(d.contextWindow->totalOutputTokens) << c.value;
        EXPECT_EQ(d.contextWindow->contextWindowSize, 200000) << c.value;
    }
    // int64's lower bound is representable exactly and stays.
    const StatusLineData low = decodeOrFail(R"({"context_window":{"total_output_tokens":-9223372036854775808.0}})");
    // -2^63 is a power of two, so the double holds it exactly and the range check has to include
    // it. The upper side differs, as 2^63 is already one too many.
    EXPECT_EQ(low.contextWindow->totalOutputTokens, std::numeric_limits<qint64>::min());
}

// Inside current_usage numbers are strict again: one bad member, such as 1.5 output tokens,
// discards the whole usage record. The context window around it survives with its other members.
TEST(StatusLineDataTest, BadCurrentUsageIsDroppedAlone)
{
    for (const char* usage : {R"({"input_tokens":"12"})", R"({"output_tokens":1.5})", R"("none")", R"([1])",
                              R"({"cache_read_input_tokens":1e30})"}) {
        const QByteArray json = QByteArray(R"({"context_window":{"used_percentage":5,"current_usage":)") + usage + "}}";
        const StatusLineData d = decodeOrFail(json);
        ASSERT_TRUE(d.contextWindow) << usage;
        EXPECT_FALSE(d.contextWindow->currentUsage) << usage;
        EXPECT_EQ(d.contextWindow->usedPercentage, 5) << usage;
    }
    // A null count is not a bad one. It is simply absent, and the usage record stays with its
    // other count.
    const StatusLineData ok = decodeOrFail(R"({"context_window":{"current_usage":{"input_tokens":null,"output_tokens":3}}})");
    ASSERT_TRUE(ok.contextWindow->currentUsage);
    EXPECT_FALSE(ok.contextWindow->currentUsage->inputTokens);
    EXPECT_EQ(ok.contextWindow->currentUsage->outputTokens, 3);
}

// Claude Code sends the window's size from the start but its shares only later: the size
// showed while the remaining share stayed blank.
TEST(StatusLineDataTest, TheUsedAndRemainingSharesFollowFromWhatWasSent)
{
    // The window is given as raw JSON, so these cases run through decoding as well as through the
    // computation of the shares.
    struct Case {
        const char* name;
        const char* window;
        std::optional<qint64> used;
        std::optional<qint64> remaining;
    };
    // Sent shares are used as they are, even when 42 and 30 do not add up to 100. A missing one is
    // 100 minus the other, but not below 0: 130 used leaves 0. Without either, input and both
    // cache counts are set against the size: 1000 + 9000 + 40000 = 50000 of 200000 gives 25 and
    // 75. Output tokens do not count, and 500 of 100 is capped at 100. A size alone means 0 used;
    // a zero size or usage without input counts gives no share.
    const Case cases[] = {
        {"both sent", R"({"used_percentage":42,"remaining_percentage":30})", 42, 30},
        {"only used", R"({"used_percentage":42})", 42, 58},
        {"only remaining", R"({"remaining_percentage":25})", 75, 25},
        {"a share out of range", R"({"used_percentage":130})", 130, 0},
        {"size before any request", R"({"context_window_size":1000000})", 0, 100},
        {"size and the last request's input",
         R"({"context_window_size":200000,"current_usage":{"input_tokens":1000,"output_tokens":99999,)"
         R"("cache_creation_input_tokens":9000,"cache_read_input_tokens":40000}})",
         25, 75},
        {"input past the size", R"({"context_window_size":100,"current_usage":{"input_tokens":500}})", 100, 0},
        {"usage without input counts", R"({"context_window_size":100,"current_usage":{"output_tokens":5}})",
         std::nullopt, std::nullopt},
        {"a zero size", R"({"context_window_size":0})", std::nullopt, std::nullopt},
        {"nothing", R"({"total_input_tokens":12})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const StatusLineData d = decodeOrFail(QByteArray(R"({"context_window":)") + c.window + "}");
        ASSERT_TRUE(d.contextWindow) << c.name;
        EXPECT_EQ(d.contextWindow->usedShare(), c.used) << c.name;
        EXPECT_EQ(d.contextWindow->remainingShare(), c.remaining) << c.name;
    }
}

TEST(StatusLineDataTest, WorktreeFactText)
{
    using W = StatusLineData::Worktree;
    struct Case {
        W worktree;
        const char* text;
    };
    // The name decides. Without one the text is an em dash, U+2014, even if a branch is known. An
    // empty name still counts as present, so the bullet and the branch follow it.
    const Case cases[] = {
        {W{QStringLiteral("wt"), QStringLiteral("main")}, "wt \u2022 main"},
        {W{QStringLiteral("wt"), std::nullopt}, "wt"},
        {W{std::nullopt, QStringLiteral("main")}, "\u2014"},
        {W{}, "\u2014"},
        {W{QString(), QStringLiteral("main")}, " \u2022 main"},
    };
    // toStdString gives UTF-8, so the bullet and dash in the expected literals must be compiled as
    // UTF-8 too.
    for (const Case& c : cases)
        EXPECT_EQ(c.worktree.factText().toStdString(), c.text);
}

} // namespace
} // namespace zenquil
