#include "Support/Iso8601.h"

#include <QTimeZone>

#include <cmath>

namespace zenquil {

namespace {

bool digits(QStringView s, qsizetype from, qsizetype count, int* out)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

std::optional<QDateTime> Iso8601::parse(QStringView s)
{
    // YYYY-MM-DDTHH:MM:SS then Z (20 characters) or ±HH:MM (25 characters).
    if (s.size() != 20 && s.size() != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, &year) || s[4] != u'-' || !digits(s, 5, 2, &month) || s[7] != u'-'
        || !digits(s, 8, 2, &day) || s[10] != u'T' || !digits(s, 11, 2, &hour) || s[13] != u':'
        || !digits(s, 14, 2, &minute) || s[16] != u':' || !digits(s, 17, 2, &second))
        return std::nullopt;
    int offsetSeconds = 0;
    if (s.size() == 20) {
        if (s[19] != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = s[19];
        int oh, om;
        if ((sign != u'+' && sign != u'-') || !digits(s, 20, 2, &oh) || s[22] != u':' || !digits(s, 23, 2, &om))
            return std::nullopt;
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 60 + om) * 60 * (sign == u'-' ? -1 : 1);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day); // invalid for month 13, 2026-02-29 and the like
    if (!date.isValid() || year < 1)
        return std::nullopt;
    QDateTime local(date, QTime(hour, minute, second), Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<Date> Iso8601::parseDate(QStringView text)
{
    const auto t = parse(text);
    if (!t)
        return std::nullopt;
    return Date::fromUnixSeconds(double(t->toSecsSinceEpoch()));
}

QString Iso8601::format(const QDateTime& t)
{
    // Floor to the second: toSecsSinceEpoch() truncates toward zero, which would put an
    // instant just before 1970 one second late.
    const qint64 ms = t.toMSecsSinceEpoch();
    const qint64 secs = ms / 1000 - ((ms % 1000 < 0) ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

QString Iso8601::format(const Date& d)
{
    const double secs = std::floor(d.unixSeconds());
    // Outside the range QDateTime can show (or not a number): no text rather than a bad cast.
    if (!(secs > -1e14 && secs < 1e14))
        return {};
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secs), Qt::UTC).toString(Qt::ISODate);
}

} // namespace zenquil
