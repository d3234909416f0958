/*
 * Sets up a vertical scroll area whose body widget holds a column of sections, and adds new
 * entries at the end of that column.
 */
#include "Views/Settings/SettingsForm.h"

#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"

#include <QVBoxLayout>

namespace zenquil {

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(p);
    setAutoFillBackground(true);
    // Viewport and body stay unfilled so that the window colour painted by the scroll area itself
    // shows through.
    viewport()->setAutoFillBackground(false);

    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    sections_ = new QVBoxLayout(body_);
    sections_->setContentsMargins(20, 20, 20, 20);
    sections_->setSpacing(20);
    // Takes up spare height, keeping sections at the top. It must remain the last item: with two
    // sections the count is 3, so the next goes in at index 2.
    sections_->addStretch(1);
    setWidget(body_);
}

SettingsFormSection* SettingsForm::addSection(const QString& header, const QString& footer)
{
    auto* section = new SettingsFormSection(header, footer, body_);
    // Before the closing stretch.
    sections_->insertWidget(sections_->count() - 1, section);
    return section;
}

void SettingsForm::addBlock(QWidget* block)
{
    block->setParent(body_);
    sections_->insertWidget(sections_->count() - 1, block);
}

} // namespace zenquil
