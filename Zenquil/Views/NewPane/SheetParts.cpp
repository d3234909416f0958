#include "Views/NewPane/SheetParts.h"

#include "Views/Theme.h"

#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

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
    Theme::setForeground(widget, color, {QPalette::WindowText, QPalette::ButtonText, QPalette::Text});
}

void SheetParts::prepareSheet(QDialog& sheet)
{
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAutoFillBackground(true);
    QPalette p = sheet.palette();
    p.setColor(QPalette::Window, Theme::windowBackground());
    sheet.setPalette(p);
}

QPushButton* SheetParts::button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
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

} // namespace zenquil
