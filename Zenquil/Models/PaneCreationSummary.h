#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// The collapsed header of the New Pane sheet's options section: which options and
// environment variables the new pane starts with. Built afresh on every redraw.
struct PaneCreationSummary {
    QStringList enabledFlags;       // flags of the switched-on options, in the tool's option order
    QStringList enabledEnvVarNames; // names of the switched-on variables, in the tool's order
    int hiddenOptionCount = 0;      // options the sheet keeps out of view
    int hiddenEnvVarCount = 0;      // variables the sheet keeps out of view

    // "1 option configured", "<n> options configured", or, with nothing switched on,
    // "Configure options for this pane" / "No pane-specific options".
    QString title() const;
    // Up to three flags, the variable count, the further flags and the hidden count,
    // joined with " • "; a hint when there is nothing to list.
    QString detail() const;

    bool operator==(const PaneCreationSummary&) const = default;
};

} // namespace zenquil
