#pragma once

#include "AgentControl/Diagnostics/AgentControlTraceFileMetadata.h"

#include <QList>

namespace zenquil {

// What a diagnostics reader hands the router: the records it kept (never more than the
// query's limit, oldest first) and what it had to leave out on the way.
template <class Record>
struct DiagnosticFileReadResult {
    QList<Record> records;
    // Trace reader only: every file that passed the scope check, in reading order, whether or
    // not it gave records.
    QList<AgentControlTraceFileMetadata> files;
    // A record that passed every filter was dropped because the list was already full.
    bool limitTruncated = false;
    // A marker line showed that trimming had already removed older entries, or the file was
    // read from its newest end only.
    bool sourceTruncated = false;
    qint64 malformedLines = 0;
};

} // namespace zenquil
