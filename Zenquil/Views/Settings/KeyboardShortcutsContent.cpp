/*
 * Builds the shortcuts page from a fixed table: each definition becomes a KeyBindingRow in the
 * first section, and a second section shows the tab-switching keys as plain text. The page itself
 * neither reads nor stores a key; the rows do that through the store, which is passed on by
 * reference and so must outlive the page. Adding a definition is enough to add a row.
 */
#include "Views/Settings/KeyboardShortcutsContent.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zenquil {

const QList<KeyBindingRow::Definition>& KeyboardShortcutsContent::definitions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The id ends up in object names: "new-tab" gives
    // "settings-shortcut-row-new-tab".
    static const QList<KeyBindingRow::Definition> rows = [] {
        const QString primary = QString::fromUtf8(kPrimaryModifierText);
        // Used by Open Shell Here alone. Both modifier texts are only displayed by the row, so
        // changing one does not change a shortcut.
        const QString shell = QString::fromUtf8(kShellModifierText);
        return QList<KeyBindingRow::Definition>{
            {"new-tab", "keyBinding.newTabKey", "New Tab", "Open the New Tab sheet", primary},
            {"new-pane", "keyBinding.newPaneKey", "New Pane in Current Tab", "Open the New Pane sheet", primary},
            {"close-pane", "keyBinding.closePaneKey", "Close Active Pane", "Close the focused pane", primary},
            {"close-tab", "keyBinding.closeTabKey", "Close Active Tab", "Close the current tab", primary},
            {"open-shell-here", "keyBinding.openShellHereKey", "Open Shell Here",
             "Open a new plain shell pane in the same working directory", shell},
            {"refresh-pane", "keyBinding.refreshPaneKey", "Refresh Active Pane", "Restart pane with fresh environment",
             primary},
            {"view-pane-settings", "keyBinding.viewPaneSettingsKey", "View Pane Settings",
             "Show the active pane's configuration", primary},
        };
    }();
    return rows;
}

KeyboardShortcutsContent::KeyboardShortcutsContent(ShortcutKeyStore& store, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    SettingsFormSection* editable = form->addSection();
    editable->setObjectName(QStringLiteral("settings-shortcuts-editable"));
    for (const KeyBindingRow::Definition& definition : definitions()) {
        // The row keeps its own copy of the definition.
        auto* row = new KeyBindingRow(definition, store);
        editable->addRow(row);
        rows_.append(row);
    }

    SettingsFormSection* fixed =
        form->addSection(QStringLiteral("Fixed Shortcuts"), QStringLiteral("Tab switching shortcuts are not configurable."));
    fixed->setObjectName(QStringLiteral("settings-shortcuts-fixed"));
    // Laid out by hand because a KeyBindingRow would bring an editable field. The margins match
    // that class, so the texts of both sections line up.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    // Decoded as UTF-8 because the text holds an en dash.
    QLabel* keys = SheetParts::label(QString::fromUtf8(kTabSwitchingText), TextStyle::Body, Theme::primaryLabel(), row);
    QFont keysFont = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    keysFont.setWeight(QFont::Medium);
    keys->setFont(keysFont);
    keys->setObjectName(QStringLiteral("settings-shortcut-fixed-keys"));
    stack->addWidget(keys);
    stack->addWidget(SheetParts::label(QStringLiteral("Switch to tab by index"), TextStyle::Caption,
                                       Theme::secondaryLabel(), row));
    line->addLayout(stack);
    line->addStretch(1);
    fixed->addRow(row);
}

} // namespace zenquil
