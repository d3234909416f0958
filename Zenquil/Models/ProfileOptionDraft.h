#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// The editing state of one option or variable in the profile editor and the New Pane sheet.
// A default-constructed draft is the one used for an id that has no draft.
struct ProfileOptionDraft {
    bool enabled = false;
    QString value;      // empty when none
    QStringList values; // multi-value options only; empty when none
    bool showOnPaneCreate = false;

    bool operator==(const ProfileOptionDraft&) const = default;
};

} // namespace zenquil
