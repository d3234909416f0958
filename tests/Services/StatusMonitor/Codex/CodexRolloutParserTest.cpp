/*
 * Feeds single JSON lines to the rollout parser and compares the optional status data that comes
 * back, then checks number conversion and version clean-up by calling those helpers directly. Most
 * tests are tables: a loop parses each row, names it through a trace so a failure points at its
 * row, and compares optionals, so an absent value never passes for a zero. The tests share nothing
 * but a constant project folder, so they can run in any order.
 */
#include "Services/StatusMonitor/Codex/CodexRolloutParser.h"
#include "Services/StatusMonitor/Codex/CodexVersionAdapter.h"

#include <QJsonValue>

#include <gtest/gtest.h>

namespace zenquil {
namespace {

// The folder session headers are matched against; rows that must be accepted by their folder
// repeat this exact text.
const QString kProjectFolder = QStringLiteral("/work/project");

std::optional<StatusLineData> parse(const char* line)
{
    return CodexRolloutParser::parseLine(QByteArray(line), kProjectFolder);
}

TEST(CodexRolloutParserTest, SessionHeadersCarryModelAndVersionOfThisFolderOnly)
{
    // An empty model or version means the field must be absent from the result, and yields is
    // false where the whole line must be refused.
    struct Case {
        const char* label;
        const char* line;
        bool yields;
        std::optional<QString> model;
        std::optional<QString> version;
    };
    // Only a folder that is a string and differs from the project's refuses a header; one that is
    // missing or is a number lets the line through. The \n inside the raw string reaches the JSON
    // parser as an escape, so the version really ends in a newline that has to be trimmed.
    const Case cases[] = {
        {"payload members", R"({"type":"session_meta","payload":{"cwd":"/work/project","model":"gpt-5","cli_version":"codex-cli 0.177.3\n"}})",
         true, QStringLiteral("gpt-5"), QStringLiteral("0.177.3")},
        {"top-level members", R"({"type":"session_meta","cwd":"/work/project","model":"o3","cli_version":"1.2.0"})", true,
         QStringLiteral("o3"), QStringLiteral("1.2.0")},
        {"another folder", R"({"type":"session_meta","payload":{"cwd":"/elsewhere","model":"gpt-5"}})", false, {}, {}},
        // The payload's folder wins over the line's own.
        {"payload folder first", R"({"type":"session_meta","cwd":"/work/project","payload":{"cwd":"/elsewhere"}})",
         false, {}, {}},
        {"workspace member", R"({"type":"session_meta","workspace":"/elsewhere","model":"x"})", false, {}, {}},
        {"no folder at all", R"({"type":"session_meta","payload":{}})", true, {}, {}},
        {"version that is only the name", R"({"type":"session_meta","payload":{"cli_version":" codex "}})", true, {}, {}},
        {"folder that is not a string", R"({"type":"session_meta","cwd":7,"payload":{"model":"m"}})", true,
         QStringLiteral("m"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<StatusLineData> data = parse(c.line);
        // A fatal assertion, since a mismatch would let the checks below read an empty optional.
        ASSERT_EQ(data.has_value(), c.yields);
        if (!data)
            continue;
        // Folds a missing model and a model without an id into the same empty value, so rows
        // expecting no model accept either.
        EXPECT_EQ(data->model ? data->model->id : std::nullopt, c.model);
        EXPECT_EQ(data->model ? data->model->displayName : std::nullopt, c.model);
        EXPECT_EQ(data->version, c.version);
        // A header fills in model and version at most, never usage or limits.
        EXPECT_FALSE(data->contextWindow || data->rateLimits);
    }
}

TEST(CodexRolloutParserTest, OnlyEventMessagesOfKnownKindsYieldSomething)
{
    // Each row fails for its own reason: not an object, a type that is missing, not a string or
    // not handled, a payload that is not an object, or a turn context with no model in any place
    // that is looked at.
    const char* nothing[] = {
        "not json",
        "[1,2]",
        R"({"payload":{"type":"token_count"}})",
        R"({"type":7})",
        R"({"type":"turn_context","payload":{"model":"gpt-5"}})",
        R"({"type":"event_msg","payload":"token_count"})",
        R"({"type":"event_msg","payload":{"kind":"token_count"}})",
        R"({"type":"event_msg","payload":{"type":"agent_message","model":"gpt-5"}})",
        R"({"type":"event_msg","payload":{"type":"turn_context"}})",
        R"({"type":"event_msg","payload":{"type":"turn_context","turn_context":"gpt-5"}})",
        R"({"type":"response_item","payload":{"type":"token_count"}})",
    };
    for (const char* line : nothing) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse(line));
    }

    struct ModelCase {
        const char* line;
        const char* model;
    };
    // Fixes the order of the three places a model may stand in: the payload itself, then its
    // turn_context, then its info. The first two rows hold two candidates each, so swapping
    // neighbours in that order breaks one of them.
    const ModelCase models[] = {
        {R"({"type":"event_msg","payload":{"type":"turn_context","model":"a","turn_context":{"model":"b"}}})", "a"},
        {R"({"type":"event_msg","payload":{"type":"turn_context","turn_context":{"model":"b"},"info":{"model":"c"}}})", "b"},
        {R"({"type":"event_msg","payload":{"type":"turn_context","info":{"model":"c"}}})", "c"},
    };
    for (const ModelCase& c : models) {
        SCOPED_TRACE(c.line);
        const std::optional<StatusLineData> data = parse(c.line);
        ASSERT_TRUE(data && data->model);
        EXPECT_EQ(data->model->id, QString::fromLatin1(c.model));
        EXPECT_FALSE(data->contextWindow || data->version || data->rateLimits);
    }
}

TEST(CodexRolloutParserTest, TokenCountsGiveTokensAndContextPercentages)
{
    struct Case {
        const char* label;
        const char* payload;
        // Empty means the value must be missing, not 0: a window of zero gives no percentages but
        // still reports its token totals.
        std::optional<qint64> used, remaining, input, output;
    };
    // Used is the last usage over the window, cut to a whole number and capped at 100, and
    // remaining is 100 minus that. So 999 of 1000 gives 99 and 1, and 300000 of 200000 gives 100
    // and 0. Inputs are cut first: 2.9 and 3.5 become 2 and 3, hence 66, where the raw values
    // would give 82. Without a total, input and output are added, 90000 + 10000 = 100000 or 50
    // percent, but only if both are there.
    const Case cases[] = {
        {"quarter of the window",
         R"({"info":{"total_token_usage":{"input_tokens":1200,"output_tokens":300},"last_token_usage":{"total_tokens":50000},"model_context_window":200000}})",
         25, 75, 1200, 300},
        {"last usage summed when no total",
         R"({"info":{"last_token_usage":{"input_tokens":"90000","total_output_tokens":10000},"model_context_window":200000},"total_token_usage":{"total_input_tokens":5,"total_output_tokens":6}})",
         50, 50, 5, 6},
        {"one addend missing", R"({"info":{"last_token_usage":{"input_tokens":10},"model_context_window":100}})", {}, {}, {}, {}},
        {"window zero", R"({"info":{"total_token_usage":{"input_tokens":1,"output_tokens":2},"last_token_usage":{"total_tokens":5},"model_context_window":0}})",
         {}, {}, 1, 2},
        {"no window", R"({"info":{"total_token_usage":{"input_tokens":1,"output_tokens":2},"last_token_usage":{"total_tokens":5}}})",
         {}, {}, 1, 2},
        {"window from the total", R"({"total_token_usage":{"input_tokens":1,"model_context_window":1000},"last_token_usage":{"total_tokens":999}})",
         99, 1, 1, {}},
        {"over the window", R"({"info":{"last_token_usage":{"total_tokens":300000},"model_context_window":200000}})",
         100, 0, {}, {}},
        {"fractions truncate", R"({"info":{"last_token_usage":{"total_tokens":2.9},"model_context_window":3.5}})", 66, 34,
         {}, {}},
        {"beyond 64 bits", R"({"info":{"last_token_usage":{"total_tokens":1e30},"model_context_window":100}})", {}, {}, {},
         {}},
        {"info that is not an object", R"({"info":5,"last_token_usage":{"total_tokens":10},"model_context_window":100})",
         10, 90, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Splices the row's members into the payload: mid(1) drops the row's opening brace, its
        // closing brace ends the payload, and the added one ends the line. A row must therefore
        // start with its brace, with no space before it.
        const QByteArray line = R"({"type":"event_msg","payload":{"type":"token_count",)" + QByteArray(c.payload).mid(1) + "}";
        const std::optional<StatusLineData> data = CodexRolloutParser::parseLine(line, kProjectFolder);
        // The context window must exist even when the row leaves all four values empty.
        ASSERT_TRUE(data && data->contextWindow);
        EXPECT_EQ(data->contextWindow->usedPercentage, c.used);
        EXPECT_EQ(data->contextWindow->remainingPercentage, c.remaining);
        EXPECT_EQ(data->contextWindow->totalInputTokens, c.input);
        EXPECT_EQ(data->contextWindow->totalOutputTokens, c.output);
        // The window only serves the percentages.
        EXPECT_FALSE(data->contextWindow->contextWindowSize || data->contextWindow->currentUsage);
        EXPECT_FALSE(data->version || data->rateLimits || data->model);
    }
}

TEST(CodexRolloutParserTest, RateLimitsKeepOnlyWindowsOfTheExpectedLength)
{
    // The argument is pasted in as raw JSON, so it can also be a bare string. The model beside it
    // shows that one event can carry both.
    const auto limits = [](const char* rateLimits) {
        const QByteArray line = R"({"type":"event_msg","payload":{"type":"token_count","model":"gpt-5","rate_limits":)"
                                + QByteArray(rateLimits) + "}}";
        return CodexRolloutParser::parseLine(line, kProjectFolder);
    };

    // The expected lengths are in minutes: 5 * 60 = 300 for primary and 7 * 24 * 60 = 10080 for
    // secondary. The second window gives its numbers as strings, which must read the same.
    std::optional<StatusLineData> data = limits(
        R"({"primary":{"window_minutes":300,"used_percent":12.5,"resets_at":1760000000},"secondary":{"window_minutes":"10080","used_percentage":"40.25","resets_at":"1760500000"}})");
    ASSERT_TRUE(data && data->rateLimits && data->rateLimits->fiveHour && data->rateLimits->sevenDay);
    EXPECT_EQ(data->model->id, QStringLiteral("gpt-5"));
    // 12.5 and 40.25 are exact in binary, so plain equality is enough here.
    EXPECT_EQ(data->rateLimits->fiveHour->usedPercentage, 12.5);
    EXPECT_EQ(data->rateLimits->fiveHour->resetsAt, 1760000000);
    EXPECT_EQ(data->rateLimits->sevenDay->usedPercentage, 40.25);
    EXPECT_EQ(data->rateLimits->sevenDay->resetsAt, 1760500000);

    // An hourly primary window is not the five-hour limit; the result is still there.
    data = limits(R"({"primary":{"window_minutes":60,"used_percent":3},"secondary":"weekly"})");
    ASSERT_TRUE(data && data->rateLimits);
    EXPECT_FALSE(data->rateLimits->fiveHour || data->rateLimits->sevenDay);

    // Used percentage preferred over used_percent; neither is fine.
    data = limits(R"({"primary":{"window_minutes":300.0,"used_percentage":1,"used_percent":2},"secondary":{"window_minutes":10080}})");
    ASSERT_TRUE(data && data->rateLimits && data->rateLimits->fiveHour && data->rateLimits->sevenDay);
    EXPECT_EQ(data->rateLimits->fiveHour->usedPercentage, 1.0);
    // The length alone decides whether a window is kept; its missing values stay empty instead of
    // becoming 0.
    EXPECT_FALSE(data->rateLimits->sevenDay->usedPercentage || data->rateLimits->sevenDay->resetsAt);

    // Limits that are not an object are dropped without losing the rest of the event.
    data = limits(R"("none")");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->rateLimits);
}

TEST(CodexRolloutParserTest, LenientNumbers)
{
    struct Case {
        QJsonValue value;
        std::optional<qint64> integer;
        std::optional<double> real;
    };
    // Numbers are cut toward zero, so -7.9 gives -7, not -8. Strings are stricter: "1.5" is no
    // integer, and "12a" is refused whole rather than read as 12. Twenty nines exceed the 64-bit
    // range, so only the real value remains, and the nearest double is 1e20.
    const Case cases[] = {
        {QJsonValue(42), 42, 42.0},
        {QJsonValue(-7.9), -7, -7.9},
        {QJsonValue(QStringLiteral("+15")), 15, 15.0},
        {QJsonValue(QStringLiteral("-15")), -15, -15.0},
        {QJsonValue(QStringLiteral("1.5")), {}, 1.5},
        {QJsonValue(QStringLiteral("12a")), {}, {}},
        {QJsonValue(QStringLiteral("+")), {}, {}},
        {QJsonValue(QStringLiteral("99999999999999999999")), {}, 1e20},
        {QJsonValue(true), {}, {}},
        {QJsonValue(), {}, {}},
    };
    for (const Case& c : cases) {
        // Goes through QVariant because QJsonValue's own toString gives an empty string for
        // numbers and booleans.
        SCOPED_TRACE(c.value.toVariant().toString().toStdString());
        EXPECT_EQ(CodexRolloutParser::integer(c.value), c.integer);
        EXPECT_EQ(CodexRolloutParser::real(c.value), c.real);
    }
}

TEST(CodexVersionAdapterTest, ReducesVersionLinesToTheVersion)
{
    EXPECT_EQ(CodexVersionAdapter::normalize(QStringLiteral("codex-cli 0.177.3\n")), QStringLiteral("0.177.3"));
    EXPECT_EQ(CodexVersionAdapter::normalize(QStringLiteral("  codex 1.0 ")), QStringLiteral("1.0"));
    // A name with nothing after it is no version, so the result is empty rather than the name.
    EXPECT_EQ(CodexVersionAdapter::normalize(QStringLiteral("codex-cli\n")), std::nullopt);
    // The name is matched by case: with a capital it is not recognised, and the text stays as it
    // was.
    EXPECT_EQ(CodexVersionAdapter::normalize(QStringLiteral("Codex 2")), QStringLiteral("Codex 2"));
    EXPECT_EQ(CodexVersionAdapter::normalize(std::nullopt), std::nullopt);
}

} // namespace
} // namespace zenquil
