#pragma once

#include "Support/RawValueEnum.h"

#include <QSet>

#include <gtest/gtest.h>

namespace zenquil::test {

// Every case of E's name table reads back as itself, once, in declaration order.
template <RawValueEnum E>
void expectEveryCaseRoundTrips()
{
    const QList<E>& all = allCasesOf<E>();
    ASSERT_FALSE(all.isEmpty());
    QSet<QString> names;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The table follows the declaration: its n-th row is the n-th enumerator.
        EXPECT_EQ(static_cast<int>(all[i]), int(i));
        const QString raw = rawValueOf(all[i]);
        EXPECT_FALSE(raw.isEmpty());
        EXPECT_EQ(fromRawValue<E>(raw), std::optional<E>(all[i])) << raw.toStdString();
        // A copy made from other storage matches as well as the table's own literal.
        EXPECT_EQ(fromRawValue<E>(QString(raw.constData(), raw.size())), std::optional<E>(all[i]));
        EXPECT_FALSE(names.contains(raw)) << raw.toStdString();
        names.insert(raw);
        EXPECT_NE(qHash(all[i]), qHash(all[(i + 1) % all.size()])) << "cases hash alike";
    }
    EXPECT_EQ(allRawValuesOf<E>().size(), all.size());
}

// Texts close to a raw value (letter case, spaces, cut short, quoted) and the empty text match nothing.
template <RawValueEnum E>
void expectNearMissesRefused()
{
    EXPECT_FALSE(fromRawValue<E>(QString()));
    EXPECT_FALSE(fromRawValue<E>(QStringLiteral(" ")));
    for (E value : allCasesOf<E>()) {
        const QString raw = rawValueOf(value);
        const QString misses[] = {
            raw.toUpper() == raw ? raw.toLower() : raw.toUpper(),
            raw.left(1).toUpper() == raw.left(1) ? raw.left(1).toLower() + raw.mid(1) : raw.left(1).toUpper() + raw.mid(1),
            QLatin1Char(' ') + raw,
            raw + QLatin1Char(' '),
            raw.chopped(1),
            raw + QLatin1Char('s'),
            QLatin1Char('"') + raw + QLatin1Char('"'),
        };
        for (const QString& miss : misses)
            EXPECT_FALSE(fromRawValue<E>(miss)) << raw.toStdString() << " accepted as '" << miss.toStdString() << "'";
    }
}

} // namespace zenquil::test
