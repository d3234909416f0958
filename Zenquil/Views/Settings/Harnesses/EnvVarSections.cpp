/*
 * Sorts a tool's environment variables into three sections and keeps them in step with the
 * catalog. refresh() reads the catalog once, filters it into three lists of ids and hands each to
 * its CatalogSection, which makes or reuses the rows. Rows write through bindings that call
 * refresh() after each stored write, so a changed entry moves to the section it now belongs in.
 * Deleting goes through deleteVariable(), which writes the whole list back itself.
 */
#include "Views/Settings/Harnesses/EnvVarSections.h"

#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/Harnesses/CatalogOrder.h"
#include "Views/Settings/Harnesses/CatalogSection.h"
#include "Views/Settings/Harnesses/CustomEnvVarOptionRow.h"
#include "Views/Settings/Harnesses/EntryBinding.h"
#include "Views/Settings/Harnesses/EnvVarOptionRow.h"
#include "Views/Settings/Harnesses/RowParts.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

EnvVarSections::EnvVarSections(CatalogBinding<EnvVarConfig> options, std::function<void()> onSave,
                               std::function<void()> showAddSheet, QString harnessDisplayName, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
    , onSave_(std::move(onSave))
    , showAddSheet_(std::move(showAddSheet))
{
    setObjectName(QStringLiteral("settings-env-var-sections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* introSection = new SettingsFormSection(QStringLiteral("Environment Variables"), QString(), this);
    introSection->setObjectName(QStringLiteral("settings-env-var-intro-section"));
    intro_ = RowParts::caption(QStringLiteral("Configure which environment variables are set when launching ")
                                   + harnessDisplayName
                                   + QStringLiteral(". Variables marked as default will be pre-enabled with their "
                                                    "default value in the New Pane dialog."),
                               nullptr);
    intro_->setObjectName(QStringLiteral("settings-env-var-intro"));
    intro_->setContentsMargins(12, 8, 12, 8);
    introSection->addRow(intro_);
    layout->addWidget(introSection);

    // Both built-in sections share this factory, but each keeps its own rows. Turning "Show" off
    // makes the binding call refresh(): the id leaves the enabled list, and the other section
    // makes a new row for it.
    auto makeRow = [this](const QString& id) -> CatalogRow* {
        return new EnvVarOptionRow(EntryBinding<EnvVarConfig>::forID(options_, id, [this] { refresh(); }), onSave_);
    };
    enabled_ = new CatalogSection(QStringLiteral("Enabled Env Vars"), QString(), makeRow, {}, this);
    enabled_->setObjectName(QStringLiteral("settings-env-var-enabled-section"));
    disabled_ = new CatalogSection(QStringLiteral("Not Enabled Env Vars"), QString(), makeRow, {}, this);
    disabled_->setObjectName(QStringLiteral("settings-env-var-disabled-section"));
    custom_ = new CatalogSection(
        QStringLiteral("Custom Env Vars"),
        QStringLiteral("Custom environment variables are passed to the ") + harnessDisplayName
            + QStringLiteral(" process."),
        [this](const QString& id) -> CatalogRow* {
            // The delete callback holds its own copy of the id, as the parameter is only a
            // reference to the caller's string.
            return new CustomEnvVarOptionRow(EntryBinding<EnvVarConfig>::forID(options_, id, [this] { refresh(); }),
                                             onSave_, [this, id] { deleteVariable(id); });
        },
        [this]() -> QWidget* {
            QPushButton* add = SheetParts::button(QStringLiteral("Add Custom Env Var"));
            add->setObjectName(QStringLiteral("settings-env-var-add-button"));
            add->setFlat(true);
            add->setIcon(SymbolIcon::icon(u"plus", Theme::accent()));
            connect(add, &QPushButton::clicked, this, [this] { showAddSheet_(); });
            return add;
        },
        this);
    custom_->setObjectName(QStringLiteral("settings-env-var-custom-section"));
    layout->addWidget(enabled_);
    layout->addWidget(disabled_);
    layout->addWidget(custom_);
    // Needs all three sections to exist, since it fills each of them.
    refresh();
}

void EnvVarSections::refresh()
{
    const QList<EnvVarConfig> catalog = options_.get();
    // The three filters split the catalog without overlap: a user-added entry is listed under
    // custom whether it is shown or not, the others by isAvailable.
    const QStringList shown = CatalogOrder::sortedIDs(catalog, [](const EnvVarConfig& e) { return e.isAvailable && !e.isUserAdded; });
    enabled_->display(shown);
    // Only this section disappears when empty.
    enabled_->setVisible(!shown.isEmpty());
    disabled_->display(CatalogOrder::sortedIDs(catalog, [](const EnvVarConfig& e) { return !e.isAvailable && !e.isUserAdded; }));
    custom_->display(CatalogOrder::sortedIDs(catalog, [](const EnvVarConfig& e) { return e.isUserAdded; }));
}

// Usually called from the delete button of a row that refresh() takes off the screen.
// CatalogSection puts off deleting the old section, so the button and the string behind `id`
// outlive this call.
void EnvVarSections::deleteVariable(const QString& id)
{
    QList<EnvVarConfig> catalog = options_.get();
    // Removes every entry with this id; when there is none, nothing is written or saved.
    if (catalog.removeIf([&id](const EnvVarConfig& e) { return e.id == id; }) == 0)
        return;
    options_.set(catalog);
    refresh();
    onSave_();
}

} // namespace zenquil
