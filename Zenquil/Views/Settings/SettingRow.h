#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace zenquil {

class DefaultValueLabel;

// The row most settings pages show one setting in: title, description and, when the setting
// has one, its default on the leading side; the control on the trailing side.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the control.
    SettingRow(const QString& title, const QString& description, const std::optional<QString>& defaultValue,
               QWidget* control, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    // Null without a default value.
    DefaultValueLabel* defaultValueLabel() const { return default_; }
    QWidget* control() const { return control_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    DefaultValueLabel* default_ = nullptr;
    QWidget* control_ = nullptr;
};

} // namespace zenquil
