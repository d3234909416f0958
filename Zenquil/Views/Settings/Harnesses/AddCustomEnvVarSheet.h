#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zenquil {

// Names a new environment variable of a tool. The name is taken without the blanks around it
// (spaces and tabs, not line breaks), must be a letter or underscore followed by letters,
// digits and underscores, and must be new to the catalog, which is asked again at every check.
class AddCustomEnvVarSheet : public QDialog {
    Q_OBJECT
public:
    AddCustomEnvVarSheet(std::function<QStringList()> existingIDs, std::function<void(const QString&)> onAdd,
                         QWidget* parent = nullptr);

    // Without spaces (any Unicode space separator) and tabs at either end.
    static QString trimmedName(const QString& name);
    // The whole text must match: a line break is never part of a valid name.
    static bool isWellFormed(const QString& name);

    bool isValid() const;
    QString message() const;

    QLineEdit* nameField() const { return name_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* addButton() const { return add_; }

private:
    void update();
    void submit();

    std::function<QStringList()> existingIDs_;
    std::function<void(const QString&)> onAdd_;
    QLineEdit* name_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace zenquil
