#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zenquil {

// Pieces the catalog rows share.
class RowParts {
public:
    RowParts() = delete;

    // The row's outer stack: leading, 6 between lines, 8 above and below.
    static QVBoxLayout* rowLayout(QWidget* row);
    // The entry's id in the body size, monospaced, medium weight.
    static QLabel* idLabel(const QString& id, QWidget* parent);
    // A secondary caption that wraps.
    static QLabel* caption(const QString& text, QWidget* parent);
    // A borderless button drawing only a symbol.
    static QToolButton* symbolButton(const char* symbol, const QString& accessibleName, QWidget* parent);
    // The red trash button of a user-added entry.
    static QToolButton* deleteButton(const QString& objectName, QWidget* parent);
};

} // namespace zenquil
