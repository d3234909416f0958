/*
 * Shows one user-added command line option and writes its two switches back through an
 * EntryBinding. Each click goes from the toggles to the binding, which looks the entry up again,
 * stores it and calls onChange_; refresh() then reads the stored state back into the widgets. The
 * row holds no copy of the entry, so what it shows comes from the catalog at each refresh.
 */
#include "Views/Settings/Harnesses/CustomCLIOptionRow.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/Harnesses/CatalogToggles.h"
#include "Views/Settings/Harnesses/RowParts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

CustomCLIOptionRow::CustomCLIOptionRow(EntryBinding<CLIOptionConfig> option, std::function<void()> onChange,
                                       std::function<void()> onDelete, QWidget* parent)
    : CatalogRow(parent)
    , option_(std::move(option))
    , onChange_(std::move(onChange))
    , onDelete_(std::move(onDelete))
{
    // An id that is already gone gives a default-constructed entry, so the row can still be built;
    // refresh() then leaves badge and toggles as they are.
    const CLIOptionConfig entry = option_.get().value_or(CLIOptionConfig{});
    setObjectName(QStringLiteral("settings-cli-option-row-") + entry.id);
    QVBoxLayout* layout = RowParts::rowLayout(this);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = new QHBoxLayout;
    name->setSpacing(6);
    name->addWidget(RowParts::idLabel(entry.id, this));
    badge_ = SheetParts::label(QString(), TextStyle::Caption2, Theme::secondaryLabel(), this);
    badge_->setObjectName(QStringLiteral("settings-cli-option-type-badge-") + entry.id);
    badge_->setContentsMargins(5, 2, 5, 2);
    // A label paints its palette's Window colour only with this flag set; without it the badge
    // would have no background.
    badge_->setAutoFillBackground(true);
    QPalette badgePalette = badge_->palette();
    badgePalette.setColor(QPalette::Window, Theme::quaternaryLabel());
    badge_->setPalette(badgePalette);
    name->addWidget(badge_);
    name->addStretch(1);
    line->addLayout(name, 1);

    toggles_ = new CatalogToggles(QStringLiteral("settings-cli-option-show-") + entry.id, QString(), this);
    line->addWidget(toggles_, 0, Qt::AlignVCenter);
    delete_ = RowParts::deleteButton(QStringLiteral("settings-cli-option-delete-") + entry.id, this);
    line->addSpacing(8);
    line->addWidget(delete_, 0, Qt::AlignVCenter);
    layout->addLayout(line);

    // Hiding an entry that is on by default clears that too, and onChange_ runs twice. The
    // refresh() afterwards is what unticks and greys out "Default on".
    connect(toggles_, &CatalogToggles::showToggled, this, [this](bool on) {
        option_.setShown(on, onChange_);
        refresh();
    });
    connect(toggles_, &CatalogToggles::defaultOnToggled, this, [this](bool on) {
        option_.setDefaultOn(on, onChange_);
        refresh();
    });
    connect(delete_, &QToolButton::clicked, this, [this] { onDelete_(); });
    refresh();
}

void CustomCLIOptionRow::refresh()
{
    const std::optional<CLIOptionConfig> entry = option_.get();
    // The entry may have been removed while the row is on screen; the last values then stay until
    // the row itself goes.
    if (!entry)
        return;
    badge_->setText(entry->customIsStringType ? QStringLiteral("text") : QStringLiteral("boolean"));
    toggles_->display(entry->isAvailable, entry->isDefaultEnabled);
}

} // namespace zenquil
