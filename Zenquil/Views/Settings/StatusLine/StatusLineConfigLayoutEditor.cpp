/*
 * Builds the controls for editing a status-line layout and turns their clicks into edits of the
 * StatusLineConfig behind a ValueBinding. The display options are built once, in the constructor,
 * and afterwards only synced; the rows, "Add Row" and the custom fields are rebuilt as one widget
 * by refresh(). Handlers capture copies of ids or values, since the config they were drawn from
 * lasts for one refresh(). Those that edit go through change(), which modifies a copy of the
 * layout, writes it, persists it and redraws. The custom field sheet saves by the same path but
 * belongs to the editor, so a redraw leaves it open.
 */
#include "Views/Settings/StatusLine/StatusLineConfigLayoutEditor.h"

#include "Support/Uuid.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Settings/StatusLine/CustomStatusLineHarnessPickerPopover.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zenquil {

namespace {

// Shared by both combo boxes, so the controls of the display section line up.
constexpr int kPickerWidth = 160;
// Used for the label's width as well as the pixmap's, so item texts start at the same x whatever
// the symbol.
constexpr int kEditorIconSize = 16;
// Used between the display section and the rows block, and again inside that block, so the nested
// layouts look like one evenly spaced run of sections.
constexpr int kSectionSpacing = 20;

// Fallback symbol for custom fields whose own symbol is not available.
const QString kTerminalSymbol = QStringLiteral("terminal");
// Marks the item ids that belong to custom fields; no key in itemDescriptions() starts with it.
const QString kCustomPrefix = QStringLiteral("custom:");

QFont labelFont()
{
    QFont font = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    font.setWeight(QFont::Medium);
    return font;
}

QLabel* monoLabel(const QString& text, QWidget* parent)
{
    // The monospaced font has to be set after SheetParts::label(), which is given a text style of
    // its own.
    QLabel* label = SheetParts::label(text, TextStyle::Body, Theme::primaryLabel(), parent);
    label->setFont(labelFont());
    return label;
}

// One line of text, cut with an ellipsis when the row is narrower; text() keeps it whole.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
        : QLabel(parent)
    {
        // Plain text keeps a command containing markup, such as "<b>", on show exactly as it was
        // typed.
        setTextFormat(Qt::PlainText);
        setFont(Fonts::font(style));
        SheetParts::setForeground(this, color);
        setText(text);
        setToolTip(text);
        // Ignoring the horizontal size hint lets the row squeeze the label. With the default
        // policy a long command would ask for its full width and widen the whole form instead of
        // being elided.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Works on a copy, so text() and the tooltip keep the line breaks. A two-line command
        // "a\nb" is drawn as "a b".
        QString line = text();
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width()));
    }
};

// The tools of an item, as a small capsule.
QLabel* capabilityCapsule(const QString& text, QWidget* parent)
{
    QLabel* capsule = SheetParts::label(text, TextStyle::Caption2, Theme::secondaryLabel(), parent);
    capsule->setObjectName(QStringLiteral("settings-statusline-capability"));
    QColor fill = Theme::secondaryLabel();
    fill.setAlphaF(0.1);
    // The colour is written into the style sheet as numbers when the capsule is built, so a
    // changed theme colour shows only once refresh() builds a new capsule. DisplayRow differs: it
    // asks Theme at each paint.
    capsule->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); border-radius: 10px; "
                                          "padding: 8px 6px; }")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF()));
    return capsule;
}

QLabel* iconLabel(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedWidth(kEditorIconSize);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(SymbolIcon::pixmap(symbol, Theme::secondaryLabel(), QSize(kEditorIconSize, kEditorIconSize)));
    label->setAccessibleDescription(symbol);
    return label;
}

// A borderless button showing a symbol.
QToolButton* symbolButton(const QString& symbol, const QColor& tint, const QString& objectName,
                          const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, tint));
    // The button has no text, so this name is what a screen reader announces; the tooltip gives
    // the same words to mouse users.
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

// A borderless button with a "plus" and a title.
QToolButton* addButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(SymbolIcon::icon(u"plus", Theme::accent()));
    button->setText(title);
    SheetParts::setForeground(button, Theme::accent());
    return button;
}

// Makes one padded line for a form section and hands its layout back through the out parameter,
// which must not be null. The line owns the layout; callers fill it and then pass the line to
// addRow().
QWidget* lineWidget(QWidget* parent, QHBoxLayout** layout)
{
    auto* line = new QWidget(parent);
    *layout = new QHBoxLayout(line);
    (*layout)->setContentsMargins(12, 6, 12, 6);
    (*layout)->setSpacing(10);
    (*layout)->setAlignment(Qt::AlignVCenter);
    return line;
}

