/*
 * Turns the text of a resource URI into a value and back. Parsing chooses by host and by the
 * number of path segments, and builds its result through the class's named constructors, so an id
 * is set exactly for the cases that carry one. The literals written by rawValue mirror the hosts
 * and segments matched by fromRawValue, so the two must change together. A new case also needs a
 * label in kind and, if it belongs to diagnostics, an entry in isDiagnostic.
 */
#include "AgentControl/Router/AgentControlResourceURI.h"

#include "Support/UriComponents.h"
#include "Support/Uuid.h"

namespace zenquil {

std::optional<AgentControlResourceURI> AgentControlResourceURI::fromRawValue(QStringView text)
{
    const std::optional<UriComponents> parts = UriComponents::split(text);
    // The host is tested for presence here because it is dereferenced just below.
    if (!parts || parts->scheme() != u"zenquil" || !parts->host() || parts->host()->isEmpty())
        return std::nullopt;
    const QString& host = *parts->host();
    const QStringList segments = parts->pathSegments();

    if (host == u"diagnostics") {
        if (segments.size() != 1)
            return std::nullopt;
        const QString& name = segments.first();
        if (name == u"summary")
            return diagnosticSummary();
        if (name == u"traces")
            return diagnosticTraces();
        if (name == u"invariants")
            return diagnosticInvariants();
        if (name == u"logs")
            return diagnosticLogs();
        return std::nullopt;
    }
    switch (segments.size()) {
    case 0:
        if (host == u"workspace")
            return workspace();
        if (host == u"profiles")
            return profiles();
        if (host == u"harnesses")
            return harnesses();
        if (host == u"status-lines")
            return statusLines();
        if (host == u"notifications")
            return notifications();
        return std::nullopt;
    case 1: {
        const std::optional<QUuid> id = Uuid::parse(segments.first());
        if (!id)
            return std::nullopt;
        if (host == u"tabs")
            return tab(*id);
        if (host == u"panes")
            return pane(*id);
        if (host == u"profiles")
            return profile(*id);
        return std::nullopt;
    }
    // The only two-segment form is "status-lines/pane/" plus an id, so first() is the word "pane"
    // and last() is the id.
    case 2: {
        if (host != u"status-lines" || segments.first() != u"pane")
            return std::nullopt;
        const std::optional<QUuid> id = Uuid::parse(segments.last());
        if (!id)
            return std::nullopt;
        return paneStatus(*id);
    }
    default:
        return std::nullopt;
    }
}

bool AgentControlResourceURI::isDiagnostic() const
{
    switch (case_) {
    case Case::DiagnosticSummary:
    case Case::DiagnosticTraces:
    case Case::DiagnosticInvariants:
    case Case::DiagnosticLogs:
        return true;
    // A newly added diagnostics case counts as non-diagnostic until it is listed above.
    default:
        return false;
    }
}

QString AgentControlResourceURI::rawValue() const
{
    switch (case_) {
    case Case::Tab:
        return QStringLiteral("zenquil://tabs/") + Uuid::format(id_);
    case Case::Pane:
        return QStringLiteral("zenquil://panes/") + Uuid::format(id_);
    case Case::Profile:
        return QStringLiteral("zenquil://profiles/") + Uuid::format(id_);
    case Case::PaneStatus:
        return QStringLiteral("zenquil://status-lines/pane/") + Uuid::format(id_);
    case Case::Workspace:
        return QStringLiteral("zenquil://workspace");
    case Case::Profiles:
        return QStringLiteral("zenquil://profiles");
    case Case::Harnesses:
        return QStringLiteral("zenquil://harnesses");
    case Case::StatusLines:
        return QStringLiteral("zenquil://status-lines");
    case Case::Notifications:
        return QStringLiteral("zenquil://notifications");
    case Case::DiagnosticSummary:
        return QStringLiteral("zenquil://diagnostics/summary");
    case Case::DiagnosticTraces:
        return QStringLiteral("zenquil://diagnostics/traces");
    case Case::DiagnosticInvariants:
        return QStringLiteral("zenquil://diagnostics/invariants");
    case Case::DiagnosticLogs:
        return QStringLiteral("zenquil://diagnostics/logs");
    }
    // Not reached for any declared case. The switch has no default label, so a compiler can warn
    // when a new case is left out.
    return {};
}

QString AgentControlResourceURI::kind() const
{
    switch (case_) {
    case Case::Tab:
        return QStringLiteral("tab");
    case Case::Pane:
        return QStringLiteral("pane");
    case Case::Profile:
    // One profile and the whole list share a label, as do one pane's status and all status lines
    // below.
    case Case::Profiles:
        return QStringLiteral("profiles");
    case Case::PaneStatus:
    case Case::StatusLines:
        return QStringLiteral("status_lines");
    case Case::Workspace:
        return QStringLiteral("workspace");
    case Case::Harnesses:
        return QStringLiteral("harnesses");
    case Case::Notifications:
        return QStringLiteral("notifications");
    case Case::DiagnosticSummary:
        return QStringLiteral("diagnostic_summary");
    case Case::DiagnosticTraces:
        return QStringLiteral("diagnostic_traces");
    case Case::DiagnosticInvariants:
        return QStringLiteral("diagnostic_invariants");
    case Case::DiagnosticLogs:
        return QStringLiteral("diagnostic_logs");
    }
    return {};
}

} // namespace zenquil
