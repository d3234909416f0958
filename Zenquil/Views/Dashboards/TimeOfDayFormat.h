#pragma once

#include <QString>

namespace zenquil {

// The time of day in the medium style of the current locale (hours, minutes and seconds),
// in the local time zone, without the zone and without a date.
class TimeOfDayFormat {
public:
    TimeOfDayFormat() = delete;

    // The locale's long time format with its zone tokens taken out. Worked out once per
    // locale and kept: every row of a list shares it.
    static QString format();
    // Milliseconds since 1970-01-01 UTC as a time of day; empty for an unrepresentable time.
    static QString text(qint64 epochMs);
    // A Qt time format without its "t" tokens (outside quotes) and the blanks they leave.
    static QString withoutZone(const QString& timeFormat);
};

} // namespace zenquil
