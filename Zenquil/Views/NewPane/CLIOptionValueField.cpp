/*
 * Edits the value or values of one command line option, with widgets chosen once from the option's
 * configuration: nothing, a text field, or a preset menu with a field for custom text. User
 * actions change value_ or values_, emit the matching signal and in most cases call refresh(),
 * which writes the state back into the widgets. The caller can replace that state through
 * setState(), which emits nothing. The form does not change after construction, and methods that
 * belong to another form return without effect.
 */
#include "Views/NewPane/CLIOptionValueField.h"

#include "Support/TextTrim.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// The kind of value is decided before the presets: a bare flag shows nothing even with presets.
int formFor(const CLIOptionConfig& option)
{
    if (option.optionType().isBoolean())
        return 0;
    if (option.presetValues.isEmpty())
        return 1;
    return option.allowsMultipleValues ? 3 : 2;
}

QLineEdit* oneLineField(const QString& placeholder, const QString& objectName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setObjectName(objectName);
    field->setClearButtonEnabled(false);
    return field;
}

} // namespace

CLIOptionValueField::CLIOptionValueField(CLIOptionConfig option, QString value, QStringList values, bool enabled,
                                         QWidget* parent)
    : QWidget(parent)
    , option_(std::move(option))
    , form_(Form(formFor(option_)))
    , value_(std::move(value))
    , values_(std::move(values))
    , enabled_(enabled)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QString placeholder = option_.optionType().placeholder;
    switch (form_) {
    // No child widgets are made here, so the widget pointers must not be used in this form;
    // refresh() returns before touching them.
    case Form::Nothing:
        setAttribute(Qt::WA_TranslucentBackground);
        break;
    case Form::Text:
        textField_ = oneLineField(placeholder, QStringLiteral("cli-option-value-field-") + option_.id, this);
        // textEdited reports typing only, not setText(), so refresh() can write to the field
        // without setting off another edit.
        connect(textField_, &QLineEdit::textEdited, this, [this](const QString& text) {
            value_ = text;
            emit valueEdited(value_);
        });
        layout->addWidget(textField_);
        break;
    case Form::Single:
    case Form::Multiple:
        menuButton_ = new QToolButton(this);
        menuButton_->setObjectName(QStringLiteral("cli-option-value-menu-") + option_.id);
        menuButton_->setPopupMode(QToolButton::InstantPopup);
        menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        menuButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        menu_ = new QMenu(menuButton_);
        menuButton_->setMenu(menu_);
        buildMenu();
        layout->addWidget(menuButton_);
        customField_ = oneLineField(placeholder, QStringLiteral("cli-option-value-custom-field-") + option_.id, this);
        customField_->hide();
        if (form_ == Form::Single) {
            // No draft here: the text is the value, keystroke by keystroke.
            connect(customField_, &QLineEdit::textEdited, this, [this](const QString& text) {
                value_ = text;
                emit valueEdited(value_);
                refresh();
            });
        } else {
            // Typing only updates the draft here. It joins the values, and valuesEdited is
            // emitted, when Return is pressed.
            connect(customField_, &QLineEdit::textEdited, this, [this](const QString& text) { customDraft_ = text; });
            connect(customField_, &QLineEdit::returnPressed, this, &CLIOptionValueField::addCustomDraft);
        }
        layout->addWidget(customField_);
        break;
    }
    refresh();
}

// An unfinished custom draft and an open custom field survive this call, since neither is part of
// the state passed in.
void CLIOptionValueField::setState(const QString& value, const QStringList& values, bool enabled)
{
    value_ = value;
    values_ = values;
    enabled_ = enabled;
    refresh();
}

QString CLIOptionValueField::multiSelectSummary(const QStringList& values)
{
    if (values.isEmpty())
        return QStringLiteral("Select…");
    if (values.size() == 1)
        return values.first();
    return QString::number(values.size()) + QStringLiteral(" selected");
}

void CLIOptionValueField::choosePreset(const QString& preset)
{
    if (form_ != Form::Single)
        return;
    value_ = preset;
    // Picking a preset closes the custom field; refresh() then hides it.
    isEditingCustom_ = false;
    emit valueEdited(value_);
    refresh();
}

void CLIOptionValueField::chooseCustom()
{
    if (form_ != Form::Single && form_ != Form::Multiple)
        return;
    // Only opens the field. The value stays as it is until something is typed or, with multiple
    // values, added.
    isEditingCustom_ = true;
    refresh();
}

