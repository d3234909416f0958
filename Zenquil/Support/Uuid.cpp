/*
 * Creates, writes and strictly reads UUID text; parse takes either letter case, so the output of
 * both format methods reads back to the same id.
 */
#include "Support/Uuid.h"

namespace zenquil {

QUuid Uuid::create()
{
    return QUuid::createUuid();
}

QString Uuid::format(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString Uuid::formatLowercase(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

std::optional<QUuid> Uuid::parse(QStringView text)
{
    // QUuid::fromString also takes braces; outside input never reaches it unchecked.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        // The dashes of 8-4-4-4-12 sit at offsets 8, 8+1+4 = 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString reports failure as the null id, so a null result is accepted only for the
    // all-zero text.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace zenquil
