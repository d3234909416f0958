#pragma once

#include "Models/StatusLineItem.h"

#include <QList>
#include <QUuid>

namespace zenquil {

// One row of the status line, top to bottom; its id stays the same across saves.
struct StatusLineRow {
    QUuid id;
    QList<StatusLineItem> items; // left to right; may be empty

    // A new row gets a fresh random id.
    explicit StatusLineRow(QList<StatusLineItem> items = {});
    StatusLineRow(const QUuid& id, QList<StatusLineItem> items);

    bool operator==(const StatusLineRow&) const = default;
};

} // namespace zenquil
