#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zenquil {

class NewPaneFormModel;

// The "CLI Options" sheet of the New Pane sheet: every option (and, for Claude Code and
// OpenCode, every environment variable) of the selected tool with its switch and value. It
// keeps no copy: each edit goes straight into the form's states, and the lists are read from
// the form whenever they change. "Show in all profiles" goes back to the presenter. "Done"
// only closes it.
class CLIOptionsSheet : public QDialog {
    Q_OBJECT

public:
    using AddCLIOptionToGlobal = std::function<void(const CLIOptionConfig&)>;
    using AddEnvVarToGlobal = std::function<void(const EnvVarConfig&)>;

    CLIOptionsSheet(NewPaneFormModel& form, AddCLIOptionToGlobal onAddCLIOptionToGlobal,
                    AddEnvVarToGlobal onAddEnvVarToGlobal, QWidget* parent = nullptr);
    ~CLIOptionsSheet() override;

    bool showsHiddenOptions() const { return showHiddenOptions_; }
    bool showsHiddenEnvVars() const { return showHiddenEnvVars_; }

    static QString noOptionsNotice() { return QStringLiteral("This harness has no configurable pane options."); }

private:
    struct Lists {
        Harness harness = Harness::Claude;
        QList<CLIOptionConfig> visibleCLIOptions;
        QList<CLIOptionConfig> hiddenCLIOptions;
        QList<EnvVarConfig> visibleEnvVars;
        QList<EnvVarConfig> hiddenEnvVarOptions;
        bool operator==(const Lists&) const = default;
    };
    class OptionRow;
    class EnvVarRow;

    Lists currentLists() const;
    // Rebuilds the rows when the lists or the disclosures changed; otherwise only their state.
    void sync();
    void rebuild();

    QPointer<NewPaneFormModel> form_;
    AddCLIOptionToGlobal onAddCLIOptionToGlobal_;
    AddEnvVarToGlobal onAddEnvVarToGlobal_;
    bool showHiddenOptions_ = false;
    bool showHiddenEnvVars_ = false;
    Lists built_;
    bool isBuilt_ = false;

    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    QList<OptionRow*> optionRows_;
    QList<EnvVarRow*> envVarRows_;
};

// The name the New Pane sheet's design gives this sheet.
using PaneCreationOptionsSheet = CLIOptionsSheet;

} // namespace zenquil