// A labelled display option: the label on the left, its control on the right, on the card.
class DisplayRow : public QWidget {
public:
    DisplayRow(const QString& title, QWidget* control, QWidget* parent)
        : QWidget(parent)
    {
        // The title takes the stretch, which pushes the control to the right edge. The control
        // arrives without a parent and is owned by this row from here on.
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(monoLabel(title, this), 1);
        control->setParent(this);
        row->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::cardBackground());
    }
};

// One-line descriptions keyed by item id, built on the first call and shared afterwards. An id
// that is not listed here has no description, and itemSubtitle() then looks for a custom field's
// command, so a custom field must not reuse one of these keys.
const QHash<QString, QString>& itemDescriptions()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("model"), QStringLiteral("Selected model name")},
        {QStringLiteral("worktree"), QStringLiteral("Git worktree name and current branch")},
        {QStringLiteral("cost"), QStringLiteral("Total session cost in USD")},
        {QStringLiteral("context"), QStringLiteral("Context window used (progress bar or text)")},
        {QStringLiteral("effort"), QStringLiteral("Effort level (Claude only)")},
        {QStringLiteral("thinking"), QStringLiteral("Whether extended thinking is on or off (Claude only)")},
        {QStringLiteral("vimMode"), QStringLiteral("Vim editor mode (Claude only)")},
        {QStringLiteral("agentName"), QStringLiteral("Agent name (Claude only)")},
        {QStringLiteral("sessionName"), QStringLiteral("Session name")},
        {QStringLiteral("linesAdded"), QStringLiteral("Lines added vs HEAD (git diff --shortstat HEAD)")},
        {QStringLiteral("linesRemoved"), QStringLiteral("Lines removed vs HEAD (git diff --shortstat HEAD)")},
        {QStringLiteral("duration"), QStringLiteral("Total session duration")},
        {QStringLiteral("contextRemaining"), QStringLiteral("Context window remaining (progress bar or text)")},
        {QStringLiteral("inputTokens"), QStringLiteral("Total input tokens used")},
        {QStringLiteral("outputTokens"), QStringLiteral("Total output tokens used")},
        {QStringLiteral("rate5h"), QStringLiteral("5-hour rate limit usage with progress bar")},
        {QStringLiteral("rate7d"), QStringLiteral("7-day rate limit usage with progress bar")},
        {QStringLiteral("rate5hReset"), QStringLiteral("Time until 5-hour rate limit resets")},
        {QStringLiteral("rate7dReset"), QStringLiteral("Time until 7-day rate limit resets")},
        {QStringLiteral("version"), QStringLiteral("Tool CLI version")},
        {QStringLiteral("outputStyle"), QStringLiteral("Output style name (Claude only)")},
        {QStringLiteral("exceeds200k"), QStringLiteral("Warning when context exceeds 200k tokens (Claude only)")},
        {QStringLiteral("pr"), QStringLiteral("GitHub pull request status for the current branch")},
        {QStringLiteral("profileName"), QStringLiteral("Selected profile name when the pane uses one")},
        {QStringLiteral("repo"), QStringLiteral("Git repository host, owner, and name (e.g. owner/repo)")},
        {QStringLiteral("contextSize"), QStringLiteral("Total context window size in tokens (Claude only)")},
        {QStringLiteral("cacheRead"), QStringLiteral("Cache read input tokens this session (Claude only)")},
        {QStringLiteral("cacheCreation"), QStringLiteral("Cache creation input tokens this session (Claude only)")},
        {QStringLiteral("apiDuration"), QStringLiteral("Total API request time in milliseconds (Claude only)")},
    };
    return table;
}

// Position of the row with this id, or -1 when there is none. The first match wins, so two rows
// sharing an id would send both rows' clicks to the upper one.
qsizetype rowIndex(const StatusLineConfig& config, const QUuid& rowID)
{
    for (qsizetype i = 0; i < config.rows.size(); ++i) {
        if (config.rows[i].id == rowID)
            return i;
    }
    return -1;
}

// The suffix for a row's object names. It comes from the id and not the position, so a control
// keeps its name when its row moves; refresh() depends on that to restore focus.
QString rowName(const QUuid& rowID) { return Uuid::format(rowID); }

} // namespace

