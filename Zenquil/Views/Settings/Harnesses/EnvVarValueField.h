#pragma once

#include <QWidget>

class QAction;
class QLineEdit;

namespace zenquil {

// "Default value" and its field. The value of a variable whose name looks secret is masked
// until the user reveals it (per row, starting hidden); the stored text is never altered.
class EnvVarValueField : public QWidget {
    Q_OBJECT
public:
    EnvVarValueField(const QString& variableName, QWidget* parent = nullptr);

    // Shows the stored value without emitting; the text under the cursor is left alone when equal.
    void display(const QString& value, bool locked);

    QLineEdit* field() const { return field_; }
    // Null when the name does not look secret.
    QAction* revealAction() const { return reveal_; }

signals:
    void edited(const QString& value);

private:
    QLineEdit* field_ = nullptr;
    QAction* reveal_ = nullptr;
};

} // namespace zenquil
