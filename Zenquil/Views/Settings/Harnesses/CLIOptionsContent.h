#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Views/Settings/Harnesses/AddCustomEnvVarSheet.h"
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"
#include "Views/Settings/Harnesses/CatalogBinding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zenquil {

class CatalogSection;
class EnvVarSections;

// Edits one tool's option catalog and, when both variable inputs are given, its environment
// variables, as a run of form sections for the caller's form. It changes the catalogs only
// through the bindings and calls the matching save action after every change; which file, if
// any, is written is the caller's choice. The groups are derived at every refresh().
class CLIOptionsContent : public QWidget {
    Q_OBJECT
public:
    CLIOptionsContent(CatalogBinding<CLIOptionConfig> options, std::function<void()> onSave, QString customFlagFooter,
                      std::optional<CatalogBinding<EnvVarConfig>> envVarOptions = std::nullopt,
                      std::function<void()> onEnvVarSave = {},
                      std::optional<QString> envVarHarnessDisplayName = std::nullopt, QWidget* parent = nullptr);

    // The editor as the setup wizard hosts it over its unsaved drafts: nothing is saved, the
    // footer names the tool, and variables are edited when a binding for them is given.
    static CLIOptionsContent* forSetupWizard(Harness tool, CatalogBinding<CLIOptionConfig> options,
                                             std::optional<CatalogBinding<EnvVarConfig>> envVarOptions,
                                             QWidget* parent = nullptr);

    // "Custom flags may not be recognized by all <display name> CLI versions."
    static QString customFlagFooterFor(const QString& displayName);

    // Shows the catalogs as they are now.
    void refresh();

    void showAddCustomFlagSheet();
    // Nothing without both variable inputs.
    void showAddCustomEnvVarSheet();

    CatalogSection* enabledSection() const { return enabled_; }
    CatalogSection* disabledSection() const { return disabled_; }
    CatalogSection* customSection() const { return custom_; }
    // Null without both variable inputs.
    EnvVarSections* envVarSections() const { return envVars_; }
    AddCustomFlagSheet* addCustomFlagSheet() const { return flagSheet_; }
    AddCustomEnvVarSheet* addCustomEnvVarSheet() const { return envVarSheet_; }

private:
    void addFlag(const QString& name, bool takesText);
    void deleteOption(const QString& id);
    void addVariable(const QString& name);

    CatalogBinding<CLIOptionConfig> options_;
    std::function<void()> onSave_;
    std::optional<CatalogBinding<EnvVarConfig>> envVarOptions_;
    std::function<void()> onEnvVarSave_;
    CatalogSection* enabled_ = nullptr;
    CatalogSection* disabled_ = nullptr;
    CatalogSection* custom_ = nullptr;
    EnvVarSections* envVars_ = nullptr;
    QPointer<AddCustomFlagSheet> flagSheet_;
    QPointer<AddCustomEnvVarSheet> envVarSheet_;
};

} // namespace zenquil
