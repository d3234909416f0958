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
    const double whole = std::floor(secondsSinceReference);
    const double frac = secondsSinceReference - whole;
    const auto ns = std::chrono::nanoseconds(
        (static_cast<long long>(whole) + 978'307'200LL) * 1'000'000'000LL + std::llround(frac * 1e9));
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(ns));
}

QDateTime Date::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(unixSeconds() * 1000.0), Qt::UTC);
}

} // namespace zenquil
