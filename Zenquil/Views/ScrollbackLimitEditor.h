#pragma once

#include "Models/ScrollbackLimit.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zenquil {

// Chooses a scrollback limit: follow an inherited default, a custom count of 100...50,000
// lines, or unlimited (capped at 50,000). It holds no model: it shows the value it is given,
// reports every choice through onChange and leaves storing (and confirming) to its owner, who
// hands the new value back with setValue(). No value means "inherit".
class ScrollbackLimitEditor : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const std::optional<ScrollbackLimit>&)>;

    // The mode picker's item tags.
    static constexpr const char* kInheritTag = "inherit";
    static constexpr const char* kFiniteTag = "finite";
    static constexpr const char* kUnlimitedTag = "unlimited";

    ScrollbackLimitEditor(const std::optional<ScrollbackLimit>& value, bool allowsInheritance,
                          const ScrollbackLimit& inheritedValue, const QString& accessibilityPrefix,
                          ChangeHandler onChange, QWidget* parent = nullptr);

    const std::optional<ScrollbackLimit>& value() const { return value_; }
    // A change to a finite limit also writes its count into the lines field.
    void setValue(const std::optional<ScrollbackLimit>& value);

    // The lines field's text, which the owner keeps between evaluations.
    QString finiteLinesText() const;
    void setFiniteLinesText(const QString& text);

    // The inherited count: unlimited counts as 50,000, a finite count is clamped.
    qint64 inheritedLineCount() const { return inheritedValue_.effectiveLines(); }

    // The tag of the current mode.
    static QString modeTag(const std::optional<ScrollbackLimit>& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Every change of the lines field's text, typed or written by the editor.
    void finiteLinesTextChanged(const QString& text);

private:
    void chooseMode(int index);
    void applyLinesText();
    void refresh();

    std::optional<ScrollbackLimit> value_;
    const bool allowsInheritance_;
    const ScrollbackLimit inheritedValue_;
    ChangeHandler onChange_;

    QComboBox* modePicker_ = nullptr;
    QWidget* linesRow_ = nullptr;
    QLineEdit* linesField_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QLabel* explanation_ = nullptr;
};

} // namespace zenquil
