#pragma once

#include "Models/EnvVarConfig.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"

#include <functional>

class QToolButton;

namespace zenquil {

class CatalogToggles;
class EnvVarValueField;

// A variable the user defined: its name, "Show", "Default on", a delete button that acts at once
// and, while shown, its default value.
class CustomEnvVarOptionRow : public CatalogRow {
    Q_OBJECT
public:
    CustomEnvVarOptionRow(EntryBinding<EnvVarConfig> option, std::function<void()> onChange, std::function<void()> onDelete, QWidget* parent = nullptr);

    void refresh() override;

    CatalogToggles* toggles() const { return toggles_; }
    EnvVarValueField* valueField() const { return value_; }
    QToolButton* deleteButton() const { return delete_; }

private:
    EntryBinding<EnvVarConfig> option_;
    std::function<void()> onChange_;
    std::function<void()> onDelete_;
    QToolButton* delete_ = nullptr;
    CatalogToggles* toggles_ = nullptr;
    EnvVarValueField* value_ = nullptr;
};

} // namespace zenquil
