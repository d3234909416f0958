#pragma once

#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace zenquil {

// A whole number of seconds with a floor, stored on every accepted keystroke. Text that is
// not a signed decimal integer (an optional "+" or "-" and digits, nothing else, within 64
// bits) changes nothing; a smaller number is raised to the floor. The text is never
// rewritten while the user edits it ("3" on the way to "30" would become the floor): only
// when editing ends, or when the value changes elsewhere and the field is not being edited.
class SecondsField : public QWidget {
    Q_OBJECT
public:
    // onAccepted runs after every accepted edit, also when the stored value stayed the same.
    SecondsField(ValueBinding<qint64> value, qint64 floor, std::function<void()> onAccepted, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    // Shows the stored value, unless the user is editing the text.
    void refresh();

    // The strict reading of one edit; none for anything else.
    static std::optional<qint64> parse(QStringView text);

private:
    void edited(const QString& text);

    ValueBinding<qint64> value_;
    qint64 floor_;
    std::function<void()> onAccepted_;
    QLineEdit* edit_ = nullptr;
    bool storing_ = false;
};

} // namespace zenquil
