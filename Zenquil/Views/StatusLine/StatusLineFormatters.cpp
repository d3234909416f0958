/*
 * Turns status-line data into texts, percentages, icons and colour roles, keeping no state between
 * calls. factText and percentage pick a value by item ID, and factText asks percentage first, so
 * an item with a bar has the same text in both. Absent values become missingText, so an item still
 * has something to show. Colours travel as StatusLineColor roles until color() looks them up in
 * the theme.
 */
#include "Views/StatusLine/StatusLineFormatters.h"

#include "Models/StatusLineConfig.h"
#include "Views/Theme.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace zenquil {

namespace {

constexpr double kInt64Lower = -9.2233720368547758e18; // -2^63, representable
// The largest 64-bit integer, 2^63 - 1, has no exact double and rounds up to this value, so the
// upper bound itself must be refused while the lower one is allowed.
constexpr double kInt64UpperExclusive = 9.2233720368547758e18; // 2^63

// Truncates toward zero when the result fits a 64-bit integer.
std::optional<qint64> truncatedInt64(double value)
{
    // Must come before the cast: converting a double outside the integer's range is undefined
    // behaviour. NaN and the infinities stop at the first test.
    if (!std::isfinite(value) || value < kInt64Lower || value >= kInt64UpperExclusive)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

// printf-style fixed notation without the C library, which follows the user's locale.
QString fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point; with a sign, the point and the two
    // decimals used at most here, that is 313 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString digits(qint64 value) { return QString::number(value); }

// Looks the field up under the whole item ID, with its "custom:" prefix. None covers missing data,
// data without custom fields and an unknown ID alike.
std::optional<CustomFieldRenderValue> customValue(QStringView itemID, const std::optional<StatusLineData>& data)
{
    if (!data || !data->customFields)
        return std::nullopt;
    const auto it = data->customFields->constFind(itemID.toString());
    if (it == data->customFields->constEnd())
        return std::nullopt;
    return it.value();
}

// The formatter runs on a present value alone, so the functions passed in need no case for a
// missing one.
template <class T, class F>
QString orMissing(const std::optional<T>& value, F&& format)
{
    return value ? format(*value) : StatusLineFormatters::missingText();
}

StatusLinePercentage makePercentage(std::optional<double> value, QString text, StatusLineColor color, int barWidth)
{
    StatusLinePercentage p;
    p.value = value;
    p.text = std::move(text);
    p.color = color;
    p.barWidth = barWidth;
    return p;
}

// A missing limit gives an entry without a value rather than none at all: the item keeps its
// place, with the missing text and a green bar colour. Rate limits use a bar width of 32, the
// other percentages 44.
StatusLinePercentage rate(const std::optional<StatusLineData::RateLimit>& limit)
{
    if (!limit || !limit->usedPercentage)
        return makePercentage(std::nullopt, StatusLineFormatters::missingText(), StatusLineColor::Green, 32);
    const double p = *limit->usedPercentage;
    return makePercentage(p, StatusLineFormatters::formatPercent(p), StatusLineFormatters::usageColor(p), 32);
}

} // namespace

const QString& StatusLineFormatters::missingText()
{
    static const QString dash(QChar(0x2014));
    return dash;
}

// Shows at most two units and cuts off the rest: 59999 ms gives "59s", 125000 ms "2m 5s" and
// 7380000 ms "2h 3m". A second unit of zero is dropped, so 3600000 ms is "1h". A negative duration
// takes the seconds branch.
QString StatusLineFormatters::formatDuration(double milliseconds)
{
    const std::optional<qint64> seconds = truncatedInt64(milliseconds / 1000.0);
    if (!seconds)
        return missingText();
    const qint64 s = *seconds;
    if (s <= 59)
        return digits(s) + u's';
    if (s <= 3599) {
        const qint64 m = s / 60;
        const qint64 r = s % 60;
        return r != 0 ? digits(m) + QStringLiteral("m ") + digits(r) + u's' : digits(m) + u'm';
    }
    const qint64 h = s / 3600;
    const qint64 mm = (s / 60) % 60;
    return mm != 0 ? digits(h) + QStringLiteral("h ") + digits(mm) + u'm' : digits(h) + u'h';
}

// Reads the clock in milliseconds and passes on seconds, the unit of resetsAt. The overload below
// takes the moment as an argument, so its result depends on its arguments alone.
QString StatusLineFormatters::formatResetTime(qint64 resetsAt)
{
    return formatResetTime(resetsAt, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

QString StatusLineFormatters::formatResetTime(qint64 resetsAt, double nowSecondsSince1970)
{
    const double d = double(resetsAt) - nowSecondsSince1970;
    // Written as a negation so that a NaN difference also gives "now".
    if (!(d > 0))
        return QStringLiteral("now");
    // d stems from two in-range values; only a far-off clock could push it past the range.
    const qint64 s = truncatedInt64(d).value_or(std::numeric_limits<qint64>::max());
    // Minutes stay even at zero, unlike in formatDuration: 7200 s gives "in 2h 0m", 5400 s "in 1h
    // 30m" and 59 s "in 0m".
    const qint64 h = s / 3600;
    QString text = QStringLiteral("in ");
    if (h >= 1)
        text += digits(h) + QStringLiteral("h ");
    return text + digits((s % 3600) / 60) + u'm';
}

// Cuts down to whole thousands instead of rounding: 999 stays "999", 1999 gives "1k" and 200000
// gives "200k".
QString StatusLineFormatters::formatTokenCount(qint64 count)
{
    if (count < 1000)
        return digits(count);
    return digits(count / 1000) + u'k';
}

// The text is rounded while usageColor truncates: 69.6 reads "70%" and is still coloured as 69.
QString StatusLineFormatters::formatPercent(double percent) { return fixed(percent, 0) + u'%'; }

QString StatusLineFormatters::formatCost(double usd) { return u'$' + fixed(usd, 2); }

// Up to 69 is green, 70 to 89 orange, 90 and above red. The other percentage colours are derived
// from these limits, so a change here moves them too.
StatusLineColor StatusLineFormatters::usageColor(qint64 percent)
{
    if (percent >= 90)
        return StatusLineColor::Red;
    if (percent > 69)
        return StatusLineColor::Orange;
    return StatusLineColor::Green;
}

StatusLineColor StatusLineFormatters::usageColor(double percent)
{
    if (std::isnan(percent))
        return StatusLineColor::Green;
    if (const std::optional<qint64> x = truncatedInt64(percent))
        return usageColor(*x);
    // What is left here is infinite or beyond 64 bits, so the sign decides: the largest integer
    // gives red, the smallest green.
    return usageColor(percent > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min());
}

// Colours by the share already used, which keeps the limits in one place: 31 left means 69 used
// and green, 30 left is orange, 10 left is red.
StatusLineColor StatusLineFormatters::remainingColor(qint64 remainingPercent)
{
    qint64 used = 0;
    if (__builtin_sub_overflow(qint64(100), remainingPercent, &used))
        return StatusLineColor::Red; // only a hugely negative remainder overflows: all used
    return usageColor(used);
}

// No tint and the Normal tint look the same. The switch has no default, so a compiler can warn
// when a new tint is not handled.
StatusLineColor StatusLineFormatters::customFieldIconColor(std::optional<CustomFieldTint> tint)
{
    if (!tint)
        return StatusLineColor::Tertiary;
    switch (*tint) {
    case CustomFieldTint::Good: return StatusLineColor::Green;
    case CustomFieldTint::Warning: return StatusLineColor::Orange;
    case CustomFieldTint::Critical: return StatusLineColor::Red;
    case CustomFieldTint::Normal: break;
    }
    return StatusLineColor::Tertiary;
}

// Secondary shares the final return, which also catches a value outside the enumeration.
StatusLineColor StatusLineFormatters::pullRequestColor(PullRequest::CircleColor color)
{
    switch (color) {
    case PullRequest::CircleColor::Purple: return StatusLineColor::Purple;
    case PullRequest::CircleColor::Gray: return StatusLineColor::Gray;
    case PullRequest::CircleColor::Red: return StatusLineColor::Red;
    case PullRequest::CircleColor::Green: return StatusLineColor::Green;
    case PullRequest::CircleColor::Yellow: return StatusLineColor::Yellow;
    case PullRequest::CircleColor::Secondary: break;
    }
    return StatusLineColor::Secondary;
}

// Two kinds of absence must be kept apart. None means the item is not a percentage, and factText
// then goes on to its other cases; a result without a value means it is one whose number is not
// known yet.
std::optional<StatusLinePercentage> StatusLineFormatters::percentage(QStringView itemID,
                                                                     const std::optional<StatusLineData>& data)
{
    // Points into the caller's data, so it must not outlive this call.
    const StatusLineData::ContextWindow* window = data && data->contextWindow ? &*data->contextWindow : nullptr;
    if (itemID == u"context") {
        const std::optional<qint64> used = window ? window->usedShare() : std::nullopt;
        if (!used)
            return makePercentage(std::nullopt, missingText(), StatusLineColor::Green, 44);
        return makePercentage(double(*used), digits(*used) + u'%', usageColor(*used), 44);
    }
    if (itemID == u"contextRemaining") {
        const std::optional<qint64> remaining = window ? window->remainingShare() : std::nullopt;
        if (!remaining)
            return makePercentage(std::nullopt, missingText(), StatusLineColor::Green, 44);
        // The number shown is what remains, but the colour follows what is used: 8 left reads "8%"
        // in red.
        return makePercentage(double(*remaining), digits(*remaining) + u'%', remainingColor(*remaining), 44);
    }
    const StatusLineData::RateLimits* limits = data && data->rateLimits ? &*data->rateLimits : nullptr;
    if (itemID == u"rate5h")
        return rate(limits ? limits->fiveHour : std::nullopt);
    if (itemID == u"rate7d")
        return rate(limits ? limits->sevenDay : std::nullopt);
    if (isCustomItemID(itemID)) {
        const auto value = customValue(itemID, data);
        // A custom field without a percentage counts as plain text, so factText falls through to
        // the field's own text.
        if (!value || !value->percent)
            return std::nullopt;
        const double p = *value->percent;
        // A tint other than Normal overrides the limits: a field at 95 percent tinted Good is
        // green, not red.
        const bool tinted = value->tint && *value->tint != CustomFieldTint::Normal;
        return makePercentage(p, formatPercent(p), tinted ? customFieldIconColor(value->tint) : usageColor(p), 44);
    }
    return std::nullopt;
}

// The order of the cases matters: the first ones work without data, and percentages come before
// custom texts. Once the check for missing data has passed, the rest can read `d` freely.
QString StatusLineFormatters::factText(QStringView id, const std::optional<StatusLineData>& data,
                                       const std::optional<QString>& profileName)
{
    if (id == u"profileName")
        return profileName.value_or(missingText());
    // Missing data or an unset flag reads "off" here, not as a missing value.
    if (id == u"thinking")
        return data && data->thinking && data->thinking->enabled.value_or(false) ? QStringLiteral("on")
                                                                                  : QStringLiteral("off");
    // A custom field with both a percentage and a text therefore shows the percentage.
    if (const auto p = percentage(id, data))
        return p->text;
    if (isCustomItemID(id)) {
        const auto value = customValue(id, data);
        return value && value->text ? *value->text : missingText();
    }
    if (!data)
        return missingText();
    const StatusLineData& d = *data;
    const auto text = [](const QString& s) { return s; };

    if (id == u"model") {
        if (!d.model)
            return missingText();
        // The display name wins over the ID, and the missing text appears when neither is set.
        if (d.model->displayName)
            return *d.model->displayName;
        return orMissing(d.model->id, text);
    }
    if (id == u"worktree")
        return d.worktree ? d.worktree->factText() : missingText();
    if (id == u"effort")
        return orMissing(d.effort ? d.effort->level : std::nullopt, text);
    if (id == u"vimMode")
        return orMissing(d.vim ? d.vim->mode : std::nullopt, text);
    if (id == u"agentName")
        return orMissing(d.agent ? d.agent->name : std::nullopt, text);
    if (id == u"sessionName")
        return orMissing(d.sessionName, text);
    if (id == u"version")
        return orMissing(d.version, text);
    if (id == u"outputStyle")
        return orMissing(d.outputStyle ? d.outputStyle->name : std::nullopt, text);
    if (id == u"repo")
        return d.repo ? d.repo->owner + u'/' + d.repo->name : missingText();
    // False and unset look alike; the text appears just when the flag is true.
    if (id == u"exceeds200k")
        return d.exceeds200kTokens.value_or(false) ? QStringLiteral("200k+") : missingText();
    if (id == u"pr")
        return d.pr ? pullRequestText(*d.pr) : missingText();

    const auto cost = d.cost;
    if (id == u"cost")
        return orMissing(cost ? cost->totalCostUsd : std::nullopt, &formatCost);
    if (id == u"linesAdded")
        return orMissing(cost ? cost->totalLinesAdded : std::nullopt, [](qint64 n) { return u'+' + digits(n); });
    // The sign is put in front of the count as it stands, so 12 removed lines read "-12".
    if (id == u"linesRemoved")
        return orMissing(cost ? cost->totalLinesRemoved : std::nullopt, [](qint64 n) { return u'-' + digits(n); });
    if (id == u"duration")
        return orMissing(cost ? cost->totalDurationMs : std::nullopt, &formatDuration);
    if (id == u"apiDuration")
        return orMissing(cost ? cost->totalApiDurationMs : std::nullopt, &formatDuration);

    const auto window = d.contextWindow;
    // Two levels can be absent, the window and its current usage; both end as none here, so the
    // cache items need a single test.
    const auto usage = window ? window->currentUsage : std::nullopt;
    if (id == u"inputTokens")
        return orMissing(window ? window->totalInputTokens : std::nullopt, &digits);
    if (id == u"outputTokens")
        return orMissing(window ? window->totalOutputTokens : std::nullopt, &digits);
    // The window's size is shortened to thousands, while the token totals above are written out in
    // full.
    if (id == u"contextSize")
        return orMissing(window ? window->contextWindowSize : std::nullopt, &formatTokenCount);
    if (id == u"cacheRead")
        return orMissing(usage ? usage->cacheReadInputTokens : std::nullopt, &digits);
    if (id == u"cacheCreation")
        return orMissing(usage ? usage->cacheCreationInputTokens : std::nullopt, &digits);

    const auto limits = d.rateLimits;
    // formatResetTime is overloaded, so its address alone would not tell the template which
    // version to take; the lambda settles it.
    const auto resetText = [](qint64 t) { return formatResetTime(t); };
    if (id == u"rate5hReset") {
        const auto limit = limits ? limits->fiveHour : std::nullopt;
        return orMissing(limit ? limit->resetsAt : std::nullopt, resetText);
    }
    if (id == u"rate7dReset") {
        const auto limit = limits ? limits->sevenDay : std::nullopt;
        return orMissing(limit ? limit->resetsAt : std::nullopt, resetText);
    }
    // Reached by an ID that matches no case, which shows as a missing value rather than failing.
    return missingText();
}

// A custom item tries the icon sent with the data, then its configured symbol, then "terminal",
// testing the first two for availability. Other items return their symbol untested, except a pull
// request with data, whose icon follows its state.
QString StatusLineFormatters::iconSymbol(const StatusLineItem& item, const std::optional<StatusLineData>& data)
{
    if (item.id == u"pr" && data && data->pr)
        return data->pr->stateIconName();
    if (isCustomItemID(item.id)) {
        const auto value = customValue(item.id, data);
        if (value && value->icon && StatusLineConfig::isSFSymbolAvailable(*value->icon))
            return *value->icon;
        if (StatusLineConfig::isSFSymbolAvailable(item.sfSymbol))
            return item.sfSymbol;
        return QStringLiteral("terminal");
    }
    return item.sfSymbol;
}

// Items stay tertiary unless their data calls for more: a pull request's state, a custom field's
// tint, or the exceeded token mark.
StatusLineColor StatusLineFormatters::iconColor(const StatusLineItem& item, const std::optional<StatusLineData>& data)
{
    if (item.id == u"pr" && data && data->pr)
        return pullRequestColor(data->pr->circleColor());
    if (isCustomItemID(item.id)) {
        const auto value = customValue(item.id, data);
        return customFieldIconColor(value ? value->tint : std::nullopt);
    }
    if (item.id == u"exceeds200k" && data && data->exceeds200kTokens.value_or(false))
        return StatusLineColor::Orange;
    return StatusLineColor::Tertiary;
}

// Number 12 with the state text "Open" would read "#12 (Open)".
QString StatusLineFormatters::pullRequestText(const PullRequest& pr)
{
    return u'#' + digits(pr.number) + QStringLiteral(" (") + pr.displayState() + u')';
}

// Asks the theme on each call and stores nothing, so callers that keep the colour must ask again
// to follow a theme change.
QColor StatusLineFormatters::color(StatusLineColor role)
{
    switch (role) {
    case StatusLineColor::Green: return Theme::systemGreen();
    case StatusLineColor::Orange: return Theme::systemOrange();
    case StatusLineColor::Red: return Theme::systemRed();
    case StatusLineColor::Yellow: return Theme::systemYellow();
    case StatusLineColor::Purple: return Theme::systemPurple();
    case StatusLineColor::Gray: return Theme::systemGray();
    case StatusLineColor::Secondary: return Theme::secondaryLabel();
    case StatusLineColor::Tertiary: break;
    }
    return Theme::tertiaryLabel();
}

// The match is case-sensitive and looks at the prefix alone, so "custom:" with nothing after it
// counts as well.
bool StatusLineFormatters::isCustomItemID(QStringView itemID) { return itemID.startsWith(u"custom:"); }

} // namespace zenquil
