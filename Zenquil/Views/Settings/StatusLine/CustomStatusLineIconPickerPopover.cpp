/*
 * Shows a popup with a search field over a scrolling list of icons, and writes the chosen symbol
 * through a binding. Typed text goes from the field's textChanged signal to setSearchText, which
 * stores it and calls rebuild; that method derives the list, the exact-name button and the error
 * text from the stored text and the bound symbol. Row clicks and the exact-name button both end in
 * choose, which writes the symbol, clears the presented flag and hides the popup. The static query
 * methods take the text as an argument, so they work without a popup.
 */
#include "Views/Settings/StatusLine/CustomStatusLineIconPickerPopover.h"

#include "Models/StatusLineConfig.h"
#include "Support/TextTrim.h"
#include "Views/Fonts.h"
#include "Views/Settings/StatusLine/CustomStatusLineIconOptionRow.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kIconPickerWidth = 360;
constexpr int kIconPickerPadding = 16;
constexpr int kIconPickerSpacing = 12;
constexpr int kListHeight = 280;
constexpr int kListSpacing = 8;

// Linux wording: the icons are the application's own set, not a system symbol library.
const QString kSearchPlaceholder = QStringLiteral("Search icons");
const QString kInvalidQuerySuffix = QStringLiteral("\u201D is not an available icon.");
const QString kNoMatchText = QStringLiteral("No curated icon matches this search.");

QLabel* captionLabel(const QString& text, const QString& objectName, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::font(TextStyle::Caption));
    label->setText(text);
    // Wrapping lets a long message, such as one quoting a long search, grow downwards within the
    // popup's fixed width.
    label->setWordWrap(true);
    Theme::setForeground(label, color, {QPalette::WindowText, QPalette::Text});
    return label;
}

} // namespace

CustomStatusLineIconPickerPopover::CustomStatusLineIconPickerPopover(ValueBinding<QString> selectedSymbol,
                                                                     ValueBinding<bool> isPresented, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , selectedSymbol_(std::move(selectedSymbol))
    , isPresented_(std::move(isPresented))
{
    setObjectName(QStringLiteral("custom-statusline-icon-picker-popover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kIconPickerWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::card());
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kIconPickerPadding, kIconPickerPadding, kIconPickerPadding, kIconPickerPadding);
    layout->setSpacing(kIconPickerSpacing);

    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("custom-statusline-icon-search-field"));
    searchField_->setPlaceholderText(kSearchPlaceholder);
    searchField_->setClearButtonEnabled(false);
    layout->addWidget(searchField_);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("custom-statusline-icon-scroll-area"));
    scrollArea_->setFixedHeight(kListHeight);
    // The list is stretched to the width of the viewport, so the rows fill it and no horizontal
    // scrolling is needed.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent bar keeps the row width from jumping when a search changes the list from long to
    // short.
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below hands ownership to the scroll area.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("custom-statusline-icon-list"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(kListSpacing);
    // Without this, a short result would be spread over the height of the list instead of staying
    // at the top.
    listLayout_->setAlignment(Qt::AlignTop);
    scrollArea_->setWidget(list_);
    layout->addWidget(scrollArea_);

    divider_ = new QFrame(this);
    divider_->setObjectName(QStringLiteral("custom-statusline-icon-divider"));
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Plain);
    Theme::setForeground(divider_, Theme::quaternaryLabel(), {QPalette::WindowText, QPalette::Text});
    layout->addWidget(divider_);

    exactButton_ = new QPushButton(this);
    exactButton_->setObjectName(QStringLiteral("custom-statusline-use-exact-symbol-button"));
    exactButton_->setAutoDefault(false);
    layout->addWidget(exactButton_, 0, Qt::AlignLeft);

    validationLabel_ = captionLabel(QString(), QStringLiteral("custom-statusline-icon-validation"), Theme::systemRed(),
                                    this);
    layout->addWidget(validationLabel_);

    // textChanged also fires when code clears the field, unlike textEdited. popUp and showEvent
    // depend on that to reset the stored text and the list.
    connect(searchField_, &QLineEdit::textChanged, this, &CustomStatusLineIconPickerPopover::setSearchText);
    connect(exactButton_, &QPushButton::clicked, this, [this] {
        // The name is read again: it is whatever the field holds at the click.
        if (const std::optional<QString> name = exactSymbolName())
            choose(*name);
    });

    // The field is still empty and has sent no signal, so the first fill has to be requested here.
    rebuild();
}

void CustomStatusLineIconPickerPopover::popUp(QWidget* anchor)
{
    // Cleared before the popover is laid out, so no old search shows for a moment.
    searchField_->clear();
    adjustSize();
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    // Focus is requested after show(), so that the user can type a search straight away.
    searchField_->setFocus(Qt::PopupFocusReason);
}

QList<StatusLineIconOption> CustomStatusLineIconPickerPopover::matchingOptions(QStringView searchText)
{
    return StatusLineIconOption::search(searchText);
}