StatusLineConfigLayoutEditor::StatusLineConfigLayoutEditor(ValueBinding<StatusLineConfig> config,
                                                           std::optional<Harness> filterCLI,
                                                           StatusLineEditorPhases phases,
                                                           std::function<void()> onPersist, RunNowHandler onRunNow,
                                                           RunNowAvailability isRunNowAvailable, QWidget* parent)
    : QWidget(parent)
    , config_(std::move(config))
    , filterCLI_(filterCLI)
    , phases_(phases)
    , onPersist_(std::move(onPersist))
    , onRunNow_(std::move(onRunNow))
    , isRunNowAvailable_(std::move(isRunNowAvailable))
{
    // The display section is built before the first refresh() for two reasons: it has to take the
    // top place in the layout, and refresh() syncs its controls only if they exist. With a phase
    // left out, its section is never created and the matching pointers stay null.
    setObjectName(QStringLiteral("settings-statusline-layout-editor"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSectionSpacing);
    if (phases_.contains(StatusLineEditorPhases::display))
        buildDisplaySection();
    refresh();
}

StatusLineConfigLayoutEditor::~StatusLineConfigLayoutEditor() = default;

// ---- What the sections show ----

QString StatusLineConfigLayoutEditor::capabilityLabel(const StatusLineConfig& config, QStringView itemID)
{
    // The "All harnesses" test compares with the set from StatusLineConfig, while the loop below
    // walks the namespace's own allHarnesses() list, whose order decides the order of the names. A
    // set short of even one member is spelled out name by name.
    const HarnessSet harnesses = config.supportedHarnesses(itemID);
    if (harnesses == StatusLineConfig::allHarnesses())
        return QStringLiteral("All harnesses");
    QStringList names;
    for (Harness harness : allHarnesses()) {
        if (harnesses.contains(harness))
            names.append(CustomStatusLineHarnessPickerPopover::displayName(harness));
    }
    return names.join(QStringLiteral(", "));
}

QString StatusLineConfigLayoutEditor::capabilityLabel(const StatusLineItem& item) const
{
    return capabilityLabel(config_.value(), item.id);
}

std::optional<QString> StatusLineConfigLayoutEditor::itemDescription(QStringView itemID)
{
    // The table holds QString keys, so the view is converted for the lookup.
    const auto& table = itemDescriptions();
    const auto it = table.constFind(itemID.toString());
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> StatusLineConfigLayoutEditor::itemSubtitle(const StatusLineConfig& config, QStringView itemID)
{
    // The built-in description comes first; the custom fields are searched only when the id is not
    // in the table. An id found in neither place yields none, and buildRowSection() then leaves
    // out the second line of text.
    if (auto description = itemDescription(itemID))
        return description;
    if (const auto field = config.customField(itemID))
        return field->command;
    return std::nullopt;
}

QString StatusLineConfigLayoutEditor::itemIcon(const StatusLineItem& item)
{
    // Only ids with the custom prefix are checked. A built-in item's symbol is returned as it is,
    // even if isSFSymbolAvailable() would reject it.
    if (item.id.startsWith(kCustomPrefix) && !StatusLineConfig::isSFSymbolAvailable(item.sfSymbol))
        return kTerminalSymbol;
    return item.sfSymbol;
}

QList<StatusLineItem> StatusLineConfigLayoutEditor::addItemCandidates(const StatusLineConfig& config,
                                                                      std::optional<Harness> filterCLI)
{
    QList<StatusLineItem> items = config.addableItems(filterCLI);
    // Numeric mode compares runs of digits by value, so "Field 2" sorts before "Field 10", where a
    // plain character comparison would put "Field 10" first.
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort must be stable: labels the collator finds equal keep the order addableItems() gave
    // them, so the menu does not shuffle them between redraws.
    std::stable_sort(items.begin(), items.end(), [&collator](const StatusLineItem& a, const StatusLineItem& b) {
        return collator.compare(a.label, b.label) < 0;
    });
    return items;
}

// ---- Drawing ----

void StatusLineConfigLayoutEditor::setFilterCLI(std::optional<Harness> filterCLI)
{
    // This changes what the "Add Item" menus offer, not the layout. Nothing is written or
    // persisted, and items already placed stay in their rows even if the new tool does not support
    // them.
    filterCLI_ = filterCLI;
    refresh();
}

void StatusLineConfigLayoutEditor::refresh()
{
    // One snapshot serves the whole redraw, so the sections agree with each other. The build
    // methods take it by reference; anything a click handler needs later has to be copied out of
    // it.
    const StatusLineConfig config = config_.value();
    if (displaySection_)
        syncDisplaySection(config);
    if (!phases_.contains(StatusLineEditorPhases::rowsAndFields))
        return;

    // Keyboard focus follows the control of the same name into the new sections.
    QString focusedName;
    // The name must be read before the old sections are hidden below, because hiding a focused
    // widget takes the focus away from it. On the first call rowsAndFields_ is still null and
    // there is nothing to restore.
    if (QWidget* focused = QApplication::focusWidget(); focused && rowsAndFields_ && rowsAndFields_->isAncestorOf(focused))
        focusedName = focused->objectName();

    // The replacement is built completely while the old sections are still in place, and only then
    // swapped in.
    auto* content = new QWidget(this);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(kSectionSpacing);
    for (qsizetype i = 0; i < config.rows.size(); ++i)
        sections->addWidget(buildRowSection(config, i));
    sections->addWidget(buildAddRowSection());
    sections->addWidget(buildCustomFieldsSection(config));

    if (rowsAndFields_) {
        // The old sections may hold the button being clicked: detach them now, delete later.
        layout_->removeWidget(rowsAndFields_);
        rowsAndFields_->hide();
        // Once detached, the old widgets can no longer be found by name under the editor, so a
        // lookup there cannot return a stale twin of a new control before the deferred deletion
        // runs.
        rowsAndFields_->setParent(nullptr);
        rowsAndFields_->deleteLater();
    }
    rowsAndFields_ = content;
    layout_->addWidget(rowsAndFields_);

    if (!focusedName.isEmpty()) {
        // Names carry ids, so focus follows the row, not the place: after "move up" on the third
        // of four rows, the focus is on that row's button in second place. One more move makes the
        // button disabled, and it is then not given focus. A removed row's button is simply not
        // found.
        if (auto* target = rowsAndFields_->findChild<QWidget*>(focusedName); target && target->isEnabled())
            target->setFocus(Qt::OtherFocusReason);
    }
}

void StatusLineConfigLayoutEditor::buildDisplaySection()
{
    auto* section = new SettingsFormSection(QStringLiteral("Display"), QString(), this);
    section->setObjectName(QStringLiteral("settings-statusline-display-section"));

    // The three controls are created without a parent because DisplayRow adopts them. The pointers
    // are kept as members for syncDisplaySection().
    factStylePicker_ = new QComboBox;
    factStylePicker_->setObjectName(QStringLiteral("settings-statusline-fact-style-picker"));
    factStylePicker_->setAccessibleName(QStringLiteral("Fact style"));
    factStylePicker_->setFixedWidth(kPickerWidth);
    const struct {
        const char* title;
        FactLabelStyle style;
    } kStyles[] = {
        {"Symbol only", FactLabelStyle::SymbolOnly},
        {"Symbol + label", FactLabelStyle::SymbolAndLabel},
        {"Label only", FactLabelStyle::LabelOnly},
    };
    // Each entry carries its enum value as item data. The handler and syncDisplaySection() both go
    // by that value and not by position, so the entries can be reordered without touching either.
    for (const auto& s : kStyles)
        factStylePicker_->addItem(QString::fromUtf8(s.title), static_cast<int>(s.style));
    // Choosing writes even the value already chosen.
    connect(factStylePicker_, &QComboBox::activated, this, [this](int index) {
        const auto style = static_cast<FactLabelStyle>(factStylePicker_->itemData(index).toInt());
        change([style](StatusLineConfig& c) { c.factLabelStyle = style; });
    });
    section->addRow(new DisplayRow(QStringLiteral("Fact style"), factStylePicker_, section));

    rowAlignmentPicker_ = new QComboBox;
    rowAlignmentPicker_->setObjectName(QStringLiteral("settings-statusline-row-alignment-picker"));
    rowAlignmentPicker_->setAccessibleName(QStringLiteral("Item alignment"));
    rowAlignmentPicker_->setFixedWidth(kPickerWidth);
    rowAlignmentPicker_->addItem(QStringLiteral("Left-aligned"), static_cast<int>(RowAlignment::Leading));
    rowAlignmentPicker_->addItem(QStringLiteral("Spread evenly"), static_cast<int>(RowAlignment::SpaceBetween));
    connect(rowAlignmentPicker_, &QComboBox::activated, this, [this](int index) {
        const auto alignment = static_cast<RowAlignment>(rowAlignmentPicker_->itemData(index).toInt());
        change([alignment](StatusLineConfig& c) { c.rowAlignment = alignment; });
    });
    section->addRow(new DisplayRow(QStringLiteral("Item alignment"), rowAlignmentPicker_, section));

    percentagesToggle_ = new QCheckBox;
    percentagesToggle_->setObjectName(QStringLiteral("settings-statusline-percentages-text-toggle"));
    percentagesToggle_->setAccessibleName(QStringLiteral("Show percentages as text"));
    // clicked reports only the user's own toggling. With toggled instead, the setChecked() in
    // syncDisplaySection() would come back here as an edit and be written and persisted.
    connect(percentagesToggle_, &QCheckBox::clicked, this, [this](bool checked) {
        change([checked](StatusLineConfig& c) { c.showPercentagesAsText = checked; });
    });
    section->addRow(new DisplayRow(QStringLiteral("Show percentages as text"), percentagesToggle_, section));

    displaySection_ = section;
    layout_->addWidget(displaySection_);
}

// Brings the controls in line with the layout without causing an edit: QComboBox::activated and
// QCheckBox::clicked are not emitted for changes made in code. Were they replaced by
// currentIndexChanged or toggled, a refresh() could call change(), which refreshes again. Call
// this only after buildDisplaySection(), as the pointers are not checked.
void StatusLineConfigLayoutEditor::syncDisplaySection(const StatusLineConfig& config)
{
    // A value without an entry makes findData() return -1, which leaves the combo box with nothing
    // selected and the layout untouched.
    factStylePicker_->setCurrentIndex(factStylePicker_->findData(static_cast<int>(config.factLabelStyle)));
    rowAlignmentPicker_->setCurrentIndex(rowAlignmentPicker_->findData(static_cast<int>(config.rowAlignment)));
    percentagesToggle_->setChecked(config.showPercentagesAsText);
}

// Builds the header and the card of one row; index must be valid for config.rows. The block has no
// parent until refresh() adds it to a layout. The position is used for the visible number and for
// enabling the arrows, while names and handlers use the row's id.
QWidget* StatusLineConfigLayoutEditor::buildRowSection(const StatusLineConfig& config, qsizetype index)
{
    const StatusLineRow& row = config.rows[index];
    const QUuid rowID = row.id;
    const QString name = rowName(rowID);
    // Shown counting from one: index 0 is "Row 1".
    const QString number = QString::number(index + 1);

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("settings-statusline-row-") + name);
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    QLabel* title = SheetParts::label(QStringLiteral("Row ") + number, TextStyle::Headline, Theme::primaryLabel(), block);
    title->setObjectName(QStringLiteral("settings-statusline-row-title-") + name);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    QToolButton* up = symbolButton(QStringLiteral("chevron.up"), Theme::accent(),
                                   QStringLiteral("settings-statusline-row-move-up-") + name,
                                   QStringLiteral("Move Row ") + number + QStringLiteral(" Up"), block);
    // The arrows are off where the row has no neighbour. With three rows, index 0 can only go
    // down, index 1 both ways and index 2 only up; a single row has both arrows disabled.
    // moveRow() checks the range again for itself.
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [this, rowID] { moveRow(rowID, -1); });
    QToolButton* down = symbolButton(QStringLiteral("chevron.down"), Theme::accent(),
                                     QStringLiteral("settings-statusline-row-move-down-") + name,
                                     QStringLiteral("Move Row ") + number + QStringLiteral(" Down"), block);
    down->setEnabled(index < config.rows.size() - 1);
    connect(down, &QToolButton::clicked, this, [this, rowID] { moveRow(rowID, +1); });
    QToolButton* remove = symbolButton(QStringLiteral("minus.circle.fill"), Theme::systemRed(),
                                       QStringLiteral("settings-statusline-row-remove-") + name,
                                       QStringLiteral("Remove Row ") + number, block);
    connect(remove, &QToolButton::clicked, this, [this, rowID] { removeRow(rowID); });
    header->addWidget(up, 0, Qt::AlignVCenter);
    header->addWidget(down, 0, Qt::AlignVCenter);
    header->addWidget(remove, 0, Qt::AlignVCenter);
    blockLayout->addLayout(header);

    auto* section = new SettingsFormSection(QString(), QString(), block);
    blockLayout->addWidget(section);

    for (const StatusLineItem& item : row.items) {
        QHBoxLayout* lineLayout = nullptr;
        QWidget* line = lineWidget(section, &lineLayout);
        line->setObjectName(QStringLiteral("settings-statusline-row-item-") + item.id);
        lineLayout->addWidget(iconLabel(itemIcon(item), line));
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        QLabel* label = monoLabel(item.label, line);
        label->setObjectName(QStringLiteral("settings-statusline-row-item-label"));
        text->addWidget(label);
        if (const auto subtitle = itemSubtitle(config, item.id)) {
            auto* sub = new OneLineLabel(*subtitle, TextStyle::Caption, Theme::secondaryLabel(), line);
            sub->setObjectName(QStringLiteral("settings-statusline-row-item-subtitle"));
            text->addWidget(sub);
        }
        lineLayout->addLayout(text, 1);
        lineLayout->addWidget(capabilityCapsule(capabilityLabel(config, item.id), line), 0, Qt::AlignVCenter);
        // A copy for the handler below: item refers into the snapshot, which is gone by the time
        // the button is clicked.
        const QString itemID = item.id;
        QToolButton* removeItemButton = symbolButton(QStringLiteral("minus.circle.fill"), Theme::systemRed(),
                                                     QStringLiteral("settings-statusline-row-item-remove-") + item.id,
                                                     QStringLiteral("Remove ") + item.label, line);
        connect(removeItemButton, &QToolButton::clicked, this, [this, rowID, itemID] { removeItem(rowID, itemID); });
        lineLayout->addWidget(removeItemButton, 0, Qt::AlignVCenter);
        section->addRow(line);
    }

    // The menu opens with popup(), not the button's own modal menu loop.
    QHBoxLayout* menuLine = nullptr;
    QWidget* menuRow = lineWidget(section, &menuLine);
    QToolButton* menuButton = addButton(QStringLiteral("Add Item"), QStringLiteral("settings-statusline-add-item-button-") + name, menuRow);
    // As a child of its button, the menu goes away with the old sections, so menus do not pile up
    // over redraws.
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("settings-statusline-add-item-menu-") + name);
    // Worked out when the section is drawn, not when the menu opens. Since change() redraws every
    // section, placing an item in one row also takes it out of the other rows' menus.
    const QList<StatusLineItem> candidates = addItemCandidates(config, filterCLI_);
    if (candidates.isEmpty()) {
        // A disabled line explains the empty menu; the wording depends on whether a tool filter
        // may be the cause.
        QAction* empty = menu->addAction(filterCLI_ ? QStringLiteral("No more items supported for this harness")
                                                    : QStringLiteral("All items are already used"));
        empty->setEnabled(false);
    }
    for (const StatusLineItem& candidate : candidates) {
        // The tools go in the menu's right-hand column, like a shortcut.
        QAction* action = menu->addAction(candidate.label + QLatin1Char('\t') + capabilityLabel(config, candidate.id));
        action->setObjectName(QStringLiteral("settings-statusline-add-item-") + candidate.id);
        // The whole item is captured, as addItem() stores its label and symbol in the row along
        // with the id.
        connect(action, &QAction::triggered, this, [this, rowID, candidate] { addItem(rowID, candidate); });
    }
    // The point (0, height) in the button's coordinates is its lower left corner, so the menu
    // drops down directly below the button.
    connect(menuButton, &QToolButton::clicked, menu,
            [menu, menuButton] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
    menuLine->addWidget(menuButton);
    menuLine->addStretch(1);
    section->addRow(menuRow);
    return block;
}

