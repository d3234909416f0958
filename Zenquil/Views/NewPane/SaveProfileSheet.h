#pragma once

#include "Models/Harness.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace zenquil {

// Asks for the name under which the New Pane form becomes a new profile and hands it back
// trimmed; the presenter saves the profile and creates the pane. Writes nothing itself.
class SaveProfileSheet : public QDialog {
    Q_OBJECT

public:
    using SaveHandler = std::function<void(const QString& name)>;

    SaveProfileSheet(QString suggestedName, Harness harness, SaveHandler onSave, QWidget* parent = nullptr);

    QString profileName() const;
    // The name trimmed of white space and line breaks is not empty.
    bool isValid() const;
    // Hands the trimmed name on, then closes; nothing while the name is not valid.
    void submit();

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const QString suggestedName_;
    const Harness harness_;
    SaveHandler onSave_;
    QLineEdit* nameField_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace zenquil
