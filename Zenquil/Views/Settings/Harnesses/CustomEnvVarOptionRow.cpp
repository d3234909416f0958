/*
 * Shows one user-defined environment variable with its switches and an editable default value.
 * Clicks and typed text are written through the EntryBinding, which finds the entry by id each
 * time, and refresh() brings the stored state back into the widgets. An entry marked
 * isAppControlled is shown locked, and edits to its value are ignored.
 */
#include "Views/Settings/Harnesses/CustomEnvVarOptionRow.h"

#include "Views/Settings/Harnesses/CatalogToggles.h"
#include "Views/Settings/Harnesses/EnvVarValueField.h"
#include "Views/Settings/Harnesses/RowParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

CustomEnvVarOptionRow::CustomEnvVarOptionRow(EntryBinding<EnvVarConfig> option, std::function<void()> onChange,
                                             std::function<void()> onDelete, QWidget* parent)
    : CatalogRow(parent)
    , option_(std::move(option))
    , onChange_(std::move(onChange))
    , onDelete_(std::move(onDelete))
{
    const EnvVarConfig entry = option_.get().value_or(EnvVarConfig{});
    setObjectName(QStringLiteral("settings-env-var-row-") + entry.id);
    QVBoxLayout* layout = RowParts::rowLayout(this);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(RowParts::idLabel(entry.id, this), 1);
    toggles_ = new CatalogToggles(QStringLiteral("settings-env-var-show-") + entry.id,
                                  QStringLiteral("settings-env-var-default-on-") + entry.id, this);
    line->addWidget(toggles_, 0, Qt::AlignVCenter);
    delete_ = RowParts::deleteButton(QStringLiteral("settings-env-var-delete-") + entry.id, this);
    line->addSpacing(8);
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    layout->addLayout(line);

    value_ = new EnvVarValueField(entry.id, this);
    layout->addWidget(value_);

    connect(toggles_, &CatalogToggles::showToggled, this, [this](bool on) {
        option_.setShown(on, onChange_);
        refresh();
    });
    connect(toggles_, &CatalogToggles::defaultOnToggled, this, [this](bool on) {
        option_.setDefaultOn(on, onChange_);
        refresh();
    });
    // Runs at each keystroke. The entry is read afresh because set() replaces it whole: an older
    // copy would undo changes made elsewhere to its other fields. Going from "a" to "ab" stores
    // "ab", and a refresh caused by that write finds the same text in the field, so the cursor
    // stays put.
    connect(value_, &EnvVarValueField::edited, this, [this](const QString& text) {
        std::optional<EnvVarConfig> current = option_.get();
        if (!current || current->isAppControlled || current->defaultValue == text)
            return;
        current->defaultValue = text;
        option_.set(*current);
        onChange_();
    });
    connect(delete_, &QToolButton::clicked, this, [this] { onDelete_(); });
    refresh();
}

void CustomEnvVarOptionRow::refresh()
{
    const std::optional<EnvVarConfig> entry = option_.get();
    if (!entry)
        return;
    toggles_->display(entry->isAvailable, entry->isDefaultEnabled, entry->isAppControlled);
    value_->setVisible(entry->isAvailable);
    // Filled in even while hidden, so the field is up to date when "Show" brings it back.
    value_->display(entry->defaultValue, entry->isAppControlled);
}

} // namespace zenquil
