#pragma once

#include <QDateTime>

#include <chrono>
#include <compare>

namespace zenquil {

// A point in time as seconds since 2001-01-01T00:00:00Z: the form every stored and sent
// record uses. Kept as a double so round-tripped values compare equal.
struct Date {
    static constexpr double kUnixOffset = 978307200.0; // 2001-01-01 in Unix seconds

    double secondsSinceReference = 0.0;

    static Date now();
    static Date fromUnixSeconds(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    static Date fromTimePoint(std::chrono::system_clock::time_point t);
    static Date fromQDateTime(const QDateTime& t);

    double unixSeconds() const { return secondsSinceReference + kUnixOffset; }
    std::chrono::system_clock::time_point toTimePoint() const;
    QDateTime toQDateTime() const; // UTC, millisecond precision

    Date addingSeconds(double s) const { return Date{secondsSinceReference + s}; }
    double secondsSince(const Date& other) const { return secondsSinceReference - other.secondsSinceReference; }

    auto operator<=>(const Date&) const = default;
};

} // namespace zenquil
