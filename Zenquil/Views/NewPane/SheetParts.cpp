/*
 * Makes the labels, buttons and picker segments that sheets are put together from, and gives a
 * dialog its modality and background. The specialised makers build on the plain ones and then
 * change font or colour, with palette colours going through setForeground(). No state is kept
 * between calls apart from one cached style string. A widget made without a parent has no owner
 * until the caller adds it to a layout or gives it one.
 */
#include "Views/NewPane/SheetParts.h"

#include "Views/Theme.h"

#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

namespace zenquil {

QLabel* SheetParts::label(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(Fonts::font(style));
    setForeground(l, color);
    return l;
}

QLabel* SheetParts::monospacedLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent)
{
    QLabel* l = label(text, TextStyle::Caption, color, parent);
    l->setFont(Fonts::monospaced(pixelSize));
    return l;
}

void SheetParts::setForeground(QWidget* widget, const QColor& color)
{
    // Three roles are set because labels draw with WindowText, buttons with ButtonText and text
    // fields with Text, so one call suits different kinds of widget.
    Theme::setForeground(widget, color, {QPalette::WindowText, QPalette::ButtonText, QPalette::Text});
}

void SheetParts::prepareSheet(QDialog& sheet)
{
    // Window modal blocks the sheet's parent windows only; unrelated windows of the application
    // stay usable.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAutoFillBackground(true);
    QPalette p = sheet.palette();
    p.setColor(QPalette::Window, Theme::windowBackground());
    sheet.setPalette(p);
}

QPushButton* SheetParts::button(const QString& text, QWidget* parent)
{
    // Shown as written: an ampersand is text here, never a mnemonic marker.
    auto* b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and a focused one
    // would then take Return away from the default button.
    b->setAutoDefault(false);
    return b;
}

QPushButton* SheetParts::linkButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent);
    b->setFlat(true);
    b->setFont(Fonts::font(TextStyle::Caption));
    b->setCursor(Qt::PointingHandCursor);
    setForeground(b, Theme::accent());
    return b;
}

QToolButton* SheetParts::segment(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Makes the segment checkable but not exclusive; unchecking the others is left to the button
    // group the caller adds it to.
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Fusion draws a checked tool button a shade darker, which the dark palette hides.
    static const QString style = QStringLiteral(
        "QToolButton { color: %1; background-color: %2; border: 1px solid %3; padding: 3px 10px; }"
        "QToolButton:hover:!checked { background-color: %4; }"
        "QToolButton:checked { color: white; background-color: %5; border-color: %5; }"
        "QToolButton:disabled { color: %6; }")
        .arg(Theme::primaryLabel().name(QColor::HexArgb), Theme::card().name(QColor::HexArgb),
             QColor::fromRgbF(0.3, 0.3, 0.3).name(), QColor::fromRgbF(0.2, 0.2, 0.2).name(), Theme::accent().name(),
             Theme::tertiaryLabel().name(QColor::HexArgb));
    // The string is static, so the theme colours are read at the first call and reused for later
    // segments.
    b->setStyleSheet(style);
    return b;
}

} // namespace zenquil