QWidget* StatusLineConfigLayoutEditor::buildAddRowSection()
{
    auto* section = new SettingsFormSection(QString(), QString());
    section->setObjectName(QStringLiteral("settings-statusline-add-row-section"));
    QHBoxLayout* lineLayout = nullptr;
    QWidget* line = lineWidget(section, &lineLayout);
    QToolButton* add = addButton(QStringLiteral("Add Row"), QStringLiteral("settings-statusline-add-row-button"), line);
    connect(add, &QToolButton::clicked, this, &StatusLineConfigLayoutEditor::addRow);
    lineLayout->addWidget(add);
    lineLayout->addStretch(1);
    section->addRow(line);
    return section;
}

// Lists the layout's own fields, placed in a row or not, and ends with the "Add Custom Field"
// line, which is all that shows when there are none.
QWidget* StatusLineConfigLayoutEditor::buildCustomFieldsSection(const StatusLineConfig& config)
{
    auto* section = new SettingsFormSection(QStringLiteral("Custom Fields"), QString());
    section->setObjectName(QStringLiteral("settings-statusline-custom-fields-section"));
    for (const CustomStatusLineField& field : config.customFields) {
        QHBoxLayout* lineLayout = nullptr;
        QWidget* line = lineWidget(section, &lineLayout);
        line->setObjectName(QStringLiteral("settings-statusline-custom-field-") + field.id);
        // These entries are custom fields by definition, so the symbol is checked without the
        // prefix test that itemIcon() needs for mixed row items.
        const QString symbol = StatusLineConfig::isSFSymbolAvailable(field.sfSymbol) ? field.sfSymbol : kTerminalSymbol;
        lineLayout->addWidget(iconLabel(symbol, line));
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        QLabel* label = monoLabel(field.label, line);
        label->setObjectName(QStringLiteral("settings-statusline-custom-field-label"));
        text->addWidget(label);
        auto* command = new OneLineLabel(field.command, TextStyle::Caption, Theme::secondaryLabel(), line);
        command->setObjectName(QStringLiteral("settings-statusline-custom-field-command"));
        text->addWidget(command);
        QLabel* capability =
            SheetParts::label(capabilityLabel(config, field.id), TextStyle::Caption2, Theme::secondaryLabel(), line);
        capability->setObjectName(QStringLiteral("settings-statusline-capability"));
        text->addWidget(capability);
        lineLayout->addLayout(text, 1);

        const QString fieldID = field.id;
        QToolButton* edit = symbolButton(QStringLiteral("pencil"), Theme::accent(),
                                         QStringLiteral("settings-statusline-custom-field-edit-") + field.id,
                                         QStringLiteral("Edit ") + field.label, line);
        // The field is captured by value, so the sheet opens with what the section shows. Any edit
        // made through this editor redraws the section and so renews the copy.
        connect(edit, &QToolButton::clicked, this, [this, field] { presentSheet(CustomFieldSheetTarget::edit(field)); });
        QToolButton* remove = symbolButton(QStringLiteral("minus.circle.fill"), Theme::systemRed(),
                                           QStringLiteral("settings-statusline-custom-field-delete-") + field.id,
                                           QStringLiteral("Delete ") + field.label, line);
        connect(remove, &QToolButton::clicked, this, [this, fieldID] { deleteCustomField(fieldID); });
        lineLayout->addWidget(edit, 0, Qt::AlignVCenter);
        lineLayout->addWidget(remove, 0, Qt::AlignVCenter);
        section->addRow(line);
    }
    QHBoxLayout* lineLayout = nullptr;
    QWidget* line = lineWidget(section, &lineLayout);
    QToolButton* add = addButton(QStringLiteral("Add Custom Field"),
                                 QStringLiteral("settings-statusline-add-custom-field-button"), line);
    connect(add, &QToolButton::clicked, this, [this] { presentSheet(CustomFieldSheetTarget::makeNew()); });
    lineLayout->addWidget(add);
    lineLayout->addStretch(1);
    section->addRow(line);
    return section;
}

