#pragma once

#include "Models/CLIOptionConfig.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"

#include <functional>

namespace zenquil {

class CatalogToggles;
class CLIOptionPresetEditor;

// A built-in command-line option: its flag and description, "Show" and "Default on", and for
// an option that takes a value the editor of its preset values.
class CLIOptionRow : public CatalogRow {
    Q_OBJECT
public:
    CLIOptionRow(EntryBinding<CLIOptionConfig> option, std::function<void()> onChange, QWidget* parent = nullptr);

    void refresh() override;

    CatalogToggles* toggles() const { return toggles_; }
    // Null for a bare flag.
    CLIOptionPresetEditor* presetEditor() const { return presets_; }

private:
    EntryBinding<CLIOptionConfig> option_;
    std::function<void()> onChange_;
    CatalogToggles* toggles_ = nullptr;
    CLIOptionPresetEditor* presets_ = nullptr;
};

} // namespace zenquil
