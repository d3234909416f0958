/*
 * Keeps a list of catalog rows in step with a list of ids. display() compares the new ids with
 * those it last showed: an equal list refreshes the rows in place, a different one goes to
 * rebuild(), which fills a fresh form section and swaps it in for the old one. ids_ and rows_ run
 * in parallel, so both are replaced together.
 */
#include "Views/Settings/Harnesses/CatalogSection.h"

#include "Views/Settings/Harnesses/CatalogRow.h"
#include "Views/Settings/SettingsFormSection.h"

#include <QMultiHash>
#include <QVBoxLayout>

namespace zenquil {

CatalogSection::CatalogSection(QString header, QString footer, RowFactory makeRow, WidgetFactory makeTrailing,
                               QWidget* parent)
    : QWidget(parent)
    , header_(std::move(header))
    , footer_(std::move(footer))
    , makeRow_(std::move(makeRow))
    , makeTrailing_(std::move(makeTrailing))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void CatalogSection::display(const QStringList& ids)
{
    // ids_ starts out empty, so built_ is what lets a first display({}) still build the header and
    // the trailing widget.
    if (!built_ || ids != ids_) {
        rebuild(ids);
        return;
    }
    for (CatalogRow* row : rows_)
        row->refresh();
}

void CatalogSection::rebuild(const QStringList& ids)
{
    // When [a, b] becomes [b, c], b's row is taken from here and reused, c's is made, and a's
    // stays behind with the old section.
    QMultiHash<QString, CatalogRow*> kept;
    for (int i = 0; i < rows_.size(); ++i)
        kept.insert(ids_.value(i), rows_[i]);

    auto* section = new SettingsFormSection(header_, footer_, this);
    QList<CatalogRow*> rows;
    for (const QString& id : ids) {
        CatalogRow* row = kept.take(id);
        if (row) {
            section->addRow(row);
            // Qt hides a widget when its parent changes, so a moved row has to be shown again.
            row->setVisible(true);
            row->refresh();
        } else {
            row = makeRow_(id);
            section->addRow(row);
        }
        rows.append(row);
    }
    if (makeTrailing_)
        section->addRow(makeTrailing_());

    if (section_) {
        // The old section may hold the control whose signal led here: out of the tree at once
        // (nothing finds it any more), deleted once that signal has returned.
        layout_->removeWidget(section_);
        section_->hide();
        section_->setParent(nullptr);
        section_->deleteLater();
    }
    section_ = section;
    layout_->addWidget(section_);
    ids_ = ids;
    rows_ = rows;
    built_ = true;
}

} // namespace zenquil
