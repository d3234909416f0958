#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

// The New Pane form's state of one command-line option or environment variable.
struct OptionState {
    bool enabled = false;
    // An option's single value (empty for a bare flag or none), or a variable's value.
    QString value;
    // The chosen values of an option that takes several, in order; always empty for variables.
    QStringList values;

    bool operator==(const OptionState&) const = default;
};

} // namespace zenquil
