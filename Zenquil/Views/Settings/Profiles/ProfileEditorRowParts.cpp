/*
 * Makes the layout and controls that the editor's option and variable rows have in common, so both
 * kinds line up and read alike.
 */
#include "Views/Settings/Profiles/ProfileEditorRowParts.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace zenquil {

QString ProfileEditorRowParts::showOnPaneTooltip()
{
    return QStringLiteral("Options marked here appear in the New Pane sheet each time you create a pane with this profile.");
}

QHBoxLayout* ProfileEditorRowParts::rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

QCheckBox* ProfileEditorRowParts::enableToggle(const QString& id, bool secondary, QWidget* parent)
{
    auto* toggle = new QCheckBox(id, parent);
    toggle->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption)));
    SheetParts::setForeground(toggle, secondary ? Theme::secondaryLabel() : Theme::primaryLabel());
    // An ignored width lets a long id be cut off instead of widening the row; the tooltip below
    // still gives it in full.
    toggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    toggle->setToolTip(id);
    return toggle;
}

QCheckBox* ProfileEditorRowParts::showOnPaneCheckbox(QWidget* parent)
{
    // The box has no text of its own, as the header above the list carries the caption; the
    // accessible name stands in for it.
    auto* box = new QCheckBox(parent);
    box->setAccessibleName(QStringLiteral("Show on new pane"));
    box->setToolTip(showOnPaneTooltip());
    return box;
}

QPushButton* ProfileEditorRowParts::showInAllProfilesButton(QWidget* parent)
{
    return SheetParts::linkButton(QStringLiteral("Show in all profiles"), parent);
}

} // namespace zenquil
