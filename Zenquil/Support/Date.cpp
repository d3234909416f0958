#include "Support/Date.h"

#include <cmath>

namespace zenquil {

Date Date::now()
{
    return fromTimePoint(std::chrono::system_clock::now());
}

Date Date::fromTimePoint(std::chrono::system_clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Whole seconds and the remainder apart, so the offset does not eat the nanoseconds.
    const auto whole = ns / 1'000'000'000;
    const auto rest = ns % 1'000'000'000;
    return Date{double(whole - 978'307'200LL) + double(rest) / 1e9};
}

Date Date::fromQDateTime(const QDateTime& t)
{
    return fromUnixSeconds(double(t.toMSecsSinceEpoch()) / 1000.0);
}

std::chrono::system_clock::time_point Date::toTimePoint() const
{
    using Clock = std::chrono::system_clock;
    const double secs = unixSeconds();
    // Dates come from files: keep a huge or non-numeric one from overflowing the casts below.
    if (std::isnan(secs))
        return Clock::time_point();
    constexpr double kLimit = 9.2e9; // about 292 years around 1970: the range of nanoseconds
    if (secs >= kLimit)
        return Clock::time_point::max();
    if (secs <= -kLimit)
        return Clock::time_point::min();
    const double whole = std::floor(secondsSinceReference);
    const double frac = secondsSinceReference - whole;
    const auto ns = std::chrono::nanoseconds(
        (static_cast<long long>(whole) + 978'307'200LL) * 1'000'000'000LL + std::llround(frac * 1e9));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(ns));
}

QDateTime Date::toQDateTime() const
{
    const double ms = std::round(unixSeconds() * 1000.0);
    // Outside what QDateTime can hold (or not a number): an invalid QDateTime.
    if (!(ms > -9.2e18 && ms < 9.2e18))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

} // namespace zenquil
