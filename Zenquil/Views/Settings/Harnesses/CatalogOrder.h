#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace zenquil {

// How the editor lists a catalog: the entries that pass the filter, by id in Unicode code-point
// order (case-sensitive), equal ids in catalog order. The catalog itself is never reordered.
class CatalogOrder {
public:
    CatalogOrder() = delete;

    // UTF-16 order would put supplementary characters before U+E000…U+FFFF.
    static bool codePointLess(const QString& a, const QString& b)
    {
        const QList<uint> left = a.toUcs4();
        const QList<uint> right = b.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    }

    template <class T, class Filter>
    static QStringList sortedIDs(const QList<T>& catalog, Filter filter)
    {
        QStringList ids;
        for (const T& entry : catalog) {
            if (filter(entry))
                ids.append(entry.id);
        }
        std::stable_sort(ids.begin(), ids.end(), codePointLess);
        return ids;
    }
};

} // namespace zenquil