// ---- Changes ----

void StatusLineConfigLayoutEditor::change(const std::function<void(StatusLineConfig&)>& modify)
{
    StatusLineConfig config = config_.value();
    modify(config);
    config_.write(config);
    if (onPersist_)
        onPersist_();
    refresh();
}

void StatusLineConfigLayoutEditor::moveRow(const QUuid& rowID, int offset)
{
    const StatusLineConfig current = config_.value();
    // The index is found in one read of the binding and used in a second one inside change(). That
    // holds because both happen within the same call, with no return to the event loop in between.
    const qsizetype from = rowIndex(current, rowID);
    const qsizetype to = from + offset;
    // The test on from is not covered by the one on to: for a row that is gone, from is -1, and an
    // offset of +1 would give the valid looking target 0. At the other end, row 2 of three moved
    // by +1 gives 3, which is not below the size of 3.
    if (from < 0 || to < 0 || to >= current.rows.size())
        return;
    // Swapping is the same as moving only for neighbours. An offset beyond one would exchange two
    // rows and leave those between them in place.
    change([from, to](StatusLineConfig& c) { c.rows.swapItemsAt(from, to); });
}

void StatusLineConfigLayoutEditor::removeRow(const QUuid& rowID)
{
    const qsizetype index = rowIndex(config_.value(), rowID);
    if (index < 0)
        return;
    // The row's items go with it. Custom fields shown in it stay in customFields and can be placed
    // again.
    change([index](StatusLineConfig& c) { c.rows.removeAt(index); });
}

