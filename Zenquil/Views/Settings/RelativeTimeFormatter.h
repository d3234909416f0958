#pragma once

#include "Support/Date.h"

#include <QString>

namespace zenquil {

// A moment as a phrase relative to another, in the largest whole unit that fits, spelled out:
// "3 minutes ago", "in 2 days", "now" within a second.
class RelativeTimeFormatter {
public:
    RelativeTimeFormatter() = delete;

    static QString phrase(const Date& date, const Date& now);
};

} // namespace zenquil
