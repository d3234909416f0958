/*
 * Asks for the name of a new environment variable and hands it to a callback. Each edit runs
 * update, which derives the message and the state of the Add button from the text and the names
 * already taken. Submitting checks the name once more, passes on the trimmed form and closes the
 * sheet; cancelling calls nothing.
 */
#include "Views/Settings/Harnesses/AddCustomEnvVarSheet.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Covers tabs and Unicode space separators, including the no-break space, but not line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

} // namespace

// Both callbacks are called without a test, so neither may be empty. The names come from a
// function, not a list, so each check sees the current ones.
AddCustomEnvVarSheet::AddCustomEnvVarSheet(std::function<QStringList()> existingIDs,
                                           std::function<void(const QString&)> onAdd, QWidget* parent)
    : QDialog(parent)
    , existingIDs_(std::move(existingIDs))
    , onAdd_(std::move(onAdd))
{
    setObjectName(QStringLiteral("add-custom-env-var-sheet"));
    SheetParts::prepareSheet(*this);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    // Lets the sheet's size limits follow its contents, which change as the message appears and
    // disappears.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(
        SheetParts::label(QStringLiteral("Add Custom Env Var"), TextStyle::Headline, Theme::primaryLabel(), this));

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(8);
    nameBlock->addWidget(
        SheetParts::label(QStringLiteral("Variable Name"), TextStyle::Subheadline, Theme::secondaryLabel(), this));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("add-custom-env-var-name-field"));
    name_->setPlaceholderText(QStringLiteral("MY_CUSTOM_VAR"));
    name_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    nameBlock->addWidget(name_);
    message_ = SheetParts::label(QString(), TextStyle::Caption, Theme::systemRed(), this);
    message_->setObjectName(QStringLiteral("add-custom-env-var-message"));
    message_->setWordWrap(true);
    nameBlock->addWidget(message_);
    layout->addLayout(nameBlock);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = SheetParts::button(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("add-custom-env-var-cancel-button"));
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("add-custom-env-var-add-button"));
    // Lets the Return key submit from the name field.
    add_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddCustomEnvVarSheet::submit);
    connect(name_, &QLineEdit::textChanged, this, &AddCustomEnvVarSheet::update);
    // Sets the starting state: no message, and Add disabled because the name is empty.
    update();
}

// Strips blanks at both ends only, so a tab, "MY_VAR" and a space give "MY_VAR". Blanks inside
// stay and fail the pattern; a name of blanks alone becomes empty.
QString AddCustomEnvVarSheet::trimmedName(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

bool AddCustomEnvVarSheet::isWellFormed(const QString& name)
{
    // The whole name must match, and only ASCII letters count: "_A1" passes, "1A" and "A-B" do
    // not.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return pattern.match(name).hasMatch();
}

bool AddCustomEnvVarSheet::isValid() const
{
    const QString name = trimmedName(name_->text());
    return !name.isEmpty() && !existingIDs_().contains(name) && isWellFormed(name);
}

QString AddCustomEnvVarSheet::message() const
{
    const QString typed = name_->text();
    // An untouched field shows no complaint, though Add stays disabled.
    if (typed.isEmpty())
        return {};
    if (existingIDs_().contains(typed))
        return QStringLiteral("An environment variable with this name already exists.");
    if (!isValid())
        return QStringLiteral(
            "Variable name must start with a letter or underscore and contain only letters, digits, or underscores.");
    return {};
}

// Hides QWidget::update, so calling it on this class refreshes the message and button and does not
// request a repaint.
void AddCustomEnvVarSheet::update()
{
    const QString text = message();
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    add_->setEnabled(isValid());
}

void AddCustomEnvVarSheet::submit()
{
    // The taken names may have changed since the last edit, so the name is checked again. On
    // failure the sheet stays open and is brought up to date.
    if (!isValid()) {
        update();
        return;
    }
    onAdd_(trimmedName(name_->text()));
    accept();
}

} // namespace zenquil
