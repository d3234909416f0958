#include "Views/Onboarding/OnboardingEditorFactories.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace zenquil {

namespace {

// Stands in for an editor this build does not have yet.
QWidget* placeholder(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = SheetParts::label(text, TextStyle::Body, Theme::secondaryLabel(), box);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

} // namespace

OnboardingEditorFactories OnboardingEditorFactories::standard()
{
    OnboardingEditorFactories factories;
    factories.makeStatusLineEditor = [](ValueBinding<StatusLineConfig>, QWidget* parent) {
        return placeholder(QStringLiteral("onboarding-statusline-editor-placeholder"),
                           QStringLiteral("The layout editor is not available in this build. Save keeps the "
                                          "default layout; you can change it later in Settings."),
                           parent);
    };
    factories.makeProfilesContent = [](AppSettings&, QWidget* parent) {
        return placeholder(QStringLiteral("onboarding-profiles-placeholder"),
                           QStringLiteral("Profiles can be created later in Settings → Profiles."), parent);
    };
    return factories;
}

} // namespace zenquil
