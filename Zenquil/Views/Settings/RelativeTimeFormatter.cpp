/*
 * Turns the signed distance between two dates into a phrase such as "3 minutes ago" by walking a
 * table of units from largest to smallest and stopping at the first that fits.
 */
#include "Views/Settings/RelativeTimeFormatter.h"

#include <QCoreApplication>

#include <cmath>

namespace zenquil {

namespace {

struct Unit {
    double seconds;
    const char* singular;
    const char* plural;
};

// Must stay sorted from largest to smallest, since the first unit not exceeding the distance wins.
// Months are a flat 30 days and years 365, so 360 days reads as 12 months.
constexpr Unit kUnits[] = {
    {365.0 * 86400.0, "year", "years"}, {30.0 * 86400.0, "month", "months"}, {7.0 * 86400.0, "week", "weeks"},
    {86400.0, "day", "days"},           {3600.0, "hour", "hours"},           {60.0, "minute", "minutes"},
    {1.0, "second", "seconds"},
};

} // namespace

QString RelativeTimeFormatter::phrase(const Date& date, const Date& now)
{
    const double delta = date.secondsSince(now);
    const double magnitude = std::fabs(delta);
    // Also catches NaN and infinity, which must not reach the integer conversion below.
    if (!std::isfinite(magnitude) || magnitude < 1.0)
        return QCoreApplication::translate("RelativeTimeFormatter", "now");
    for (const Unit& unit : kUnits) {
        if (magnitude < unit.seconds)
            continue;
        // Rounds down: 119 seconds gives 1 minute.
        const qint64 count = qint64(std::floor(magnitude / unit.seconds));
        const QString amount = QStringLiteral("%1 %2").arg(count).arg(
            QString::fromLatin1(count == 1 ? unit.singular : unit.plural));
        return delta < 0 ? QCoreApplication::translate("RelativeTimeFormatter", "%1 ago").arg(amount)
                         : QCoreApplication::translate("RelativeTimeFormatter", "in %1").arg(amount);
    }
    return QCoreApplication::translate("RelativeTimeFormatter", "now");
}

} // namespace zenquil
