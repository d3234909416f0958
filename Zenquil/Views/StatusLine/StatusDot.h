#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace zenquil {

// The filled coloured circle that marks a pull request's state.
class StatusDot {
public:
    // A label of exactly `diameter` pixels; its "tint" property carries the colour.
    static QLabel* make(const QColor& color, int diameter, const QString& objectName);
};

} // namespace zenquil
