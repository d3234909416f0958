#pragma once

#include <QString>

class QLabel;
class QPushButton;

namespace zenquil {

// The setup wizard's text styles and buttons. No button answers Return or any other key.
class OnboardingWizardParts {
public:
    OnboardingWizardParts() = delete;

    // A page title: bold, a size up from the headline.
    static QLabel* title(const QString& text);
    // A wrapped description in the body font and the secondary colour.
    static QLabel* description(const QString& text);
    static QPushButton* borderedButton(const QString& text, const QString& objectName);
    // Filled with the accent colour: the page's way forward.
    static QPushButton* prominentButton(const QString& text, const QString& objectName);
    static QPushButton* linkButton(const QString& text, const QString& objectName);

    static constexpr int kTitlePixelSize = 17;
};

} // namespace zenquil
