/*
 * Builds rows under a fresh id or a given one, taking over the items by move.
 */
#include "Models/StatusLineRow.h"

#include "Support/Uuid.h"

namespace zenquil {

StatusLineRow::StatusLineRow(QList<StatusLineItem> items)
    : id(Uuid::create())
    , items(std::move(items))
{
}

StatusLineRow::StatusLineRow(const QUuid& id, QList<StatusLineItem> items)
    : id(id)
    , items(std::move(items))
{
}

} // namespace zenquil
