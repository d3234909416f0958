#pragma once

#include <QLineEdit>

namespace zenquil {

// A text field for a whole number, written and read in the widget's locale (the user's,
// unless set otherwise). The number changes only when the text reads as an integer; other
// text leaves it as it was. The text is never rewritten while the field has focus: it is
// formatted afresh when editing finishes, the value is set, or the locale changes.
class LocalizedIntegerField : public QLineEdit {
    Q_OBJECT
public:
    explicit LocalizedIntegerField(qint64 value = 0, QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    // Shows the value unless the user is typing in the field.
    void setValue(qint64 value);

signals:
    // Only for the user's edits.
    void valueEdited(qint64 value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void readText(const QString& text);
    void showValue();

    qint64 value_ = 0;
};

} // namespace zenquil
