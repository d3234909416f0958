/*
 * Builds a modal form for one new flag and hands the result to the callback given at construction.
 * Each edit of the name runs update(), which derives the message and the state of the Add button
 * afresh from the field and the catalog's ids; no verdict is stored in between. Add leads to
 * submit(), which checks once more, reports the name and type, and then closes the dialog. Cancel
 * closes it without calling back.
 */
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zenquil {

AddCustomFlagSheet::AddCustomFlagSheet(std::function<QStringList()> existingIDs,
                                       std::function<void(const QString&, bool)> onAdd, QWidget* parent)
    : QDialog(parent)
    , existingIDs_(std::move(existingIDs))
    , onAdd_(std::move(onAdd))
{
    setObjectName(QStringLiteral("add-custom-flag-sheet"));
    SheetParts::prepareSheet(*this);
    setFixedWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(SheetParts::label(QStringLiteral("Add Custom Flag"), TextStyle::Headline, Theme::primaryLabel(), this));

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(8);
    nameBlock->addWidget(SheetParts::label(QStringLiteral("Flag Name"), TextStyle::Subheadline, Theme::secondaryLabel(), this));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("add-custom-flag-name-field"));
    name_->setPlaceholderText(QStringLiteral("--my-flag"));
    name_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    nameBlock->addWidget(name_);
    message_ = SheetParts::label(QString(), TextStyle::Caption, Theme::systemRed(), this);
    message_->setObjectName(QStringLiteral("add-custom-flag-message"));
    message_->setWordWrap(true);
    nameBlock->addWidget(message_);
    layout->addLayout(nameBlock);

    auto* typeBlock = new QVBoxLayout;
    typeBlock->setSpacing(8);
    typeBlock->addWidget(SheetParts::label(QStringLiteral("Flag Type"), TextStyle::Subheadline, Theme::secondaryLabel(), this));
    // The group is exclusive and starts with Boolean checked, so one of the two is checked at any
    // time. That lets submit() read text_ alone: unchecked means Boolean.
    auto* group = new QButtonGroup(this);
    boolean_ = new QRadioButton(QStringLiteral("Boolean"), this);
    boolean_->setObjectName(QStringLiteral("add-custom-flag-type-boolean"));
    text_ = new QRadioButton(QStringLiteral("Text"), this);
    text_->setObjectName(QStringLiteral("add-custom-flag-type-text"));
    group->addButton(boolean_);
    group->addButton(text_);
    boolean_->setChecked(true);
    typeBlock->addWidget(boolean_);
    typeBlock->addWidget(text_);
    layout->addLayout(typeBlock);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = SheetParts::button(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("add-custom-flag-cancel-button"));
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("add-custom-flag-add-button"));
    add_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddCustomFlagSheet::submit);
    connect(name_, &QLineEdit::textChanged, this, &AddCustomFlagSheet::update);
    // Sets the state for the empty field: message hidden, Add disabled. It has to come after
    // message_ and add_ are created, since it uses both.
    update();
}

// The comparison is exact and case-sensitive: with "--debug" in the catalog, "--Debug" still
// passes, and so does "--debug" with a trailing space.
bool AddCustomFlagSheet::isValid() const
{
    const QString name = name_->text();
    return !name.isEmpty() && name.startsWith(QLatin1String("--")) && !existingIDs_().contains(name);
}

// Tests in the same order as isValid(), so a rule added to one belongs in the other. An empty name
// is the one case that is invalid yet gives no message.
QString AddCustomFlagSheet::message() const
{
    const QString name = name_->text();
    if (name.isEmpty())
        return {};
    if (!name.startsWith(QLatin1String("--")))
        return QStringLiteral("Flag name must start with \"--\".");
    if (existingIDs_().contains(name))
        return QStringLiteral("A flag with this name already exists.");
    return {};
}

// Hides QWidget::update(): a call by this name inside the class revalidates the form and does not
// request a repaint.
void AddCustomFlagSheet::update()
{
    const QString text = message();
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    add_->setEnabled(isValid());
}

void AddCustomFlagSheet::submit()
{
    // The catalog may have gained this name since the last keystroke, while Add was still enabled.
    // The sheet then stays open and shows why.
    if (!isValid()) {
        update();
        return;
    }
    onAdd_(name_->text(), text_->isChecked());
    accept();
}

} // namespace zenquil
