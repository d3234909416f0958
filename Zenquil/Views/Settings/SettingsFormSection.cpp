/*
 * Stacks an optional header, a rounded card and an optional footer. Rows added later become
 * children of the card, which paints the background behind them, while header and footer stay
 * outside it on the section itself.
 */
#include "Views/Settings/SettingsFormSection.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zenquil {

namespace {

// The rounded card behind a section's rows.
class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Theme::cardBackground());
    }
};

} // namespace

SettingsFormSection::SettingsFormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty header creates no label, so header_ stays null and the layout spends no spacing on
    // it; the footer works alike.
    if (!header.isEmpty()) {
        header_ = SheetParts::label(header, TextStyle::Headline, Theme::primaryLabel(), this);
        layout->addWidget(header_);
    }
    card_ = new SectionCard(this);
    rows_ = new QVBoxLayout(card_);
    // Keeps square-cornered rows inside the card's rounded corners: a row's corner at (4, 4) lies
    // about 5.7 px from the arc's centre at (8, 8), within the radius of 8.
    rows_->setContentsMargins(4, 4, 4, 4);
    rows_->setSpacing(0);
    layout->addWidget(card_);
    if (!footer.isEmpty()) {
        footer_ = SheetParts::label(footer, TextStyle::Caption, Theme::secondaryLabel(), this);
        footer_->setWordWrap(true);
        layout->addWidget(footer_);
    }
}

void SettingsFormSection::addRow(QWidget* row)
{
    row->setParent(card_);
    rows_->addWidget(row);
}

} // namespace zenquil
