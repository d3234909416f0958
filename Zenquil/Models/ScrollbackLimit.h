#pragma once

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <QStringView>

#include <optional>

namespace zenquil {

// How many lines of history a pane's terminal keeps: a finite count or unlimited.
// Every consumer turns it into effectiveLines(), which is always within 100...50,000.
class ScrollbackLimit {
public:
    static constexpr qint64 minimumLines = 100;
    static constexpr qint64 maximumLines = 50000;
    static constexpr qint64 defaultLines = 5000;

    // The application's default: a finite 5000 lines.
    ScrollbackLimit() = default;

    // A finite limit holding `lines` exactly as given (clamping happens on use and in JSON).
    static ScrollbackLimit finite(qint64 lines) { return ScrollbackLimit(lines); }
    static ScrollbackLimit unlimited() { return ScrollbackLimit(std::nullopt); }

    bool isUnlimited() const { return !lines_; }
    // The stored count of a finite limit, unclamped; nothing when unlimited.
    std::optional<qint64> finiteLines() const { return lines_; }
    // Unlimited counts as 50,000; a finite count is clamped to 100...50,000.
    qint64 effectiveLines() const;
    // `lines` clamped to 100...50,000.
    static qint64 clamp(qint64 lines);
    // The effective lines of `limit`, or of `fallback` when there is no limit (no limit means
    // "follow the default").
    static qint64 effectiveLines(const std::optional<ScrollbackLimit>& limit, const ScrollbackLimit& fallback);
    // A line count typed by the user: the whole text must be a base-10 integer with an
    // optional leading "+" or "-" and nothing else (no blanks, no grouping), within the 64-bit
    // range. Unclamped; nothing when the text does not read that way.
    static std::optional<qint64> parseLineCount(QStringView text);

    // Exact: a finite 50 and a finite 100 differ although both give 100 effective lines.
    bool operator==(const ScrollbackLimit&) const = default;

    // {"mode":"unlimited"} or {"mode":"finite","lines":<clamped count>}.
    void writeJson(JsonWriter& writer) const;
    // "mode" must be "finite" or "unlimited" (case-sensitive); a finite limit needs an integer
    // "lines", which is clamped. nullopt when the decoder holds an error afterwards.
    static std::optional<ScrollbackLimit> fromJson(JsonDecoder& decoder);

private:
    explicit ScrollbackLimit(std::optional<qint64> lines)
        : lines_(lines)
    {
    }

    std::optional<qint64> lines_ = defaultLines; // absent: unlimited
};

} // namespace zenquil
