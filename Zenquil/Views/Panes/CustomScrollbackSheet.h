#pragma once

#include "Models/ScrollbackLimit.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;

namespace zenquil {

class ScrollbackLimitEditor;

// The sheet that sets one pane's scrollback to a custom value: the scrollback editor over a
// draft limit (no value: follow the global default) with Cancel and Apply. It stores nothing:
// Apply closes the sheet and hands the limit to request to onApply; Cancel (or Escape) closes
// it and leaves everything as it was. Window-modal; open it with open(). Deletes itself once
// closed.
class CustomScrollbackSheet : public QDialog {
    Q_OBJECT
public:
    using ApplyHandler = std::function<void(const std::optional<ScrollbackLimit>&)>;

    CustomScrollbackSheet(const std::optional<ScrollbackLimit>& draft, const QString& linesText,
                          const ScrollbackLimit& globalDefault, ApplyHandler onApply, QWidget* parent);

    const std::optional<ScrollbackLimit>& draft() const { return draft_; }
    const QString& linesText() const { return linesText_; }
    ScrollbackLimitEditor* editor() const { return editor_; }

    // A finite draft takes the typed count when the text reads as a whole number (clamped to
    // 100...50,000); every other draft and text give the draft unchanged.
    static std::optional<ScrollbackLimit> requestedLimit(const std::optional<ScrollbackLimit>& draft,
                                                         const QString& linesText);

private:
    void apply();

    std::optional<ScrollbackLimit> draft_;
    QString linesText_;
    ApplyHandler onApply_;
    ScrollbackLimitEditor* editor_ = nullptr;
};

} // namespace zenquil
