/*
 * Pins down the texts, colours and icons that the formatter functions give for status line items,
 * mostly through tables of input and expected output. The earlier tests feed in single numbers,
 * with rows at the limits of qint64 and double where a plain cast or subtraction would be
 * undefined behaviour. Later ones pass whole StatusLineData values, built by dataWithCustom and
 * fullData, to percentage, factText, iconSymbol and iconColor, which choose their rule by the
 * item's string id. Missing data is expected to give a dash or a fallback icon. One test changes
 * process-wide locale settings, so it has to clean up after itself.
 */
#include "Views/StatusLine/StatusLineFormatters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace zenquil {
namespace {

using F = StatusLineFormatters;
using C = StatusLineColor;

// U+2014, the placeholder for a value that is not known. The tables spell it as a literal, which
// matches because str() gives UTF-8.
const QString kDash = QString(QChar(0x2014));
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Converts to UTF-8 so that results compare directly with the plain literals in the tables and
// print readably when a check fails.
std::string str(const QString& s) { return s.toStdString(); }

TEST(StatusLineFormatters, FormatDurationAtItsBoundaries)
{
    // Milliseconds are cut to whole seconds, so 59'999 gives 59 and not a rounded minute. A zero
    // second part is left out ("1m"), hours do not roll over into days (90'061'000 is 25h 1m 1s),
    // and negative durations stay in seconds, as in "-120s". The 1e22 row is 1e19 seconds, above
    // the qint64 limit of about 9.2e18.
    const struct {
        double ms;
        const char* text;
    } cases[] = {
        {0, "0s"},
        {999, "0s"},
        {59'999, "59s"},
        {60'000, "1m"},
        {61'000, "1m 1s"},
        {3'599'999, "59m 59s"},
        {3'600'000, "1h"},
        {3'661'000, "1h 1m"},
        {3'659'000, "1h"}, // seconds are dropped from one hour on
        {90'061'000, "25h 1m"},
        {-1'500, "-1s"},
        {-120'000, "-120s"},
        // Beyond a 64-bit count of seconds, or not a number at all.
        {kNaN, "—"},
        {kInf, "—"},
        {-kInf, "—"},
        {1e22, "—"},
        {-1e22, "—"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(F::formatDuration(c.ms)), c.text) << "ms " << c.ms;
}

TEST(StatusLineFormatters, FormatResetTimeCountsDownFromNow)
{
    const double now = 1'700'000'000.0;
    // Only a difference of zero or less reads "now"; anything above it counts down, with minutes
    // cut off. 59 seconds ahead gives "in 0m", and 7'500 seconds is 2 hours and 300 seconds, so
    // "in 2h 5m". Unlike durations, a full hour keeps its "0m".
    const struct {
        qint64 resetsAt;
        double now;
        const char* text;
    } cases[] = {
        {1'700'000'000, now, "now"},
        {1'699'999'000, now, "now"},
        {1'700'000'059, now, "in 0m"},
        {1'700'000'060, now, "in 1m"},
        {1'700'002'700, now, "in 45m"},
        {1'700'003'599, now, "in 59m"},
        {1'700'003'600, now, "in 1h 0m"},
        {1'700'007'500, now, "in 2h 5m"},
        // A fraction of a second ahead is still ahead.
        {1'700'000'001, now + 0.5, "in 0m"},
        {1'700'000'000, now - 0.25, "in 0m"},
        {kMin, now, "now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(F::formatResetTime(c.resetsAt, c.now)), c.text) << c.resetsAt;
    // The far end of the range still gives hours and minutes.
    EXPECT_TRUE(F::formatResetTime(kMax, now).startsWith(QStringLiteral("in ")));
    // Only the ends of the text are compared. Doubles of this size lie 1024 apart, so a difference
    // computed in doubles cannot be exact to the minute.
    EXPECT_TRUE(F::formatResetTime(kMax, now).endsWith(u'm'));
}

TEST(StatusLineFormatters, FormatTokenCountSwitchesToThousandsAt1000)
{
    // Thousands are cut, not rounded, so 1'999 is still "1k". Values below 1000 are printed as
    // they are, negative ones included.
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {
        {0, "0"}, {999, "999"}, {1'000, "1k"}, {1'999, "1k"}, {200'000, "200k"}, {-5, "-5"}, {kMax, "9223372036854775k"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(F::formatTokenCount(c.n)), c.text) << c.n;
}

TEST(StatusLineFormatters, UsageColourThresholds)
{
    // Green up to 69, orange from 70 to 89, red from 90. Values outside 0 to 100 take the colour
    // of the nearer end.
    const struct {
        qint64 percent;
        StatusLineColor color;
    } cases[] = {
        {kMin, C::Green}, {-1, C::Green}, {0, C::Green},   {69, C::Green}, {70, C::Orange},
        {89, C::Orange},  {90, C::Red},   {100, C::Red},   {kMax, C::Red},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::usageColor(c.percent), c.color) << c.percent;
}

TEST(StatusLineFormatters, FractionalUsageIsTruncatedAndNeverCastOutOfRange)
{
    // The fraction is dropped before the thresholds apply: 89.99 counts as 89 and stays orange.
    // Converting NaN or a value outside the integer's range is undefined behaviour in C++, so such
    // input has to be settled before any cast: NaN gives green, and huge values take the colour of
    // their sign.
    const struct {
        double percent;
        StatusLineColor color;
    } cases[] = {
        {69.9, C::Green}, {70.0, C::Orange}, {89.99, C::Orange}, {90.0, C::Red},  {-0.9, C::Green},
        {kNaN, C::Green}, {kInf, C::Red},    {-kInf, C::Green},  {1e30, C::Red}, {-1e30, C::Green},
        {9.2233720368547758e18, C::Red}, // 2^63: just past the range
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::usageColor(c.percent), c.color) << c.percent;
}

TEST(StatusLineFormatters, RemainingShareIsColouredByTheUsedShare)
{
    // The thresholds work on 100 - remaining: 31 left means 69 used and green, 30 left means 70
    // and orange, 10 left means 90 and red.
    const struct {
        qint64 remaining;
        StatusLineColor color;
    } cases[] = {
        {100, C::Green}, {31, C::Green}, {30, C::Orange}, {11, C::Orange}, {10, C::Red}, {0, C::Red},
        {kMax, C::Green}, // 100 - max is far below zero
        {kMin, C::Red},   // 100 - min overflows: more than everything used
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::remainingColor(c.remaining), c.color) << c.remaining;
}

TEST(StatusLineFormatters, CustomFieldTints)
{
    // For the icon, Normal equals no tint at all. In PercentageItems Normal instead leaves the
    // colour to the usage thresholds.
    EXPECT_EQ(F::customFieldIconColor(std::nullopt), C::Tertiary);
    EXPECT_EQ(F::customFieldIconColor(CustomFieldTint::Normal), C::Tertiary);
    EXPECT_EQ(F::customFieldIconColor(CustomFieldTint::Good), C::Green);
    EXPECT_EQ(F::customFieldIconColor(CustomFieldTint::Warning), C::Orange);
    EXPECT_EQ(F::customFieldIconColor(CustomFieldTint::Critical), C::Red);
}

// The full id, prefix included, is also the key in the customFields map.
const QString kField = QStringLiteral("custom:8C1F6E2A-4B0D-4C57-9F3A-2D6B1E0C9A11");

// The value is filled by position in the tests below: text, percent, tint, icon. Everything but
// the one custom field stays unset.
StatusLineData dataWithCustom(CustomFieldRenderValue value)
{
    StatusLineData d;
    d.customFields = QMap<QString, CustomFieldRenderValue>{{kField, value}};
    return d;
}

TEST(StatusLineFormatters, PercentageItems)
{
    StatusLineData d;
    // The optional has to be engaged before its members can be written through the arrow.
    d.contextWindow = StatusLineData::ContextWindow{};
    d.contextWindow->usedPercentage = 42;
    // Does not add up to 100 with the 42 above, so the two context rows show that each item reads
    // its own field and neither is derived from the other.
    d.contextWindow->remainingPercentage = 30;
    d.rateLimits = StatusLineData::RateLimits{};
    d.rateLimits->fiveHour = StatusLineData::RateLimit{69.9, std::nullopt};
    d.rateLimits->sevenDay = StatusLineData::RateLimit{90.4, std::nullopt};

    // Text and colour treat the same number differently: 69.9 is rounded to "70%" but cut to 69
    // for the colour, so it stays green. A Good, Warning or Critical tint replaces the threshold
    // colour, while Normal or no tint leaves it in force. The built-in items keep their dash and
    // bar width even without data.
    const struct {
        const char* name;
        QString id;
        std::optional<StatusLineData> data;
        std::optional<double> value;
        const char* text;
        StatusLineColor color;
        int width;
    } cases[] = {
        {"context", QStringLiteral("context"), d, 42.0, "42%", C::Green, 44},
        {"remaining 30 is orange", QStringLiteral("contextRemaining"), d, 30.0, "30%", C::Orange, 44},
        {"rate text rounds, colour truncates", QStringLiteral("rate5h"), d, 69.9, "70%", C::Green, 32},
        {"rate7d", QStringLiteral("rate7d"), d, 90.4, "90%", C::Red, 32},
        {"no data", QStringLiteral("context"), std::nullopt, std::nullopt, "—", C::Green, 44},
        {"no seven-day limit", QStringLiteral("rate7d"), StatusLineData{}, std::nullopt, "—", C::Green, 32},
        {"tint overrides the rule", kField,
         dataWithCustom({std::nullopt, 95.0, CustomFieldTint::Good, std::nullopt}), 95.0, "95%", C::Green, 44},
        {"normal tint follows the rule", kField,
         dataWithCustom({std::nullopt, 95.0, CustomFieldTint::Normal, std::nullopt}), 95.0, "95%", C::Red, 44},
        {"critical tint on a low value", kField,
         dataWithCustom({std::nullopt, 5.0, CustomFieldTint::Critical, std::nullopt}), 5.0, "5%", C::Red, 44},
        {"no tint", kField, dataWithCustom({std::nullopt, 75.0, std::nullopt, std::nullopt}), 75.0, "75%", C::Orange,
         44},
    };
    for (const auto& c : cases) {
        const auto p = F::percentage(c.id, c.data);
        // The lines below dereference p, so the test must stop here when it is empty.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->value, c.value) << c.name;
        EXPECT_EQ(str(p->text), c.text) << c.name;
        EXPECT_EQ(p->color, c.color) << c.name;
        EXPECT_EQ(p->barWidth, c.width) << c.name;
    }

    // A custom field without a percent, and any other item, is plain text.
    EXPECT_FALSE(F::percentage(kField, dataWithCustom({QStringLiteral("ok"), std::nullopt, std::nullopt, std::nullopt})));
    // Without data nothing says that the custom field has a percent, so it is treated as text,
    // whereas "context" without data still counts as a percentage.
    EXPECT_FALSE(F::percentage(kField, std::nullopt));
    EXPECT_FALSE(F::percentage(u"model", d));
}

TEST(StatusLineFormatters, PercentTextFollowsPrintfRounding)
{
    // A tie goes to the even neighbour, as printf does in the default rounding mode: 2.5 gives
    // "2%" and 99.5 gives "100%". The 1e20 row is beyond 64-bit integers, so the text cannot go
    // through an integer cast.
    const struct {
        double value;
        const char* text;
    } cases[] = {{69.9, "70%"}, {0.4, "0%"}, {99.5, "100%"}, {100.0, "100%"}, {2.5, "2%"}, {1e20, "100000000000000000000%"}};
    for (const auto& c : cases)
        EXPECT_EQ(str(F::formatPercent(c.value)), c.text) << c.value;
    // Costs have two decimals and no thousands separator.
    EXPECT_EQ(str(F::formatCost(1.5)), "$1.50");
    EXPECT_EQ(str(F::formatCost(0.004)), "$0.00");
    EXPECT_EQ(str(F::formatCost(1234.567)), "$1234.57");
}

TEST(StatusLineFormatters, NumberTextsIgnoreTheUserLocale)
{
    // Passing nullptr only queries the setting. The name is copied into a string because later
    // setlocale calls may overwrite the buffer behind the returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is not installed, setlocale changes nothing, so leaving the test at this point
    // needs no cleanup.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale must be installed";
    // The C library and Qt keep separate locale settings, so both are switched. German writes a
    // decimal comma and groups with dots, which would turn 1.5 into "1,50" and 1234567 into
    // "1.234.567".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const QString cost = F::formatCost(1.5);
    const QString percent = F::formatPercent(69.9);
    const QString tokens = F::formatTokenCount(250'000);
    StatusLineData d;
    d.contextWindow = StatusLineData::ContextWindow{};
    d.contextWindow->totalInputTokens = 1'234'567;

    EXPECT_EQ(str(cost), "$1.50");
    EXPECT_EQ(str(percent), "70%");
    EXPECT_EQ(str(tokens), "250k");
    EXPECT_EQ(str(F::factText(u"inputTokens", d, std::nullopt)), "1234567");

    // EXPECT_EQ carries on after a mismatch, so this cleanup runs even when a comparison above
    // fails. An ASSERT in its place would return early and leave German settings to the tests that
    // follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The shared payload for the factText and icon tables. The seven-day limit is left out on purpose
// of the "rate7dReset" row, which expects a dash, so adding it here would break that row.
StatusLineData fullData()
{
    StatusLineData d;
    d.model = StatusLineData::Model{QStringLiteral("claude-opus"), QStringLiteral("Opus")};
    // By position: cost, total duration in ms, lines added, lines removed, API duration in ms.
    // They come out as "$1.50", "1h 1m", "+12", "-3" and "59s".
    d.cost = StatusLineData::Cost{1.5, 3'661'000.0, 12, 3, 59'999.0};
    d.contextWindow = StatusLineData::ContextWindow{};
    d.contextWindow->totalInputTokens = 1234;
    d.contextWindow->totalOutputTokens = 56;
    d.contextWindow->contextWindowSize = 200'000;
    // The 7 is read back as cacheCreation and the 8 as cacheRead; different numbers expose a swap.
    d.contextWindow->currentUsage = StatusLineData::ContextWindow::CurrentUsage{std::nullopt, std::nullopt, 7, 8};
    d.worktree = StatusLineData::Worktree{QStringLiteral("feature"), QStringLiteral("main")};
    d.effort = StatusLineData::Effort{QStringLiteral("high")};
    d.thinking = StatusLineData::Thinking{true};
    d.agent = StatusLineData::Agent{QStringLiteral("reviewer")};
    d.outputStyle = StatusLineData::OutputStyle{QStringLiteral("concise")};
    d.vim = StatusLineData::Vim{QStringLiteral("NORMAL")};
    d.sessionName = QStringLiteral("s1");
    d.version = QStringLiteral("2.1.0");
    d.exceeds200kTokens = true;
    d.repo = StatusLineData::Repo{QStringLiteral("github.com"), QStringLiteral("acme"), QStringLiteral("tool")};
    PullRequest pr;
    pr.number = 128;
    pr.state = QStringLiteral("OPEN");
    d.pr = pr;
    d.rateLimits = StatusLineData::RateLimits{};
    // factText takes no current time, so a reset that lies in the past under any realistic clock
    // keeps the expected "now" stable.
    d.rateLimits->fiveHour = StatusLineData::RateLimit{10.0, 1}; // reset long past
    d.customFields = QMap<QString, CustomFieldRenderValue>{
        {kField, CustomFieldRenderValue{QStringLiteral("ok"), std::nullopt, std::nullopt, std::nullopt}}};
    return d;
}

TEST(StatusLineFormatters, FactTextOfEachKindOfItem)
{
    const StatusLineData full = fullData();
    StatusLineData modelIDOnly;
    modelIDOnly.model = StatusLineData::Model{QStringLiteral("gpt-5"), std::nullopt};
    StatusLineData thinkingOff;
    thinkingOff.thinking = StatusLineData::Thinking{false};
    // The state stays OPEN, so the "#128 (draft)" row shows that the draft flag wins over it.
    StatusLineData draft = full;
    draft.pr->isDraft = true;
    StatusLineData worktreeNoName;
    // A branch without a worktree name is not enough: the row expects a dash, not the branch
    // alone.
    worktreeNoName.worktree = StatusLineData::Worktree{std::nullopt, QStringLiteral("main")};

    // No data at all and data with nothing set are separate cases. Most items give a dash for
    // either, but "thinking" reads "off" without data. The profile name comes from its own
    // argument, so it shows without data and is a dash when only the data is given. An unknown id
    // also gives a dash.
    const struct {
        const char* id;
        std::optional<StatusLineData> data;
        std::optional<QString> profile;
        const char* text;
    } cases[] = {
        {"model", full, std::nullopt, "Opus"},
        {"model", modelIDOnly, std::nullopt, "gpt-5"},
        {"model", StatusLineData{}, std::nullopt, "—"},
        {"worktree", full, std::nullopt, "feature • main"},
        {"worktree", worktreeNoName, std::nullopt, "—"},
        {"cost", full, std::nullopt, "$1.50"},
        {"thinking", full, std::nullopt, "on"},
        {"thinking", thinkingOff, std::nullopt, "off"},
        {"thinking", std::nullopt, std::nullopt, "off"},
        {"linesAdded", full, std::nullopt, "+12"},
        {"linesRemoved", full, std::nullopt, "-3"},
        {"duration", full, std::nullopt, "1h 1m"},
        {"apiDuration", full, std::nullopt, "59s"},
        {"inputTokens", full, std::nullopt, "1234"},
        {"outputTokens", full, std::nullopt, "56"},
        {"contextSize", full, std::nullopt, "200k"},
        {"cacheRead", full, std::nullopt, "8"},
        {"cacheCreation", full, std::nullopt, "7"},
        {"rate5hReset", full, std::nullopt, "now"},
        {"rate7dReset", full, std::nullopt, "—"},
        {"repo", full, std::nullopt, "acme/tool"},
        {"exceeds200k", full, std::nullopt, "200k+"},
        {"exceeds200k", StatusLineData{}, std::nullopt, "—"},
        {"pr", full, std::nullopt, "#128 (open)"},
        {"pr", draft, std::nullopt, "#128 (draft)"},
        {"pr", StatusLineData{}, std::nullopt, "—"},
        {"profileName", std::nullopt, QStringLiteral("Work"), "Work"},
        {"profileName", full, std::nullopt, "—"},
        {"version", full, std::nullopt, "2.1.0"},
        {"effort", full, std::nullopt, "high"},
        {"vimMode", full, std::nullopt, "NORMAL"},
        {"agentName", full, std::nullopt, "reviewer"},
        {"outputStyle", full, std::nullopt, "concise"},
        {"sessionName", full, std::nullopt, "s1"},
        {"rate5h", full, std::nullopt, "10%"},
        {"somethingElse", full, std::nullopt, "—"},
        {"cost", std::nullopt, std::nullopt, "—"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(F::factText(QString::fromLatin1(c.id), c.data, c.profile)), c.text) << c.id;
    }
    EXPECT_EQ(F::factText(kField, full, std::nullopt), QStringLiteral("ok"));
    // The dash has to appear both when there are no custom fields and when the map lacks this id.
    EXPECT_EQ(F::factText(kField, StatusLineData{}, std::nullopt), kDash);
    EXPECT_EQ(F::factText(QStringLiteral("custom:other"), full, std::nullopt), kDash);
}

TEST(StatusLineFormatters, IconSymbolAndColourFallBack)
{
    const StatusLineItem prItem{QStringLiteral("pr"), QStringLiteral("PR"), QStringLiteral("arrow.triangle.pull")};
    const StatusLineItem custom{kField, QStringLiteral("Mine"), QStringLiteral("cpu")};
    // Neither symbol is a known one here, which leads to the last step of the fallback: the
    // field's own icon, then the item's symbol, then "terminal".
    const StatusLineItem customUnknown{kField, QStringLiteral("Mine"), QStringLiteral("no.such.symbol")};
    const StatusLineItem exceeds{QStringLiteral("exceeds200k"), QStringLiteral("Exceeds 200k"),
                                 QStringLiteral("exclamationmark.triangle")};
    StatusLineData merged = fullData();
    merged.pr->state = QStringLiteral("MERGED");
    const auto withIcon = [](const char* icon, std::optional<CustomFieldTint> tint) {
        return dataWithCustom({std::nullopt, std::nullopt, tint, QString::fromLatin1(icon)});
    };

    // Symbol and colour are settled independently: a Good tint still gives green when the custom
    // icon is rejected and "cpu" is used. An icon of spaces counts as none. For the pull request
    // the state changes both, and for exceeds200k only the colour changes.
    const struct {
        const char* name;
        StatusLineItem item;
        std::optional<StatusLineData> data;
        const char* symbol;
        StatusLineColor color;
    } cases[] = {
        {"merged pull request", prItem, merged, "arrow.triangle.merge", C::Purple},
        {"no pull request", prItem, StatusLineData{}, "arrow.triangle.pull", C::Tertiary},
        {"custom icon", custom, withIcon("brain", CustomFieldTint::Warning), "brain", C::Orange},
        {"blank custom icon", custom, withIcon("   ", std::nullopt), "cpu", C::Tertiary},
        {"unknown custom icon", custom, withIcon("not.a.symbol", CustomFieldTint::Good), "cpu", C::Green},
        {"nothing known", customUnknown, withIcon("not.a.symbol", std::nullopt), "terminal", C::Tertiary},
        {"no result yet", customUnknown, std::nullopt, "terminal", C::Tertiary},
        {"over 200k", exceeds, fullData(), "exclamationmark.triangle", C::Orange},
        {"under 200k", exceeds, StatusLineData{}, "exclamationmark.triangle", C::Tertiary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(F::iconSymbol(c.item, c.data)), c.symbol) << c.name;
        EXPECT_EQ(F::iconColor(c.item, c.data), c.color) << c.name;
    }
}

} // namespace
} // namespace zenquil
