#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zenquil {

// Names a new flag of a tool and says whether it takes a text value. The name is used exactly
// as typed; it must begin with "--" and be new to the catalog, which is asked again at every
// check (the catalog can change while the sheet is open).
class AddCustomFlagSheet : public QDialog {
    Q_OBJECT
public:
    AddCustomFlagSheet(std::function<QStringList()> existingIDs, std::function<void(const QString&, bool)> onAdd,
                       QWidget* parent = nullptr);

    bool isValid() const;
    // The message under the field for the name as it stands; empty for none.
    QString message() const;

    QLineEdit* nameField() const { return name_; }
    QRadioButton* booleanChoice() const { return boolean_; }
    QRadioButton* textChoice() const { return text_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* addButton() const { return add_; }

private:
    void update();
    void submit();

    std::function<QStringList()> existingIDs_;
    std::function<void(const QString&, bool)> onAdd_;
    QLineEdit* name_ = nullptr;
    QLabel* message_ = nullptr;
    QRadioButton* boolean_ = nullptr;
    QRadioButton* text_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace zenquil
