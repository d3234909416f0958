/*
 * Builds a flat button styled as a capsule in the theme's accent colour, and sends its click to
 * activate(), which picks between the checker's installer and the settings page at that moment.
 */
#include "Views/Tabs/UpdatePillView.h"

#include "Views/SymbolIcon.h"
#include "Views/Tabs/UpdateAvailability.h"
#include "Views/Theme.h"

#include <QFont>

namespace zenquil {

UpdatePillView::UpdatePillView(UpdateAvailability* availability,
                               std::function<void(const QString& section)> showSettingsSection, QWidget* parent)
    : QToolButton(parent)
    , availability_(availability)
    , showSettingsSection_(std::move(showSettingsSection))
{
    setObjectName(QStringLiteral("update-available-pill"));
    setText(tr("Update available"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);

    // A null icon leaves the pill with its text alone.
    const QIcon icon = SymbolIcon::icon(u"arrow.up.circle", Qt::white);
    if (!icon.isNull()) {
        setIcon(icon);
        setIconSize(QSize(12, 12));
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    // Sized in pixels because the capsule's radius below counts on 12 px text.
    QFont pillFont = font();
    pillFont.setPixelSize(12);
    pillFont.setWeight(QFont::Medium);
    setFont(pillFont);

    // A capsule: the radius is half the height (12 px text + 2 × 6 px padding).
    setStyleSheet(QStringLiteral("QToolButton { color: white; background-color: %1; border: none;"
                                 " border-radius: 12px; padding: 6px 10px; }")
                      .arg(Theme::accent().name()));

    connect(this, &QToolButton::clicked, this, &UpdatePillView::activate);
}

void UpdatePillView::activate()
{
    // The QPointer reads null once the checker is destroyed, and an empty channel compares unequal
    // to Dmg; either way the click falls through to the settings page.
    if (availability_ && availability_->channel() == DistributionChannel::Dmg) {
        availability_->performUpdate();
        return;
    }
    // Only ever shows the page: a toggle would close a settings window that is already open.
    if (showSettingsSection_)
        showSettingsSection_(QStringLiteral("about"));
}

} // namespace zenquil
