/*
 * Builds the layout, labels and buttons that catalog rows have in common, so that they share
 * margins, fonts and colours. The functions keep no state, and the buttons come back unconnected:
 * the caller attaches the click handler.
 */
#include "Views/Settings/Harnesses/RowParts.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

QVBoxLayout* RowParts::rowLayout(QWidget* row)
{
    // Passing the row installs the layout on it, so the row must not have a layout yet.
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    return layout;
}

QLabel* RowParts::idLabel(const QString& id, QWidget* parent)
{
    QLabel* label = SheetParts::label(id, TextStyle::Body, Theme::primaryLabel(), parent);
    // Replaces the font set by SheetParts::label() with a monospaced one of the same text style.
    QFont font = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* RowParts::caption(const QString& text, QWidget* parent)
{
    QLabel* label = SheetParts::label(text, TextStyle::Caption, Theme::secondaryLabel(), parent);
    label->setWordWrap(true);
    return label;
}

// Without the symbol the button shows its accessible name as text, so it is not left blank.
// `symbol` is read as Latin-1.
QToolButton* RowParts::symbolButton(const char* symbol, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    const QString name = QString::fromLatin1(symbol);
    if (SymbolIcon::isAvailable(name))
        button->setIcon(SymbolIcon::icon(name, Theme::secondaryLabel()));
    else
        button->setText(accessibleName);
    return button;
}

// Has the same fallback as symbolButton(), which draws its icon in the secondary label colour
// instead of red.
QToolButton* RowParts::deleteButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Delete"));
    if (SymbolIcon::isAvailable(u"trash"))
        button->setIcon(SymbolIcon::icon(u"trash", Theme::systemRed()));
    else
        button->setText(QStringLiteral("Delete"));
    return button;
}

} // namespace zenquil
