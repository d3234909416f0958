#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace zenquil {

// Small building blocks shared by the dashboard views.
class DashboardWidgets {
public:
    DashboardWidgets() = delete;

    // A thin separator line in the label colour the dividers use.
    static QFrame* divider(Qt::Orientation orientation, QWidget* parent = nullptr);
    // A plain-text label (never rich text) in a font and colour.
    static QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    // A label showing a symbol at a size, tinted.
    static QLabel* symbol(const QString& name, int size, const QColor& tint, QWidget* parent = nullptr);
    // Fills the widget's background with a colour.
    static void fill(QWidget* widget, const QColor& colour);
    // Sets a label's text colour.
    static void setTextColour(QWidget* widget, const QColor& colour);
    // A monospaced font at a pixel size and weight.
    static QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);
};

} // namespace zenquil
