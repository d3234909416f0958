/*
 * Keeps an editable list of preset lines in step with a stored list it reaches only through its
 * bindings. Each line on screen has a draft in drafts_, tied to it by id; typing or removing
 * changes the draft, and commit() then rebuilds the stored list from all drafts. The checkbox
 * bypasses the drafts and writes its own binding. Both paths store first and call onChange_
 * afterwards, so the listener finds the new value in place.
 */
#include "Views/Settings/Harnesses/CLIOptionPresetEditor.h"

#include "Models/CLIOptionConfig.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/Harnesses/RowParts.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

CLIOptionPresetEditor::CLIOptionPresetEditor(QString optionID, Bindings bindings, std::function<void()> onChange,
                                             QWidget* parent)
    : QWidget(parent)
    , optionID_(std::move(optionID))
    , bindings_(std::move(bindings))
    , onChange_(std::move(onChange))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);

    allowMultiple_ = new QCheckBox(QStringLiteral("Allow multiple selections"), this);
    allowMultiple_->setObjectName(QStringLiteral("settings-cli-option-allow-multi-") + optionID_);
    allowMultiple_->setFont(Fonts::font(TextStyle::Caption));
    allowMultiple_->setToolTip(QString::fromLatin1(kAllowMultipleHelp));
    layout->addWidget(allowMultiple_);
    // Skips the write and onChange_ when the stored value already equals the new state.
    connect(allowMultiple_, &QCheckBox::toggled, this, [this](bool on) {
        if (bindings_.allowsMultipleValues() == on)
            return;
        bindings_.setAllowsMultipleValues(on);
        onChange_();
    });

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(SheetParts::label(QStringLiteral("Preset values"), TextStyle::Caption, Theme::secondaryLabel(), this));
    header->addStretch(1);
    QToolButton* add = RowParts::symbolButton("plus.circle", QStringLiteral("Add preset value"), this);
    add->setObjectName(QStringLiteral("settings-cli-option-preset-add-") + optionID_);
    header->addWidget(add);
    layout->addLayout(header);
    // A new line commits nothing until something is typed into it.
    connect(add, &QToolButton::clicked, this, [this] {
        drafts_.append(PresetDraft{});
        addLine(drafts_.last());
    });

    lines_ = new QVBoxLayout;
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(4);
    layout->addLayout(lines_);

    // The text goes in through the field's constructor, before textChanged is connected, so
    // filling the lines does not commit anything.
    for (const QString& value : bindings_.presetValues()) {
        drafts_.append(PresetDraft{QUuid::createUuid(), value});
        addLine(drafts_.last());
    }
    refresh();
}

void CLIOptionPresetEditor::refresh()
{
    // Without the blocker, setChecked() would emit toggled and run the handler meant for the
    // user's clicks.
    const QSignalBlocker block(allowMultiple_);
    allowMultiple_->setChecked(bindings_.allowsMultipleValues());
}

// Appends at the bottom, as callers do with drafts_, so drafts and lines stay in the same order.
// The reference points into drafts_ and may dangle once the list changes, so the handlers keep a
// copy of the id instead.
void CLIOptionPresetEditor::addLine(const PresetDraft& draft)
{
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* field = new QLineEdit(draft.value, line);
    field->setObjectName(QStringLiteral("settings-cli-option-preset-value-") + optionID_);
    field->setPlaceholderText(QStringLiteral("Value"));
    field->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption)));
    row->addWidget(field, 1);
    QToolButton* remove = RowParts::symbolButton("minus.circle", QStringLiteral("Remove preset value"), line);
    remove->setObjectName(QStringLiteral("settings-cli-option-preset-remove-") + optionID_);
    row->addWidget(remove);
    lines_->addWidget(line);

    // An id stays right when other lines go, where an index would shift: after removing the first
    // of a, b, c, the line for c moves from index 2 to 1.
    const QUuid id = draft.id;
    connect(field, &QLineEdit::textChanged, this, [this, id](const QString& text) {
        for (PresetDraft& d : drafts_) {
            if (d.id == id)
                d.value = text;
        }
        commit();
    });
    connect(remove, &QToolButton::clicked, this, [this, id, line] { removeLine(id, line); });
}

void CLIOptionPresetEditor::removeLine(const QUuid& id, QWidget* line)
{
    // The draft has to go before commit(), which stores whatever drafts_ still holds.
    drafts_.removeIf([&id](const PresetDraft& d) { return d.id == id; });
    // The line holds the button being clicked: out of the tree now, deleted afterwards.
    lines_->removeWidget(line);
    line->hide();
    line->setParent(nullptr);
    line->deleteLater();
    commit();
}

// Sends the complete list each time, never a single change. The normalised result is not written
// back to the fields, so the text and cursor stay put while the user types.
void CLIOptionPresetEditor::commit()
{
    QStringList values;
    values.reserve(drafts_.size());
    for (const PresetDraft& d : drafts_)
        values.append(d.value);
    bindings_.setPresetValues(CLIOptionConfig::normalizedPresetValues(values));
    onChange_();
}

} // namespace zenquil
