#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// UUID text: written in the 36-character upper-case form, read strictly
// (8-4-4-4-12 hexadecimal digits in either case, no braces, no surrounding text).
class Uuid {
public:
    static QUuid create();
    static QString format(const QUuid& id);          // upper case
    static QString formatLowercase(const QUuid& id); // only where a lower-case form is asked for
    static std::optional<QUuid> parse(QStringView text);
};

} // namespace zenquil
