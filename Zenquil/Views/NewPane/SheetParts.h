#pragma once

#include "Views/Fonts.h"

#include <QColor>
#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace zenquil {

// The small pieces the New Pane sheets share: plain labels in a text style and colour, the
// sheet frame and the bottom row.
class SheetParts {
public:
    SheetParts() = delete;

    // A plain-text label (typed names never render as markup).
    static QLabel* label(const QString& text, TextStyle style, const QColor& color, QWidget* parent = nullptr);
    static QLabel* monospacedLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent = nullptr);
    static void setForeground(QWidget* widget, const QColor& color);
    // The dark window background and padding of every sheet here.
    static void prepareSheet(QDialog& sheet);
    // A button that never answers Return: only the sheet's one default button does.
    static QPushButton* button(const QString& text, QWidget* parent = nullptr);
    // A flat button in the caption font and the accent colour.
    static QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
    // One checkable segment of a segmented picker; the checked one is filled with the accent.
    static QToolButton* segment(const QString& text, QWidget* parent = nullptr);
};

} // namespace zenquil
