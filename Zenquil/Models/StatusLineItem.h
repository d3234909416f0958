#pragma once

#include <QHashFunctions>
#include <QString>

namespace zenquil {

// One fact of a status-line row. The label and symbol travel with the item, but the
// catalog (or the custom field of the same id) is their authority when a layout is read.
struct StatusLineItem {
    QString id;       // a catalog id, or the id of a custom field ("custom:<UUID>")
    QString label;    // shown when the label style includes a label
    QString sfSymbol; // icon name, shown when the label style includes a symbol

    bool operator==(const StatusLineItem&) const = default;
};

inline size_t qHash(const StatusLineItem& item, size_t seed = 0) noexcept
{
    return qHashMulti(seed, item.id, item.label, item.sfSymbol);
}

} // namespace zenquil
