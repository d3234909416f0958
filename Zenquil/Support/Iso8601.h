#pragma once

#include "Support/Date.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zenquil {

// Internet date-time text: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM",
// without fractions. Anything else (date only, fractions, no zone, bad fields) is rejected.
class Iso8601 {
public:
    static std::optional<QDateTime> parse(QStringView text); // in UTC
    static std::optional<Date> parseDate(QStringView text);
    // "2026-12-15T03:22:49Z": UTC, whole seconds (fractions dropped).
    static QString format(const QDateTime& t);
    static QString format(const Date& d);
};

} // namespace zenquil
