#pragma once

#include "Services/Dashboards/TracePane.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace zenquil {

// One tab folder of the traces folder, or the global tab. Ids are not unique: a tab renamed
// between two runs leaves two folders ending in the same 8-character part.
struct TraceTab {
    QString id;
    QString name;
    QList<TracePane> panes; // never empty, in file-name order

    bool operator==(const TraceTab&) const = default;
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::TraceTab)
