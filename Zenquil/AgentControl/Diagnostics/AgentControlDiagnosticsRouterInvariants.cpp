// The invariant-log reader of the diagnostics router.
#include "AgentControl/Diagnostics/AgentControlDiagnosticRedactor.h"
#include "AgentControl/Diagnostics/AgentControlDiagnosticsRouter.h"
#include "AgentControl/Diagnostics/DiagnosticCheckpoint.h"
#include "Platform/Invariants/InvariantLogLine.h"
#include "Platform/Settings/PersistenceHelpers.h"
#include "Platform/Tracing/TraceFileReader.h"
#include "Support/Uuid.h"
#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/Tab.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace zenquil {

namespace {

// Reads the invariant log line by line, keeps the violations that match the filters and that the
// caller's scope may see, and returns them oldest first with their context redacted.
// violationAllowed holds the visibility rule, shared by the reader and by invariantAllowed. The
// reader pauses regularly, so it works on its own copies and reaches the workspace through a
// pointer that turns null when the workspace is destroyed.
const QString kLogFileName = QStringLiteral("invariants.jsonl");
const QString kPaneKey = QStringLiteral("pane.id");
const QString kTabKey = QStringLiteral("tab.id");
// A smaller number notices a cancellation sooner but pauses more often.
constexpr qsizetype kLinesPerCheckpoint = 64;

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether the violation may be shown; the workspace is only consulted for a tab-scope caller,
// and a workspace that is gone shows such a caller nothing.
bool violationAllowed(const InvariantViolation& violation, const AgentControlSource& source,
                      const std::optional<QString>& tabID, const std::optional<QString>& paneID,
                      const AppState* appState)
{
    const auto pane = violation.context.constFind(kPaneKey);
    const auto tab = violation.context.constFind(kTabKey);
    const bool hasPane = pane != violation.context.cend();
    const bool hasTab = tab != violation.context.cend();
    // A selector demands the key: a violation without "pane.id" never matches a pane selector,
    // whoever asks.
    if (paneID && (!hasPane || !sameText(*pane, *paneID)))
        return false;
    if (tabID && (!hasTab || !sameText(*tab, *tabID)))
        return false;
    // Without a pane there is nothing to place in a pane or tab. A violation carrying just the
    // caller's own "tab.id" is thus still withheld from a tab caller.
    if (!hasPane)
        return source.scope == AgentControlScope::Global;
    switch (source.scope) {
    case AgentControlScope::Pane:
        return sameText(*pane, Uuid::format(source.paneID));
    case AgentControlScope::Tab:
        // Judged on where the pane is now, not on the tab the violation recorded.
        if (!appState)
            return false;
        for (const std::shared_ptr<Tab>& candidate : appState->tabs()) {
            if (candidate->id() != source.tabID)
                continue;
            for (const std::shared_ptr<Pane>& member : candidate->panes()) {
                if (sameText(Uuid::format(member->id()), *pane))
                    return true;
            }
        }
        return false;
    case AgentControlScope::Global:
        return true;
    }
    // Reached only if the scope holds a value outside the enum; such a caller is shown nothing.
    return false;
}

} // namespace

// Judges a single violation against the live workspace, by the very rule the reader applies to
// each line.
bool AgentControlDiagnosticsRouter::invariantAllowed(const InvariantViolation& violation,
                                                     const AgentControlSource& source,
                                                     const std::optional<QString>& tabID,
                                                     const std::optional<QString>& paneID) const
{
    return violationAllowed(violation, source, tabID, paneID, &appState_);
}

QCoro::Task<DiagnosticFileReadResult<AgentControlInvariantDiagnosticRecord>>
AgentControlDiagnosticsRouter::readInvariants(AgentControlResolvedDiagnosticQuery query, AgentControlSource source,
                                              std::optional<QString> tabID, std::optional<QString> paneID,
                                              QSet<QString> invariantIDs, QSet<QString> integrations,
                                              QSet<QString> severities, CancelToken cancel)
{
    // Nothing of the router is touched past the first pause: only the frame's own copies.
    const QPointer<const AppState> appState(&appState_);
    DiagnosticFileReadResult<AgentControlInvariantDiagnosticRecord> result;
    // No folder or no readable file gives an empty result with zero counts, not an error.
    const QString folder = PersistenceHelpers::resolvedInvariantDirectory();
    if (folder.isEmpty())
        co_return result;
    const std::optional<TraceFileReader::Contents> read = TraceFileReader::read(QDir(folder).filePath(kLogFileName));
    if (!read)
        co_return result;

    // A log cut to its newest part lacks its older entries as a trimmed one does.
    result.sourceTruncated = read->truncated;
    const double since = double(query.sinceEpochMs);
    const double until = double(query.untilEpochMs);
    TraceFileReader::Lines lines = TraceFileReader::lines(read->newest);
    // Lines the splitter already found damaged are the starting count; those that fail to decode
    // are added below.
    result.malformedLines = lines.damaged;
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        // The counter includes skipped lines, so a long run of unwanted entries still pauses. For
        // 200 lines the passes come at 0, 64, 128 and 192, the first before any line is decoded.
        if (i % kLinesPerCheckpoint == 0)
            co_await DiagnosticCheckpoint::pass(cancel);
        InvariantLogLine decoded = InvariantLogLine::decode(lines.lines.at(i));
        switch (decoded.kind) {
        case InvariantLogLine::Kind::TruncationMarker:
            result.sourceTruncated = true;
            continue;
        case InvariantLogLine::Kind::Damaged:
            ++result.malformedLines;
            continue;
        case InvariantLogLine::Kind::Header:
            continue;
        case InvariantLogLine::Kind::Violation:
            break;
        }
        std::optional<InvariantViolation>& violation = decoded.violation;
        const double epochMs = violation->timestamp.unixSeconds() * 1000.0;
        // Seconds are turned into milliseconds, so 1.5 becomes 1500. Both ends belong to the
        // window: with 1000 to 2000, entries at exactly 1000 and 2000 are kept.
        if (epochMs < since || epochMs > until)
            continue;
        if (!invariantIDs.isEmpty() && !invariantIDs.contains(violation->invariantID))
            continue;
        if (!integrations.isEmpty() && !integrations.contains(violation->integration))
            continue;
        if (!severities.isEmpty() && !severities.contains(Invariant::severityRawValue(violation->severity)))
            continue;
        // The pointer is read afresh for each line, because the workspace may vanish during a
        // pause. This must precede the append, which moves fields out and redacts the context that
        // the rule reads.
        if (!violationAllowed(*violation, source, tabID, paneID, appState.data()))
            continue;
        // Measured before the append. With a limit of 2 and A, B held, C makes three, then A is
        // dropped, leaving B and C; memory stays within one record above the limit.
        const bool full = result.records.size() >= query.limit;
        result.records.append({violation->id, std::move(violation->invariantID), std::move(violation->integration),
                               violation->severity, std::move(violation->description), violation->timestamp,
                               AgentControlDiagnosticRedactor::redact(violation->context)});
        if (full) {
            result.records.removeFirst();
            result.limitTruncated = true;
        }
    }
    // The log need not be in time order, yet keepNewest cuts from the front and relies on it.
    // Stable sorting leaves entries with equal timestamps in file order.
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AgentControlInvariantDiagnosticRecord& a, const AgentControlInvariantDiagnosticRecord& b) {
                         return a.timestamp < b.timestamp;
                     });
    co_return result;
}

} // namespace zenquil
