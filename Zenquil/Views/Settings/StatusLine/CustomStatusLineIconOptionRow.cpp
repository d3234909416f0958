/*
 * Draws a flat button whose face is a layout of labels: an image, a name above its symbol name,
 * and a checkmark when selected. The labels let the mouse through, so a click lands on the button,
 * which then runs the callback it was given. The selected state is read once, during construction,
 * so showing another choice takes a new row.
 */
#include "Views/Settings/StatusLine/CustomStatusLineIconOptionRow.h"

#include "Views/Fonts.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kImageFrameWidth = 18;
constexpr int kImageSize = 14;

QLabel* passiveLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text keeps a name that contains markup characters from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    // Clicks anywhere on the row belong to the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

CustomStatusLineIconOptionRow::CustomStatusLineIconOptionRow(StatusLineIconOption option, bool isSelected,
                                                             std::function<void()> onSelect, QWidget* parent)
    : QPushButton(parent)
    , option_(std::move(option))
    , isSelected_(isSelected)
    , onSelect_(std::move(onSelect))
{
    // From here on the member is used, not the parameter, which has been moved from.
    setObjectName(QStringLiteral("custom-statusline-icon-option-") + option_.symbol);
    setAccessibleName(option_.displayName);
    setFlat(true);
    setAutoDefault(false);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // The fixed vertical policy takes its height from sizeHint(), which is why that method has to
    // report the labels' layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);

    QLabel* image = passiveLabel(this);
    image->setObjectName(QStringLiteral("custom-statusline-icon-option-image"));
    image->setFixedWidth(kImageFrameWidth);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(SymbolIcon::pixmap(option_.symbol, Theme::primaryLabel(), QSize(kImageSize, kImageSize)));
    row->addWidget(image);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = passiveLabel(this);
    name->setObjectName(QStringLiteral("custom-statusline-icon-option-name"));
    name->setFont(Fonts::font(TextStyle::Body));
    name->setText(option_.displayName);
    QLabel* symbol = passiveLabel(this);
    symbol->setObjectName(QStringLiteral("custom-statusline-icon-option-symbol"));
    symbol->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption2)));
    symbol->setText(option_.symbol);
    QPalette secondary = symbol->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondaryLabel());
    symbol->setPalette(secondary);
    texts->addWidget(name);
    texts->addWidget(symbol);
    row->addLayout(texts);
    row->addStretch(1);

    // The stretch added before this pushes the checkmark to the right edge. An unselected row
    // reserves no space for it.
    if (isSelected_) {
        QLabel* check = passiveLabel(this);
        check->setObjectName(QStringLiteral("custom-statusline-icon-option-checkmark"));
        check->setPixmap(SymbolIcon::pixmap(u"checkmark", Theme::accent(), QSize(kImageSize, kImageSize)));
        row->addWidget(check);
    }

    connect(this, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row without a callback ignores the click.
        if (onSelect_)
            onSelect_();
    });
}

QSize CustomStatusLineIconOptionRow::sizeHint() const
{
    // The button's own hint knows nothing of the labels laid out inside it.
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

QSize CustomStatusLineIconOptionRow::minimumSizeHint() const
{
    // Taken from the layout for the same reason as sizeHint(): otherwise the row could be squeezed
    // to less than its labels need.
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

} // namespace zenquil
