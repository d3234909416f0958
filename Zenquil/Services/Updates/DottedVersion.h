#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <optional>

namespace zenquil {

// A version of dotted numbers, "1.4.2". Missing trailing parts count as zero, so 1.4 and
// 1.4.0 are the same version.
struct DottedVersion {
    QList<quint32> parts;

    // Digits separated by single dots, each part at most nine digits; anything else is none.
    static std::optional<DottedVersion> parse(QStringView text);

    std::strong_ordering operator<=>(const DottedVersion& other) const;
    bool operator==(const DottedVersion& other) const { return (*this <=> other) == 0; }
};

} // namespace zenquil