void StatusLineConfigLayoutEditor::addRow()
{
    // The new row is empty and goes last. Clicks find rows by id, so this relies on a default
    // StatusLineRow having an id that no other row uses.
    change([](StatusLineConfig& c) { c.rows.append(StatusLineRow()); });
}

void StatusLineConfigLayoutEditor::addItem(const QUuid& rowID, const StatusLineItem& item)
{
    const StatusLineConfig current = config_.value();
    const qsizetype index = rowIndex(current, rowID);
    // The menu was drawn from an older layout: never place an id twice.
    if (index < 0 || current.usedItemIDs().contains(item.id))
        return;
    // Goes to the end of the row. The captured index is still right because it was looked up just
    // above, in the same call.
    change([index, item](StatusLineConfig& c) { c.rows[index].items.append(item); });
}

void StatusLineConfigLayoutEditor::removeItem(const QUuid& rowID, const QString& itemID)
{
    // A missing row stops here with nothing written. A missing item does not: the removal below
    // then matches nothing, and the unchanged layout is written and persisted.
    const qsizetype index = rowIndex(config_.value(), rowID);
    if (index < 0)
        return;
    change([index, itemID](StatusLineConfig& c) {
        c.rows[index].items.removeIf([&itemID](const StatusLineItem& item) { return item.id == itemID; });
    });
}

