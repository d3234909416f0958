/*
 * Compares two texts in up to three steps: plain equality, the scalars of their NFC forms, then
 * their raw scalars.
 */
#include "Services/Dashboards/UnicodeScalarOrder.h"

#include <QList>

#include <algorithm>

namespace zenquil {

namespace {

int compareScalars(const QList<uint>& x, const QList<uint>& y)
{
    // Stops at the shorter list's end, so a prefix sorts first: "ab" before "abc".
    const auto [ix, iy] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (ix == x.end())
        return iy == y.end() ? 0 : -1;
    if (iy == y.end())
        return 1;
    return *ix < *iy ? -1 : 1;
}

} // namespace

int UnicodeScalarOrder::compare(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    const int normalized = compareScalars(a.normalized(QString::NormalizationForm_C).toUcs4(),
                                          b.normalized(QString::NormalizationForm_C).toUcs4());
    if (normalized != 0)
        return normalized;
    // U+00E9 and "e" plus U+0301 are equal in NFC; here 0x65 < 0xE9 puts the second first.
    return compareScalars(a.toUcs4(), b.toUcs4());
}

} // namespace zenquil
