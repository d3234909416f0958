#pragma once

#include "Models/CLIOptionConfig.h"
#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"

#include <functional>

class QLabel;
class QToolButton;

namespace zenquil {

class CatalogToggles;

// A flag the user added: its name with a "text" or "boolean" badge, "Show", "Default on" and
// a delete button that acts at once.
class CustomCLIOptionRow : public CatalogRow {
    Q_OBJECT
public:
    CustomCLIOptionRow(EntryBinding<CLIOptionConfig> option, std::function<void()> onChange,
                       std::function<void()> onDelete, QWidget* parent = nullptr);

    void refresh() override;

    CatalogToggles* toggles() const { return toggles_; }
    QLabel* typeBadge() const { return badge_; }
    QToolButton* deleteButton() const { return delete_; }

private:
    EntryBinding<CLIOptionConfig> option_;
    std::function<void()> onChange_;
    std::function<void()> onDelete_;
    CatalogToggles* toggles_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* delete_ = nullptr;
};

} // namespace zenquil
