#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace zenquil {

// A resource Agent Control serves, named by a "zenquil" URI. Four kinds carry the id of what
// they name; a query or fragment of the text is not part of the value.
class AgentControlResourceURI {
public:
    enum class Case {
        Tab,
        Pane,
        Profile,
        PaneStatus,
        Workspace,
        Profiles,
        Harnesses,
        StatusLines,
        Notifications,
        DiagnosticSummary,
        DiagnosticTraces,
        DiagnosticInvariants,
        DiagnosticLogs,
    };

    static AgentControlResourceURI tab(const QUuid& id) { return {Case::Tab, id}; }
    static AgentControlResourceURI pane(const QUuid& id) { return {Case::Pane, id}; }
    static AgentControlResourceURI profile(const QUuid& id) { return {Case::Profile, id}; }
    static AgentControlResourceURI paneStatus(const QUuid& id) { return {Case::PaneStatus, id}; }
    static AgentControlResourceURI workspace() { return {Case::Workspace, {}}; }
    static AgentControlResourceURI profiles() { return {Case::Profiles, {}}; }
    static AgentControlResourceURI harnesses() { return {Case::Harnesses, {}}; }
    static AgentControlResourceURI statusLines() { return {Case::StatusLines, {}}; }
    static AgentControlResourceURI notifications() { return {Case::Notifications, {}}; }
    static AgentControlResourceURI diagnosticSummary() { return {Case::DiagnosticSummary, {}}; }
    static AgentControlResourceURI diagnosticTraces() { return {Case::DiagnosticTraces, {}}; }
    static AgentControlResourceURI diagnosticInvariants() { return {Case::DiagnosticInvariants, {}}; }
    static AgentControlResourceURI diagnosticLogs() { return {Case::DiagnosticLogs, {}}; }

    // Nothing when the text names no resource. Scheme and host are compared case-sensitively;
    // empty path pieces are dropped; ids are taken in either letter case.
    static std::optional<AgentControlResourceURI> fromRawValue(QStringView text);

    Case kindCase() const { return case_; }
    // The id of a tab, pane, profile or pane-status URI; null for the others.
    const QUuid& id() const { return id_; }
    bool isDiagnostic() const;

    // The canonical text, ids in upper case.
    QString rawValue() const;
    // The label of the read span's "resource.kind"; not unique per case.
    QString kind() const;

    bool operator==(const AgentControlResourceURI&) const = default;

private:
    AgentControlResourceURI(Case c, const QUuid& id)
        : case_(c)
        , id_(id)
    {
    }

    Case case_;
    QUuid id_;
};

} // namespace zenquil
