#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Models/PullRequest.h"
#include "Models/StatusLineData.h"
#include "Models/StatusLineItem.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zenquil {

// The colours the status line draws with, by role; color() maps them onto the palette.
enum class StatusLineColor { Green, Orange, Red, Yellow, Purple, Gray, Secondary, Tertiary };

// What a percentage item shows: the bar's value and width, its text and its colour.
struct StatusLinePercentage {
    std::optional<double> value; // none: the source is missing and only the text "—" is shown
    QString text;
    StatusLineColor color = StatusLineColor::Green;
    int barWidth = 44;

    bool operator==(const StatusLinePercentage&) const = default;
};

// The texts and colours of the status line's items, without any widget, so every threshold
// and format can be checked on its own. Texts never follow the user's locale.
class StatusLineFormatters {
public:
    StatusLineFormatters() = delete;

    static const QString& missingText(); // "—"

    // Milliseconds as "45s", "5m 3s", "1h 5m"; "—" when the seconds are not a 64-bit number.
    static QString formatDuration(double milliseconds);
    // A reset time (seconds since 1970) relative to now: "now", "in 45m", "in 2h 5m".
    static QString formatResetTime(qint64 resetsAt);
    static QString formatResetTime(qint64 resetsAt, double nowSecondsSince1970);
    // "999", "1k", "200k".
    static QString formatTokenCount(qint64 count);
    // "%.0f%%" and "$%.2f".
    static QString formatPercent(double percent);
    static QString formatCost(double usd);

    // Usage colour: above 69 and below 90 orange, 90 or more red, otherwise green.
    static StatusLineColor usageColor(qint64 percent);
    // The same rule on the value truncated toward zero. Values beyond the 64-bit range count
    // as that range's end; NaN is green.
    static StatusLineColor usageColor(double percent);
    // A remaining share coloured by the used share (100 - remaining).
    static StatusLineColor remainingColor(qint64 remainingPercent);
    // A custom field's icon: good green, warning orange, critical red, else tertiary.
    static StatusLineColor customFieldIconColor(std::optional<CustomFieldTint> tint);
    static StatusLineColor pullRequestColor(PullRequest::CircleColor color);

    // The percentage shown for context, contextRemaining, rate5h, rate7d and custom items
    // whose value has a percent; none for every other item.
    static std::optional<StatusLinePercentage> percentage(QStringView itemID,
                                                          const std::optional<StatusLineData>& data);
    // The plain text of an item.
    static QString factText(QStringView itemID, const std::optional<StatusLineData>& data,
                            const std::optional<QString>& profileName);
    // The icon of an item and its colour.
    static QString iconSymbol(const StatusLineItem& item, const std::optional<StatusLineData>& data);
    static StatusLineColor iconColor(const StatusLineItem& item, const std::optional<StatusLineData>& data);
    // "#128 (open)".
    static QString pullRequestText(const PullRequest& pr);

    static QColor color(StatusLineColor role);

    static bool isCustomItemID(QStringView itemID);
};

} // namespace zenquil
