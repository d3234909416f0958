#pragma once

#include "Models/EnvVarConfig.h"
#include "Views/Settings/Harnesses/CatalogBinding.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zenquil {

class CatalogSection;

// A tool's environment variables in the options editor: an explanation, then the shown and
// hidden built-in variables and the user's own, each group by name. Derived from the catalog
// at every refresh; the stored order never changes.
class EnvVarSections : public QWidget {
    Q_OBJECT
public:
    EnvVarSections(CatalogBinding<EnvVarConfig> options, std::function<void()> onSave,
                   std::function<void()> showAddSheet, QString harnessDisplayName, QWidget* parent = nullptr);

    void refresh();

    QLabel* introText() const { return intro_; }
    CatalogSection* enabledSection() const { return enabled_; }
    CatalogSection* disabledSection() const { return disabled_; }
    CatalogSection* customSection() const { return custom_; }

private:
    void deleteVariable(const QString& id);

    CatalogBinding<EnvVarConfig> options_;
    std::function<void()> onSave_;
    std::function<void()> showAddSheet_;
    QLabel* intro_ = nullptr;
    CatalogSection* enabled_ = nullptr;
    CatalogSection* disabled_ = nullptr;
    CatalogSection* custom_ = nullptr;
};

} // namespace zenquil
