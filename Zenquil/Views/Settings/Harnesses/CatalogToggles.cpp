/*
 * Builds two captioned checkboxes and passes their toggles on as the widget's own signals. Values
 * come in through display(), which is silent, and clicks go out through showToggled and
 * defaultOnToggled, so a row can write to the catalog in its handler and call display() again
 * without a loop.
 */
#include "Views/Settings/Harnesses/CatalogToggles.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// A caption and a checkbox whose own title is hidden (it stays its accessible name).
QCheckBox* addLine(QVBoxLayout* column, const QString& title, const QString& objectName, QWidget* parent)
{
    // The leading stretch pushes caption and box to the right edge, so the boxes of both lines sit
    // under each other.
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    line->addStretch(1);
    line->addWidget(SheetParts::label(title, TextStyle::Caption, Theme::primaryLabel(), parent));
    auto* box = new QCheckBox(parent);
    box->setAccessibleName(title);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    line->addWidget(box);
    column->addLayout(line);
    return box;
}

} // namespace

CatalogToggles::CatalogToggles(const QString& showName, const QString& defaultOnName, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    show_ = addLine(column, QStringLiteral("Show"), showName, this);
    defaultOn_ = addLine(column, QStringLiteral("Default on"), defaultOnName, this);
    connect(show_, &QCheckBox::toggled, this, &CatalogToggles::showToggled);
    connect(defaultOn_, &QCheckBox::toggled, this, &CatalogToggles::defaultOnToggled);
}

void CatalogToggles::display(bool shown, bool defaultOn, bool locked)
{
    // toggled also fires for setChecked(), so without the blockers filling in values would look
    // like a click.
    const QSignalBlocker blockShow(show_);
    const QSignalBlocker blockDefault(defaultOn_);
    show_->setChecked(shown);
    defaultOn_->setChecked(defaultOn);
    show_->setEnabled(!locked);
    // With shown true and locked false both boxes can be clicked; with shown false only "Show"
    // can.
    defaultOn_->setEnabled(shown && !locked);
}

} // namespace zenquil
