// The application-log reader of the diagnostics router.
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/DiagnosticCheckpoint.h"
#include "Platform/Tracing/AppLog.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace zenquil {

namespace {

// Filtered-out entries count too, so a long run without matches still reaches a checkpoint every
// 64 entries.
constexpr qint64 kEntriesPerCheckpoint = 64;

// The ring from the window's start on. A start before the clock's range reads the whole
// ring; one after it reads nothing.
std::vector<AppLog::Entry> entriesFrom(qint64 startEpochMs)
{
    using Clock = std::chrono::system_clock;
    // Both bounds are rounded toward zero to whole milliseconds, so a start strictly between them
    // fits the clock when it is cast to the clock's own tick. Without the two guards that cast
    // could overflow.
    constexpr qint64 lowest = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::min()).count());
    constexpr qint64 highest = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count());
    if (startEpochMs <= lowest)
        return AppLog::entries();
    if (startEpochMs >= highest)
        return {};
    return AppLog::entries(Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::milliseconds(startEpochMs))));
}

double logEpochMilliseconds(std::chrono::system_clock::time_point time)
{
    // The fraction of a millisecond is kept on purpose: with a window ending at 1000, an entry at
    // 1000.5 ms compares as later and is left out, where whole milliseconds would have let it in.
    return std::chrono::duration<double>(time.time_since_epoch()).count() * 1000.0;
}

} // namespace

// Takes the first word of the message as its name: "  pane.open id=3" gives "pane.open". An empty
// message, or one of spaces only, has no name.
std::optional<QString> AgentControlDiagnosticsRouter::eventName(QStringView message)
{
    // Only U+0020 separates: a tab or a line break belongs to the word.
    qsizetype start = 0;
    while (start < message.size() && message[start] == u' ')
        ++start;
    if (start == message.size())
        return std::nullopt;
    qsizetype end = message.indexOf(u' ', start);
    if (end < 0)
        end = message.size();
    return message.sliced(start, end - start).toString();
}

QCoro::Task<DiagnosticFileReadResult<AgentControlUnifiedLogDiagnosticRecord>>
AgentControlDiagnosticsRouter::readLogs(AgentControlResolvedDiagnosticQuery query, QSet<QString> categoryFilter,
                                        QSet<QString> levelFilter, QSet<QString> eventFilter, CancelToken cancel)
{
    DiagnosticFileReadResult<AgentControlUnifiedLogDiagnosticRecord> result;
    // A copy: what is logged while the read waits at a checkpoint is not part of it.
    const std::vector<AppLog::Entry> entries = entriesFrom(query.sinceEpochMs);
    const QString subsystem = AppLog::subsystem();
    const double end = double(query.untilEpochMs);
    // At least one, because with a limit of zero the first match would call removeFirst on an
    // empty list.
    const qint64 limit = std::max<qint64>(1, query.limit);
    qint64 counter = 0;
    for (const AppLog::Entry& entry : entries) {
        // Tested before the increment, so the first entry passes a checkpoint as well; an empty
        // ring passes none.
        if (counter % kEntriesPerCheckpoint == 0)
            co_await DiagnosticCheckpoint::pass(cancel);
        ++counter;
        // Only the upper end is tested here, since entriesFrom has already applied the start. An
        // entry exactly at the end stays in.
        if (logEpochMilliseconds(entry.time) > end)
            continue;
        const std::optional<QString> name = eventName(entry.message);
        const QString category = AppLog::categoryRawValue(entry.category);
        if (!categoryFilter.isEmpty() && !categoryFilter.contains(category))
            continue;
        const QString level = AppLog::levelText(entry.level);
        if (!levelFilter.isEmpty() && !levelFilter.contains(level))
            continue;
        // A message without a name fails every non-empty event filter; with an empty filter it is
        // kept and its name stays absent.
        if (!eventFilter.isEmpty() && (!name || !eventFilter.contains(*name)))
            continue;
        // Runs after all filters, so the limit counts matches only. With a limit of 2 and matches
        // A, B, C, the arrival of C drops A and sets the flag; exactly two matches leave it unset.
        if (result.records.size() >= limit) {
            result.records.removeFirst();
            result.limitTruncated = true;
        }
        result.records.append({Date::fromTimePoint(entry.time), subsystem, category, level, name});
    }
    // Stable, so entries with equal timestamps keep the order in which they were read.
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AgentControlUnifiedLogDiagnosticRecord& a, const AgentControlUnifiedLogDiagnosticRecord& b) {
                         return a.timestamp < b.timestamp;
                     });
    co_return result;
}

} // namespace zenquil
