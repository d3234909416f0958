#pragma once

#include "Models/EnvVarConfig.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"

#include <functional>

class QToolButton;

namespace zenquil {

class CatalogToggles;
class EnvVarValueField;

// A built-in environment variable: name, description, whether the application controls it, "Show",
// "Default on" and, while shown, its default value.
class EnvVarOptionRow : public CatalogRow {
    Q_OBJECT
public:
    EnvVarOptionRow(EntryBinding<EnvVarConfig> option, std::function<void()> onChange, QWidget* parent = nullptr);

    void refresh() override;

    CatalogToggles* toggles() const { return toggles_; }
    EnvVarValueField* valueField() const { return value_; }


private:
    EntryBinding<EnvVarConfig> option_;
    std::function<void()> onChange_;

    CatalogToggles* toggles_ = nullptr;
    EnvVarValueField* value_ = nullptr;
};

} // namespace zenquil
