#pragma once

#include <QLabel>

namespace zenquil {

// "Default: <value>" under a setting's description.
class DefaultValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit DefaultValueLabel(const QString& value, QWidget* parent = nullptr);

    const QString& value() const { return value_; }

private:
    QString value_;
};

} // namespace zenquil
