/*
 * Shows one catalog entry and turns clicks into writes through its EntryBinding. The entry is read
 * afresh for each refresh and each preset edit, so the row holds no copy that could go stale. The
 * toggles pass onChange_ to the binding, whereas the preset editor stores through the bindings
 * built here and calls onChange_ itself.
 */
#include "Views/Settings/Harnesses/CLIOptionRow.h"

#include "Views/Settings/Harnesses/CLIOptionPresetEditor.h"
#include "Views/Settings/Harnesses/CatalogToggles.h"
#include "Views/Settings/Harnesses/RowParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zenquil {

CLIOptionRow::CLIOptionRow(EntryBinding<CLIOptionConfig> option, std::function<void()> onChange, QWidget* parent)
    : CatalogRow(parent)
    , option_(std::move(option))
    , onChange_(std::move(onChange))
{
    // The id, description and option type are taken once from this copy; refresh() updates only
    // the toggles and the multiple-selection checkbox. If the entry is already gone, a default one
    // stands in.
    const CLIOptionConfig entry = option_.get().value_or(CLIOptionConfig{});
    setObjectName(QStringLiteral("settings-cli-option-row-") + entry.id);
    QVBoxLayout* layout = RowParts::rowLayout(this);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(RowParts::idLabel(entry.id, this));
    text->addWidget(RowParts::caption(entry.description, this));
    line->addLayout(text, 1);
    toggles_ = new CatalogToggles(QStringLiteral("settings-cli-option-show-") + entry.id, QString(), this);
    line->addWidget(toggles_, 0, Qt::AlignVCenter);
    layout->addLayout(line);
    // Reads the entry back after the write, so the toggles show what was stored and not merely
    // what was clicked.
    connect(toggles_, &CatalogToggles::showToggled, this, [this](bool on) {
        option_.setShown(on, onChange_);
        refresh();
    });
    connect(toggles_, &CatalogToggles::defaultOnToggled, this, [this](bool on) {
        option_.setDefaultOn(on, onChange_);
        refresh();
    });

    if (entry.optionType().isString()) {
        CLIOptionPresetEditor::Bindings bindings;
        bindings.presetValues = [this] { return option_.get().value_or(CLIOptionConfig{}).presetValues; };
        // Changes one field of the current entry and writes the whole entry back. Using the
        // constructor's copy here would undo a later change to Show or Default on. If the entry
        // has left the catalog, the edit is dropped.
        bindings.setPresetValues = [this](const QStringList& values) {
            if (std::optional<CLIOptionConfig> current = option_.get()) {
                current->presetValues = values;
                option_.set(*current);
            }
        };
        bindings.allowsMultipleValues = [this] {
            return option_.get().value_or(CLIOptionConfig{}).allowsMultipleValues;
        };
        bindings.setAllowsMultipleValues = [this](bool on) {
            if (std::optional<CLIOptionConfig> current = option_.get()) {
                current->allowsMultipleValues = on;
                option_.set(*current);
            }
        };
        presets_ = new CLIOptionPresetEditor(entry.id, std::move(bindings), onChange_, this);
        layout->addWidget(presets_);
    }
    refresh();
}

void CLIOptionRow::refresh()
{
    // An entry that left the catalog keeps showing its last state until the row goes.
    const std::optional<CLIOptionConfig> entry = option_.get();
    if (!entry)
        return;
    // Both values go in together, since one click may have changed more than the toggle it was
    // made on.
    toggles_->display(entry->isAvailable, entry->isDefaultEnabled);
    if (presets_)
        presets_->refresh();
}

} // namespace zenquil
