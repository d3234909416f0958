/*
 * Lays out an icon above a one-line hint, centred in whatever space the view is given. All the
 * work happens in the constructor, which also reads the theme colours and the device pixel ratio.
 */
#include "App/EmptyStateView.h"

#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zenquil {

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-state-view"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the vertical middle.
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("empty-state-symbol"));
    const QPixmap pixmap = SymbolIcon::pixmap(u"rectangle.split.2x2", Theme::quaternaryLabel(), QSize(36, 36),
                                              devicePixelRatioF());
    // A hidden label takes no room in the layout, so without an icon the hint is centred alone.
    if (!pixmap.isNull())
        symbol->setPixmap(pixmap);
    else
        symbol->hide();
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* hint = new QLabel(tr(kHint), this);
    hint->setObjectName(QStringLiteral("empty-state-hint"));
    hint->setFont(Fonts::font(TextStyle::Subheadline));
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel());
    hint->setPalette(palette);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace zenquil