void StatusLineConfigLayoutEditor::deleteCustomField(const QString& fieldID)
{
    // The field and its placed items are removed in a single change, so the owner never receives a
    // layout in which a row still shows a field that no longer exists, and it is persisted once
    // instead of twice.
    change([fieldID](StatusLineConfig& c) {
        c.customFields.removeIf([&fieldID](const CustomStatusLineField& f) { return f.id == fieldID; });
        for (StatusLineRow& row : c.rows)
            row.items.removeIf([&fieldID](const StatusLineItem& item) { return item.id == fieldID; });
    });
}

void StatusLineConfigLayoutEditor::addCustomField(const CustomStatusLineField& field)
{
    // The field only joins the list of custom fields; no row shows it until it is picked from an
    // "Add Item" menu.
    change([field](StatusLineConfig& c) { c.customFields.append(field); });
}

void StatusLineConfigLayoutEditor::saveEditedCustomField(const CustomStatusLineField& field)
{
    // A field removed while the sheet was open changes nothing, but is still written back.
    change([field](StatusLineConfig& c) {
        // Fields are matched by id, so the sheet has to hand back an edited field with the id it
        // was opened with; under any other id the edit is dropped.
        const auto it = std::find_if(c.customFields.begin(), c.customFields.end(),
                                     [&field](const CustomStatusLineField& f) { return f.id == field.id; });
        if (it == c.customFields.end())
            return;
        *it = field;
        // Placed items hold their own copy of the label and symbol, so these must be renewed too,
        // or the rows would go on showing the old ones. The command needs no such step:
        // itemSubtitle() reads it from the field.
        for (StatusLineRow& row : c.rows) {
            for (StatusLineItem& item : row.items) {
                if (item.id == field.id)
                    item = StatusLineItem{field.id, field.label, field.sfSymbol};
            }
        }
    });
}