void CLIOptionValueField::setPresetSelected(const QString& preset, bool selected)
{
    if (form_ != Form::Multiple)
        return;
    // Works on a copy, so that nothing is stored or emitted when the preset is already in the
    // wanted state. Removal takes out every copy: removing a from a, b, a leaves b.
    QStringList next = values_;
    if (selected) {
        if (next.contains(preset))
            return;
        next.append(preset);
    } else {
        if (next.removeAll(preset) == 0)
            return;
    }
    values_ = next;
    // Emitted before refresh(), so if a slot answers with setState(), the widgets end up showing
    // the caller's values.
    emit valuesEdited(values_);
    refresh();
}

void CLIOptionValueField::addCustomDraft()
{
    if (form_ != Form::Multiple)
        return;
    // Spaces and tabs around the draft are dropped before the checks, so " x " counts as a
    // duplicate of "x". A rejected draft stays in the field for further editing, while an accepted
    // one clears it and leaves the field open for the next.
    const QString trimmed = TextTrim::spacesAndTabs(customDraft_);
    if (trimmed.isEmpty() || values_.contains(trimmed))
        return;
    values_.append(trimmed);
    customDraft_.clear();
    emit valuesEdited(values_);
    refresh();
}

void CLIOptionValueField::refresh()
{
    const QString placeholder = option_.optionType().placeholder;
    switch (form_) {
    case Form::Nothing: return;
    case Form::Text:
        // setText() moves the cursor to the end. Writing only on a difference keeps it in place
        // while the user types in the middle of the text.
        if (textField_->text() != value_)
            textField_->setText(value_);
        textField_->setEnabled(enabled_);
        return;
    case Form::Single:
        menuButton_->setText(value_.isEmpty() ? placeholder : value_);
        // The field follows the value even while hidden, so opening it after choosing a preset
        // starts from that preset's text.
        if (customField_->text() != value_)
            customField_->setText(value_);
        break;
    case Form::Multiple:
        menuButton_->setText(multiSelectSummary(values_));
        if (customField_->text() != customDraft_)
            customField_->setText(customDraft_);
        break;
    }
    // Reached by the two menu forms only; the other two have returned, and their menu widgets do
    // not exist.
    menuButton_->setEnabled(enabled_);
    customField_->setEnabled(enabled_);
    customField_->setVisible(isEditingCustom_);
    updateMenu();
}

void CLIOptionValueField::buildMenu()
{
    // The presets are fixed for the field's life: the items are made once and only their
    // marks follow the state, so no item is deleted while it reports a click.
    for (const QString& preset : option_.presetValues) {
        QAction* action = menu_->addAction(preset);
        presetActions_.append(action);
        if (form_ == Form::Single) {
            connect(action, &QAction::triggered, this, [this, preset] { choosePreset(preset); });
        } else {
            action->setCheckable(true);
            // A checkable action flips its own mark when clicked, so the new state arrives with
            // the signal and need not be worked out from values_.
            connect(action, &QAction::toggled, this, [this, preset](bool on) { setPresetSelected(preset, on); });
        }
    }
    menu_->addSeparator();
    QAction* custom = menu_->addAction(form_ == Form::Single ? QStringLiteral("Custom…") : QStringLiteral("Add custom…"));
    custom->setObjectName(QStringLiteral("custom"));
    connect(custom, &QAction::triggered, this, &CLIOptionValueField::chooseCustom);
}

void CLIOptionValueField::updateMenu()
{
    for (int i = 0; i < presetActions_.size(); ++i) {
        QAction* action = presetActions_[i];
        // Actions and presets are matched by index, which holds because buildMenu() appends one
        // action per preset in the same order.
        const QString& preset = option_.presetValues[i];
        if (form_ == Form::Single) {
            // Exact, case-sensitive: a value that differs in case is a custom value.
            const bool chosen = value_ == preset;
            action->setIcon(chosen ? SymbolIcon::icon(u"checkmark", Theme::primaryLabel()) : QIcon());
            action->setProperty("checkmark", chosen);
        } else {
            // Without the blocker, setChecked() would emit toggled and re-enter
            // setPresetSelected() in the middle of a refresh.
            const QSignalBlocker blocker(action);
            action->setChecked(values_.contains(preset));
        }
    }
}

} // namespace zenquil
