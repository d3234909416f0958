/*
 * Lists a tool's options in three sections and, optionally, its environment variables, all derived
 * from catalogs owned elsewhere. Rows are made per id and reach their entry through a binding that
 * also receives this widget's refresh(). Adding and deleting follow one path: copy the catalog,
 * change the copy, set it, refresh the sections, then call the save action. The two sheets only
 * collect a name; the callbacks given to them do the adding here.
 */
#include "Views/Settings/Harnesses/CLIOptionsContent.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Settings/Harnesses/AddCustomEnvVarSheet.h"
#include "Views/Settings/Harnesses/AddCustomFlagSheet.h"
#include "Views/Settings/Harnesses/CLIOptionRow.h"
#include "Views/Settings/Harnesses/CatalogOrder.h"
#include "Views/Settings/Harnesses/CatalogSection.h"
#include "Views/Settings/Harnesses/CustomCLIOptionRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"
#include "Views/Settings/Harnesses/EnvVarSections.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// Takes every id, whatever its group, so a custom name cannot repeat a built-in or hidden entry
// either.
template <class T>
QStringList idsOf(const QList<T>& catalog)
{
    QStringList ids;
    for (const T& entry : catalog)
        ids.append(entry.id);
    return ids;
}

} // namespace

// An empty onSave becomes a function that does nothing, so onSave_ can be called without a test.
// onEnvVarSave_ is kept as given, because its emptiness is what switches the variable sections
// off.
CLIOptionsContent::CLIOptionsContent(CatalogBinding<CLIOptionConfig> options, std::function<void()> onSave,
                                     QString customFlagFooter, std::optional<CatalogBinding<EnvVarConfig>> envVarOptions,
                                     std::function<void()> onEnvVarSave, std::optional<QString> envVarHarnessDisplayName,
                                     QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
    , onSave_(onSave ? std::move(onSave) : [] {})
    , envVarOptions_(std::move(envVarOptions))
    , onEnvVarSave_(std::move(onEnvVarSave))
{
    setObjectName(QStringLiteral("settings-cli-options-content"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // Shared by the Enabled and Not Enabled sections. The row gets an id and not a position, as
    // positions change whenever an entry moves between groups.
    auto makeRow = [this](const QString& id) -> CatalogRow* {
        return new CLIOptionRow(EntryBinding<CLIOptionConfig>::forID(options_, id, [this] { refresh(); }), onSave_);
    };
    enabled_ = new CatalogSection(QStringLiteral("Enabled"), QString(), makeRow, {}, this);
    enabled_->setObjectName(QStringLiteral("settings-cli-options-enabled-section"));
    disabled_ = new CatalogSection(QStringLiteral("Not Enabled"), QString(), makeRow, {}, this);
    disabled_->setObjectName(QStringLiteral("settings-cli-options-disabled-section"));
    custom_ = new CatalogSection(
        QStringLiteral("Custom Options"), customFlagFooter,
        [this](const QString& id) -> CatalogRow* {
            // Unlike the built-in rows, a custom row also gets a delete action, bound to its own
            // copy of the id.
            return new CustomCLIOptionRow(EntryBinding<CLIOptionConfig>::forID(options_, id, [this] { refresh(); }),
                                          onSave_, [this, id] { deleteOption(id); });
        },
        [this]() -> QWidget* {
            QPushButton* add = SheetParts::button(QStringLiteral("Add Custom Flag"));
            add->setObjectName(QStringLiteral("settings-cli-option-add-custom-flag-button"));
            add->setFlat(true);
            add->setIcon(SymbolIcon::icon(u"plus", Theme::accent()));
            connect(add, &QPushButton::clicked, this, &CLIOptionsContent::showAddCustomFlagSheet);
            return add;
        },
        this);
    custom_->setObjectName(QStringLiteral("settings-cli-options-custom-section"));
    layout->addWidget(enabled_);
    layout->addWidget(disabled_);
    layout->addWidget(custom_);

    // Needs both the catalog and the save action; with one missing, envVars_ stays null and
    // refresh() skips it.
    if (envVarOptions_ && onEnvVarSave_) {
        envVars_ = new EnvVarSections(*envVarOptions_, onEnvVarSave_, [this] { showAddCustomEnvVarSheet(); },
                                      envVarHarnessDisplayName.value_or(QStringLiteral("Claude Code")), this);
        layout->addWidget(envVars_);
    }
    // The first fill; the sections were created without any ids.
    refresh();
}

CLIOptionsContent* CLIOptionsContent::forSetupWizard(Harness tool, CatalogBinding<CLIOptionConfig> options,
                                                     std::optional<CatalogBinding<EnvVarConfig>> envVarOptions,
                                                     QWidget* parent)
{
    const QString name = PaneSettingsSheet::harnessDisplayName(tool);
    // Must be read before envVarOptions is moved from in the call below, as its arguments are not
    // evaluated in a fixed order that could be relied on.
    const bool variables = envVarOptions.has_value();
    // The variable save action is a function that does nothing, not an empty one: an empty one
    // would make the constructor leave out the variable sections.
    return new CLIOptionsContent(std::move(options), [] {}, customFlagFooterFor(name), std::move(envVarOptions),
                                 variables ? std::function<void()>([] {}) : std::function<void()>(),
                                 variables ? std::optional<QString>(name) : std::nullopt, parent);
}

QString CLIOptionsContent::customFlagFooterFor(const QString& displayName)
{
    return QStringLiteral("Custom flags may not be recognized by all ") + displayName + QStringLiteral(" CLI versions.");
}

// The three filters split the catalog without overlap: a user-added option goes to Custom whatever
// its isAvailable says, and the others are divided by isAvailable. An entry whose flag flips
// therefore changes section at the next call.
void CLIOptionsContent::refresh()
{
    const QList<CLIOptionConfig> catalog = options_.get();
    const QStringList shown =
        CatalogOrder::sortedIDs(catalog, [](const CLIOptionConfig& o) { return o.isAvailable && !o.isUserAdded; });
    enabled_->display(shown);
    // Only the Enabled section disappears when empty. The custom section has to remain, since it
    // holds the button that adds the first flag.
    enabled_->setVisible(!shown.isEmpty());
    disabled_->display(
        CatalogOrder::sortedIDs(catalog, [](const CLIOptionConfig& o) { return !o.isAvailable && !o.isUserAdded; }));
    custom_->display(CatalogOrder::sortedIDs(catalog, [](const CLIOptionConfig& o) { return o.isUserAdded; }));
    if (envVars_)
        envVars_->refresh();
}

void CLIOptionsContent::showAddCustomFlagSheet()
{
    // One sheet at a time. The QPointer turns null when the closed sheet is deleted, which lets
    // the next click open a new one.
    if (flagSheet_)
        return;
    // The ids come from a function and not a list, so the sheet's checks see the catalog as it is
    // at that moment. The sheet lives on the heap because open() returns at once, while the sheet
    // is still showing.
    flagSheet_ = new AddCustomFlagSheet([this] { return idsOf(options_.get()); },
                                        [this](const QString& name, bool takesText) { addFlag(name, takesText); }, this);
    flagSheet_->setAttribute(Qt::WA_DeleteOnClose);
    flagSheet_->open();
}

void CLIOptionsContent::showAddCustomEnvVarSheet()
{
    if (envVarSheet_ || !envVarOptions_ || !onEnvVarSave_)
        return;
    envVarSheet_ = new AddCustomEnvVarSheet([this] { return idsOf(envVarOptions_->get()); },
                                            [this](const QString& name) { addVariable(name); }, this);
    envVarSheet_->setAttribute(Qt::WA_DeleteOnClose);
    envVarSheet_->open();
}

// Relies on the sheet for the "--" prefix and for uniqueness; nothing is checked again here. For
// "--my-flag" with Text chosen, id and label both become "--my-flag" and customIsStringType is
// true.
void CLIOptionsContent::addFlag(const QString& name, bool takesText)
{
    CLIOptionConfig option;
    option.id = name;
    option.label = name;
    option.description = CLIOptionConfig::userAddedDescription();
    // The flag starts switched off, yet it is listed at once, because the custom section filters
    // on isUserAdded alone.
    option.isAvailable = false;
    option.isDefaultEnabled = false;
    option.isUserAdded = true;
    option.customIsStringType = takesText;
    option.presetValues = {};
    option.allowsMultipleValues = false;
    QList<CLIOptionConfig> catalog = options_.get();
    catalog.append(option);
    options_.set(catalog);
    refresh();
    onSave_();
}

void CLIOptionsContent::deleteOption(const QString& id)
{
    QList<CLIOptionConfig> catalog = options_.get();
    // An id that is not in the catalog changes nothing, so there is no write, refresh or save.
    if (catalog.removeIf([&id](const CLIOptionConfig& o) { return o.id == id; }) == 0)
        return;
    options_.set(catalog);
    refresh();
    onSave_();
}

// Runs only from the variable sheet, which opens only when envVarOptions_ and onEnvVarSave_ are
// both set; that is why neither is tested here.
void CLIOptionsContent::addVariable(const QString& name)
{
    EnvVarConfig variable;
    variable.id = name;
    variable.label = name;
    variable.description = EnvVarConfig::userDefinedDescription();
    // A new variable starts available, unlike a new flag, but not on by default and with no
    // default value.
    variable.isAvailable = true;
    variable.isDefaultEnabled = false;
    variable.defaultValue = QString();
    variable.isUserAdded = true;
    variable.isAppControlled = false;
    QList<EnvVarConfig> catalog = envVarOptions_->get();
    catalog.append(variable);
    envVarOptions_->set(catalog);
    refresh();
    onEnvVarSave_();
}

} // namespace zenquil