std::optional<QString> CustomStatusLineIconPickerPopover::exactSymbolName(QStringView searchText)
{
    // The tests run on the trimmed text, so spaces around a name do not matter, but the comparison
    // with curated symbols is case-sensitive. A curated symbol gives no result here, which keeps
    // the button for names outside that list.
    const QString query = TextTrim::whitespaceAndNewlines(searchText);
    if (query.isEmpty())
        return std::nullopt;
    for (const StatusLineIconOption& option : StatusLineConfig::customFieldIconOptions()) {
        if (option.symbol == query)
            return std::nullopt;
    }
    if (!StatusLineConfig::isSFSymbolAvailable(query))
        return std::nullopt;
    return query;
}

bool CustomStatusLineIconPickerPopover::hasInvalidExactSymbolQuery(QStringView searchText)
{
    const QString query = TextTrim::whitespaceAndNewlines(searchText);
    // Blank text is not an error, and neither is a fragment that finds a curated option, even if
    // it names no icon itself. The option search receives the untrimmed text; the blank and
    // availability tests use the trimmed one.
    return !query.isEmpty() && matchingOptions(searchText).isEmpty() && !StatusLineConfig::isSFSymbolAvailable(query);
}

QString CustomStatusLineIconPickerPopover::invalidQueryText(const QString& searchText)
{
    return QStringLiteral("\u201C") + searchText + kInvalidQuerySuffix;
}

// Either branch refreshes the list: clearing a non-empty field reaches rebuild through
// textChanged, while clearing an empty one would send no signal, hence the direct call.
void CustomStatusLineIconPickerPopover::showEvent(QShowEvent* event)
{
    // However it was opened, a search never survives closing and reopening.
    if (!searchField_->text().isEmpty())
        searchField_->clear();
    else
        rebuild(); // the caller's symbol may have changed since: redraw the checkmark
    QFrame::showEvent(event);
}

void CustomStatusLineIconPickerPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Closed by a click elsewhere or Escape: tell the owner, whose flag is the switch.
    if (isPresented_.value())
        isPresented_.write(false);
}

void CustomStatusLineIconPickerPopover::setSearchText(const QString& text)
{
    // Stored before the rebuild, because the query overloads without arguments read this member.
    searchText_ = text;
    rebuild();
}

void CustomStatusLineIconPickerPopover::rebuild()
{
    // takeAt() hands over the layout item, which does not own its widget, so both are deleted. The
    // widgets go at once, so a rebuild must not run while a click on one of the rows is still
    // being handled.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    const QList<StatusLineIconOption> matches = matchingOptions();
    const std::optional<QString> exactName = exactSymbolName();
    const QString current = selectedSymbol_.value();

    // The outer loop sets the order of the groups, and a header is added at the first match, so a
    // category without matches has none. Matches from categories A, C, A give header A with two
    // rows, then header C with one.
    for (StatusLineIconCategory category : allStatusLineIconCategories()) {
        bool headerShown = false;
        for (const StatusLineIconOption& option : matches) {
            if (option.category != category)
                continue;
            if (!headerShown) {
                QLabel* header = captionLabel(statusLineIconCategoryRawValue(category),
                                              QStringLiteral("custom-statusline-icon-category-header"),
                                              Theme::secondaryLabel(), list_);
                header->setContentsMargins(0, 4, 0, 0);
                addToList(header);
                headerShown = true;
            }
            // The row's callback outlives this loop and the list of matches, so it captures its
            // own copy of the symbol.
            const QString symbol = option.symbol;
            addToList(new CustomStatusLineIconOptionRow(option, option.symbol == current,
                                                        [this, symbol] { choose(symbol); }, list_));
        }
    }
    // When the text is an exact name without curated matches, the list stays blank and the button
    // below is the only offer.
    if (matches.isEmpty() && !exactName) {
        addToList(captionLabel(kNoMatchText, QStringLiteral("custom-statusline-icon-empty-state"),
                               Theme::secondaryLabel(), list_));
    }

    divider_->setVisible(exactName.has_value());
    exactButton_->setVisible(exactName.has_value());
    if (exactName) {
        exactButton_->setText(QStringLiteral("Use exact symbol name \u201C") + *exactName + QStringLiteral("\u201D"));
        exactButton_->setIcon(SymbolIcon::icon(*exactName, Theme::primaryLabel()));
        exactButton_->setAccessibleDescription(*exactName);
    }
    // An exact name is available by definition, so testing it first just saves a second search. An
    // invalid query has neither matches nor an exact name, so this label appears together with the
    // empty-state text in the list.
    const bool invalid = !exactName && hasInvalidExactSymbolQuery();
    validationLabel_->setVisible(invalid);
    if (invalid)
        validationLabel_->setText(invalidQueryText(searchText_));
}

void CustomStatusLineIconPickerPopover::addToList(QWidget* widget)
{
    listLayout_->addWidget(widget);
    // A layout shows new children only later; the list must be complete at once.
    widget->show();
}

void CustomStatusLineIconPickerPopover::choose(const QString& symbol)
{
    // The symbol is written before the flag, so an owner that reacts to the closing can already
    // read the new choice. The flag is cleared before hide() so that hideEvent finds nothing left
    // to write.
    selectedSymbol_.write(symbol);
    isPresented_.write(false);
    hide();
}

} // namespace zenquil