void StatusLineConfigLayoutEditor::presentSheet(const CustomFieldSheetTarget& target)
{
    // One sheet at a time; it is window-modal, so a second request cannot come from a click.
    if (sheet_)
        return;
    // A copy is kept, since target may be a temporary made in a click handler. It is set before
    // the sheet opens and cleared with it, so customFieldSheetTarget() has a value for as long as
    // the sheet is open.
    sheetTarget_ = target;
    AddCustomStatusLineFieldSheet::SaveHandler onSave;
    if (target.isNew())
        onSave = [this](const CustomStatusLineField& field) { addCustomField(field); };
    else
        onSave = [this](const CustomStatusLineField& field) { saveEditedCustomField(field); };
    // The sheet hangs off the editor, not the sections a change redraws.
    sheet_ = new AddCustomStatusLineFieldSheet(target.editingField, onRunNow_, isRunNowAvailable_, std::move(onSave), this);
    // The dialog deletes itself once closed, so nothing here deletes it. If the editor goes first,
    // the sheet is destroyed with it as its child.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] {
        sheetTarget_.reset();
        // Deletion may come later than finished, so the pointer is cleared by hand; until it is
        // null, presentSheet() would refuse to open another sheet.
        sheet_ = nullptr;
    });
    // open() returns at once, so the click handler ends while the sheet is still up. The result
    // arrives through onSave, not as a return value.
    sheet_->open();
}

} // namespace zenquil
