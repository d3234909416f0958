#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zenquil {

// One case of an enumeration stored by name, and that name.
template <class E>
struct RawValueCase {
    E value;
    std::u16string_view raw;
};

// The name table of an enumeration stored by raw value. Specialised once, next to the
// enumeration, with its cases in declaration order (the order pickers list them):
//
//   template <> struct RawValueNames<ExitBehavior> {
//       static constexpr RawValueCase<ExitBehavior> cases[] = {{ExitBehavior::Prompt, u"prompt"}, ...};
//   };
template <class E>
struct RawValueNames;

template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires { RawValueNames<E>::cases; };

namespace rawvalue_detail {

template <class E>
constexpr bool namesAreDistinct()
{
    const auto& cases = RawValueNames<E>::cases;
    const std::size_t n = std::size(cases);
    for (std::size_t i = 0; i < n; ++i) {
        if (cases[i].raw.empty())
            return false;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (cases[i].raw == cases[j].raw || cases[i].value == cases[j].value)
                return false;
        }
    }
    return n > 0;
}

} // namespace rawvalue_detail

// The case's raw value. The text is the table's own literal, so nothing is copied. A value
// outside the table (a cast integer) reads as the first case.
template <RawValueEnum E>
QString rawValueOf(E value)
{
    static_assert(rawvalue_detail::namesAreDistinct<E>(), "raw-value table with an empty or repeated entry");
    const auto& cases = RawValueNames<E>::cases;
    for (const RawValueCase<E>& c : cases) {
        if (c.value == value)
            return QString::fromRawData(reinterpret_cast<const QChar*>(c.raw.data()), qsizetype(c.raw.size()));
    }
    const std::u16string_view first = cases[0].raw;
    return QString::fromRawData(reinterpret_cast<const QChar*>(first.data()), qsizetype(first.size()));
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
template <RawValueEnum E>
std::optional<E> fromRawValue(QStringView raw)
{
    static_assert(rawvalue_detail::namesAreDistinct<E>(), "raw-value table with an empty or repeated entry");
    for (const RawValueCase<E>& c : RawValueNames<E>::cases) {
        if (raw == QStringView(c.raw.data(), qsizetype(c.raw.size())))
            return c.value;
    }
    return std::nullopt;
}

// Every case of the table, in its order.
template <RawValueEnum E>
const QList<E>& allCasesOf()
{
    static const QList<E> all = [] {
        QList<E> list;
        for (const RawValueCase<E>& c : RawValueNames<E>::cases)
            list.append(c.value);
        return list;
    }();
    return all;
}

// The raw values of allCasesOf(), in the same order.
template <RawValueEnum E>
QStringList allRawValuesOf()
{
    QStringList names;
    for (E value : allCasesOf<E>())
        names.append(rawValueOf(value));
    return names;
}

// Every enumeration with a name table hashes by its underlying value (QSet, QHash keys).
template <RawValueEnum E>
inline size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

} // namespace zenquil
