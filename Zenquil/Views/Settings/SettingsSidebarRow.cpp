/*
 * A checkable button that draws its own selection background, with child labels for symbol and
 * title on top. The checked state is the only record of selection; it changes through setSelected,
 * and updateForeground then recolours the labels to match. A click leaves that state alone and
 * just runs the callback, so the owner has to call setSelected for the row to change.
 */
#include "Views/Settings/SettingsSidebarRow.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace zenquil {

namespace {

constexpr int kSidebarRowHeight = 44;
constexpr int kSidebarSymbolSize = 18;

// The filled accent dot of the About row.
class BadgeDot : public QWidget {
public:
    explicit BadgeDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
        // Lets clicks on the dot fall through to the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        painter.drawEllipse(rect());
    }
};

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsSection section, bool isSelected, bool showBadge,
                                       std::function<void()> onSelect, QWidget* parent)
    : QAbstractButton(parent)
    , section_(section)
    , onSelect_(std::move(onSelect))
{
    setObjectName(QStringLiteral("settings-sidebar-") + settingsSectionRawValue(section));
    setAccessibleName(settingsSectionTitle(section));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kSidebarRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(12);
    symbol_ = new QLabel(this);
    // A fixed column, wider than the 18 px symbol, so that titles line up from row to row whatever
    // the symbol's shape.
    symbol_->setFixedWidth(22);
    symbol_->setAlignment(Qt::AlignCenter);
    // Without this on both labels, the label under the pointer would be the mouse target instead
    // of the button.
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_ = SheetParts::label(settingsSectionTitle(section), TextStyle::Body, Theme::primaryLabel(), this);
    QFont titleFont = Fonts::font(TextStyle::Body);
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // The checked state is set before updateForeground, which picks the colours from it.
    // setShowBadge needs the layout to be installed and its stretch added, so that the dot lands
    // at the trailing edge.
    setChecked(isSelected);
    setShowBadge(showBadge);
    updateForeground();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a row without a callback ignores clicks.
        if (onSelect_)
            onSelect_();
    });
}

void SettingsSidebarRow::setSelected(bool selected)
{
    if (isChecked() == selected)
        return;
    setChecked(selected);
    updateForeground();
    update();
}

bool SettingsSidebarRow::showBadge() const { return badge_ != nullptr; }

void SettingsSidebarRow::setShowBadge(bool show)
{
    // The dot exists only while it is shown, so its name finds exactly the badge on screen.
    if (show == (badge_ != nullptr))
        return;
    if (show) {
        badge_ = new BadgeDot(this);
        badge_->setObjectName(QStringLiteral("settings-sidebar-about-badge"));
        static_cast<QHBoxLayout*>(layout())->addWidget(badge_, 0, Qt::AlignVCenter);
        badge_->show();
    } else {
        // Deleted at once rather than later, which also removes it from the layout and from
        // lookups by name.
        delete badge_;
        badge_ = nullptr;
    }
}

// The width is only a preference, as the row expands horizontally; the height matches the fixed
// one.
QSize SettingsSidebarRow::sizeHint() const { return QSize(200, kSidebarRowHeight); }

void SettingsSidebarRow::updateForeground()
{
    const QColor color = isChecked() ? QColor(Qt::white) : Theme::primaryLabel();
    SheetParts::setForeground(title_, color);
    // The colour and the screen's pixel ratio are baked into the pixmap, so it has to be rendered
    // again whenever the selection changes.
    const QPixmap pixmap = SymbolIcon::pixmap(settingsSectionSymbolName(section_), color,
                                              QSize(kSidebarSymbolSize, kSidebarSymbolSize), devicePixelRatioF());
    // With no pixmap for the symbol the label is emptied but keeps its width, so the title does
    // not shift.
    if (pixmap.isNull())
        symbol_->clear();
    else
        symbol_->setPixmap(pixmap);
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    // An unselected row paints nothing itself, leaving whatever is behind it visible around the
    // labels.
    if (!isChecked())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Theme::selectedBlue());
}

} // namespace zenquil
