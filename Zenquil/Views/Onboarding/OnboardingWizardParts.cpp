/*
 * Builds the wizard's labels and buttons by taking a widget from SheetParts and changing only what
 * differs: font, wrapping, object name or palette. Nothing here sets a parent, so the caller adds
 * the result to a layout, which then gives it an owner.
 */
#include "Views/Onboarding/OnboardingWizardParts.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace zenquil {

QLabel* OnboardingWizardParts::title(const QString& text)
{
    QLabel* label = SheetParts::label(text, TextStyle::Headline, Theme::primaryLabel());
    // The font is a copy, so it has to be set on the label again for the changes to show.
    QFont font = label->font();
    font.setPixelSize(kTitlePixelSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* OnboardingWizardParts::description(const QString& text)
{
    QLabel* label = SheetParts::label(text, TextStyle::Body, Theme::secondaryLabel());
    label->setWordWrap(true);
    return label;
}

QPushButton* OnboardingWizardParts::borderedButton(const QString& text, const QString& objectName)
{
    QPushButton* button = SheetParts::button(text);
    button->setObjectName(objectName);
    return button;
}

QPushButton* OnboardingWizardParts::prominentButton(const QString& text, const QString& objectName)
{
    QPushButton* button = borderedButton(text, objectName);
    // Starting from the button's own palette keeps every role that is not set here.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Theme::accent());
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    return button;
}

QPushButton* OnboardingWizardParts::linkButton(const QString& text, const QString& objectName)
{
    QPushButton* button = SheetParts::linkButton(text);
    button->setObjectName(objectName);
    return button;
}

} // namespace zenquil
