#pragma once

#include <QMetaType>
#include <QString>

namespace zenquil {

// One pane trace file of a tab folder. Ids are not unique: a pane renamed between two runs
// leaves two files whose metadata carry the same pane id.
struct TracePane {
    QString id;      // the metadata's "paneId", else the file's base name; "global" for the global file
    QString name;    // the metadata's "paneName", else derived from the base name
    QString fileURL; // path of the trace file

    bool operator==(const TracePane&) const = default;
};

} // namespace zenquil

Q_DECLARE_METATYPE(zenquil::TracePane)
