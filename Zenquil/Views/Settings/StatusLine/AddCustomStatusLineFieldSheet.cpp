/*
 * Lets the user fill in one custom status-line field and passes the result to the owner's
 * handlers. The constructor copies a saved field, if given, into the form members, builds the
 * widgets from them and connects the edit signals last. Those members, not the widgets, hold the
 * form's state: an edit writes its member and calls refresh(), which derives the icon, texts,
 * hints and enabled buttons again. makeField() turns the members into a field both for submit()
 * and for the comparison that decides whether Run Now is offered, so both see the same trimmed
 * label.
 */
#include "Views/Settings/StatusLine/AddCustomStatusLineFieldSheet.h"

#include "Models/StatusLineConfig.h"
#include "Platform/Process/ShellResolver.h"
#include "Support/TextTrim.h"
#include "Views/Fonts.h"
#include "Views/Settings/StatusLine/CustomStatusLineHarnessPickerPopover.h"
#include "Views/Settings/StatusLine/CustomStatusLineIconPickerPopover.h"
#include "Views/Settings/StatusLine/LocalizedIntegerField.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kFieldSheetWidth = 460;
constexpr int kFieldSheetPadding = 24;
constexpr int kRowSpacing = 16;
constexpr int kGroupSpacing = 8;
constexpr int kCommandHeight = 70;
constexpr int kNumberFieldWidth = 80;
constexpr int kFieldSheetSymbolSize = 14;

// Linux wording: the icons come from the application's own set, not a system library.
const QString kSymbolCaption = QStringLiteral("Icon");
const QString kUnavailableSymbolSuffix = QStringLiteral("\u201D is not an icon Zenquil can draw. Select a different icon.");
const QString kHarnessHelp = QStringLiteral("Choose one or more harnesses. New fields apply to all harnesses by default.");
// commandHelpText() puts the shell in place of %1.
const QString kCommandHelpFormat = QStringLiteral(
    "Runs via %1 -i -c in the pane's working directory. Receives the pane's shell environment and status line "
    "context as stdin JSON plus ZENQUIL_* env vars. Print plain text, or JSON like {\"percent\": 42, \"tint\": "
    "\"warning\"} to render a progress bar.");
const QString kSharedSourceHelp = QStringLiteral(
    "If several fields derive from one expensive/shared source, each field's command still runs independently "
    "\u2014 collapse that into a shared TTL-gated cache file plus a fast reader script rather than relying on the app "
    "to dedupe it for you.");
const QString kNoMatchingPanes = QStringLiteral("No matching saved panes.");
const QString kAddModeHint = QStringLiteral("Save the field before using Run Now.");
const QString kEditModeHint = QStringLiteral("Save changes before using Run Now.");
// Stands in only as the picture on the icon button; sfSymbol_ keeps the name that could not be
// drawn.
const QString kFallbackSymbol = QStringLiteral("terminal");
const QString kChevron = QStringLiteral("chevron.up.chevron.down");

QLabel* fieldSheetLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A QLabel guesses the format by default, so an icon name or a Run Now answer with tags in it
    // could be laid out as rich text. Plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

QLabel* hintLabel(const QString& text, const QString& objectName, const QColor& color, QWidget* parent)
{
    QLabel* label = fieldSheetLabel(text, Fonts::font(TextStyle::Caption2), parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    Theme::setForeground(label, color, {QPalette::WindowText, QPalette::Text});
    return label;
}

// A caption in the subheadline style over its content, 8 apart.
QVBoxLayout* captionedGroup(const QString& caption, QWidget* parent)
{
    auto* group = new QVBoxLayout;
    group->setSpacing(kGroupSpacing);
    QLabel* title = fieldSheetLabel(caption, Fonts::font(TextStyle::Subheadline), parent);
    Theme::setForeground(title, Theme::secondaryLabel(), {QPalette::WindowText, QPalette::Text});
    group->addWidget(title);
    return group;
}

// A push button whose face is a layout of labels; its size follows that layout.
class LayoutButton : public QPushButton {
public:
    explicit LayoutButton(QWidget* parent)
        : QPushButton(parent)
    {
        // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
        // would then take Enter away from Save.
        setAutoDefault(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QSize own = QPushButton::sizeHint();
        // The width comes from the face alone, while the height is at least that of an ordinary
        // button: a face of 120 by 20 on a button 26 high gives 120 by 26. Before buttonFace()
        // installs the layout, the button's own hint counts.
        return layout() ? layout()->sizeHint().expandedTo(QSize(0, own.height())) : own;
    }
    // The minimum equals the hint, so a layout does not squeeze the labels on the face.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QLabel* passive(QLabel* label)
{
    // These labels lie on top of a button; mouse events have to pass through them to reach it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* chevronLabel(QWidget* parent)
{
    auto* label = passive(new QLabel(parent));
    label->setPixmap(SymbolIcon::pixmap(kChevron, Theme::secondaryLabel(), QSize(kFieldSheetSymbolSize, kFieldSheetSymbolSize)));
    return label;
}

QHBoxLayout* buttonFace(QPushButton* button)
{
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(8, 4, 8, 4);
    face->setSpacing(8);
    face->setAlignment(Qt::AlignVCenter);
    return face;
}

// The editor's text as typed: toPlainText() would turn no-break spaces into spaces and
// line separators into line feeds. Only the breaks between blocks become line feeds.
QString editorText(const QPlainTextEdit& editor)
{
    // The raw text marks each break between blocks with U+2029, so the lines "a" and "b" arrive as
    // one string with that character between them and leave as "a\nb".
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// The owner's text, or ours when it gave none.
QString runNowMessage(const std::optional<QString>& answer)
{
    // Only a missing answer is replaced; one that is present but empty is shown as it is.
    return answer.value_or(kNoMatchingPanes);
}

} // namespace

AddCustomStatusLineFieldSheet::AddCustomStatusLineFieldSheet(std::optional<CustomStatusLineField> editingField,
                                                             RunNowHandler onRunNow,
                                                             RunNowAvailability isRunNowAvailable, SaveHandler onSave,
                                                             QWidget* parent)
    : QDialog(parent)
    , editingField_(std::move(editingField))
    , onRunNow_(std::move(onRunNow))
    , isRunNowAvailable_(std::move(isRunNowAvailable))
    , onSave_(std::move(onSave))
    , harnesses_(StatusLineConfig::allHarnesses())
{
    // For a new field the defaults stay: the initial values in the class, and all harnesses from
    // the initialiser list above.
    if (editingField_) {
        label_ = editingField_->label;
        sfSymbol_ = editingField_->sfSymbol;
        command_ = editingField_->command;
        refreshIntervalSeconds_ = editingField_->refreshIntervalSeconds;
        timeoutSeconds_ = editingField_->timeoutSeconds;
        harnesses_ = editingField_->supportedHarnesses;
    }

    const QString title = isEditing() ? QStringLiteral("Edit Custom Field") : QStringLiteral("Add Custom Field");
    setObjectName(QStringLiteral("custom-statusline-field-sheet"));
    setWindowTitle(title);
    // Blocks the parent window while the sheet is open, not the application's other windows.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kFieldSheetWidth);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFieldSheetPadding, kFieldSheetPadding, kFieldSheetPadding, kFieldSheetPadding);
    layout->setSpacing(kRowSpacing);
    // The sheet keeps to the layout's size hint, so it grows and shrinks as refresh() shows or
    // hides the icon warning, the Run Now answer and the hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // 1. Title.
    QLabel* titleLabel = fieldSheetLabel(title, Fonts::font(TextStyle::Headline), this);
    titleLabel->setObjectName(QStringLiteral("custom-statusline-sheet-title"));
    layout->addWidget(titleLabel);

    // 2. Label.
    QVBoxLayout* labelGroup = captionedGroup(QStringLiteral("Label"), this);
    labelField_ = new QLineEdit(this);
    labelField_->setObjectName(QStringLiteral("custom-statusline-label-field"));
    labelField_->setPlaceholderText(QStringLiteral("Spend"));
    labelField_->setText(label_);
    labelGroup->addWidget(labelField_);
    layout->addLayout(labelGroup);

    // 3. Icon.
    QVBoxLayout* symbolGroup = captionedGroup(kSymbolCaption, this);
    symbolButton_ = new LayoutButton(this);
    symbolButton_->setObjectName(QStringLiteral("custom-statusline-icon-picker"));
    symbolButton_->setAccessibleName(kSymbolCaption);
    QHBoxLayout* symbolFace = buttonFace(symbolButton_);
    symbolImage_ = passive(new QLabel(symbolButton_));
    symbolImage_->setObjectName(QStringLiteral("custom-statusline-icon-picker-image"));
    symbolText_ = passive(fieldSheetLabel(QString(), Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)), symbolButton_));
    symbolText_->setObjectName(QStringLiteral("custom-statusline-icon-picker-text"));
    symbolFace->addWidget(symbolImage_);
    symbolFace->addWidget(symbolText_);
    symbolFace->addStretch(1);
    symbolFace->addWidget(chevronLabel(symbolButton_));
    symbolGroup->addWidget(symbolButton_);
    // Created empty, like the other labels whose text depends on the form; refresh() fills it and
    // decides whether it shows.
    symbolValidation_ = hintLabel(QString(), QStringLiteral("custom-statusline-selected-icon-validation"),
                                  Theme::systemRed(), this);
    symbolGroup->addWidget(symbolValidation_);
    layout->addLayout(symbolGroup);

    // 4. Harnesses.
    QVBoxLayout* harnessGroup = captionedGroup(QStringLiteral("Harnesses"), this);
    harnessButton_ = new LayoutButton(this);
    harnessButton_->setObjectName(QStringLiteral("custom-statusline-harness-menu"));
    harnessButton_->setAccessibleName(QStringLiteral("Harnesses"));
    QHBoxLayout* harnessFace = buttonFace(harnessButton_);
    harnessSummary_ = passive(fieldSheetLabel(QString(), Fonts::font(TextStyle::Body), harnessButton_));
    harnessSummary_->setObjectName(QStringLiteral("custom-statusline-harness-summary"));
    harnessFace->addWidget(harnessSummary_);
    harnessFace->addStretch(1);
    harnessFace->addWidget(chevronLabel(harnessButton_));
    harnessGroup->addWidget(harnessButton_);
    harnessGroup->addWidget(
        hintLabel(kHarnessHelp, QStringLiteral("custom-statusline-harness-help"), Theme::secondaryLabel(), this));
    layout->addLayout(harnessGroup);

    // 5. Command.
    QVBoxLayout* commandGroup = captionedGroup(QStringLiteral("Command"), this);
    commandField_ = new QPlainTextEdit(this);
    commandField_->setObjectName(QStringLiteral("custom-statusline-command-field"));
    commandField_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    commandField_->setFixedHeight(kCommandHeight);
    // Tab moves on to the next field instead of putting a tab character into the command.
    commandField_->setTabChangesFocus(true);
    {
        QColor outline = Theme::secondaryLabel();
        // Scales the colour's own alpha rather than replacing it: an alpha of 0.5 becomes 0.15,
        // written as 0.150 in the style sheet.
        outline.setAlphaF(outline.alphaF() * 0.3);
        commandField_->setStyleSheet(QStringLiteral("QPlainTextEdit#custom-statusline-command-field { border: 1px solid "
                                                    "rgba(%1, %2, %3, %4); border-radius: 6px; }")
                                         .arg(outline.red())
                                         .arg(outline.green())
                                         .arg(outline.blue())
                                         .arg(outline.alphaF(), 0, 'f', 3));
    }
    // Has to come before the contentsChange connection below. Otherwise filling the editor would
    // write its normalised text back into command_, and an untouched field might no longer equal
    // the saved one, which would turn Run Now off.
    commandField_->setPlainText(command_);
    commandGroup->addWidget(commandField_);
    commandGroup->addWidget(hintLabel(commandHelpText(), QStringLiteral("custom-statusline-command-help"),
                                      Theme::secondaryLabel(), this));
    commandGroup->addWidget(hintLabel(kSharedSourceHelp, QStringLiteral("custom-statusline-command-cache-help"),
                                      Theme::secondaryLabel(), this));
    layout->addLayout(commandGroup);

    // 6. Refresh and time-out.
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(kRowSpacing);
    QVBoxLayout* refreshGroup = captionedGroup(QStringLiteral("Refresh (seconds)"), this);
    refreshField_ = new LocalizedIntegerField(refreshIntervalSeconds_, this);
    refreshField_->setObjectName(QStringLiteral("custom-statusline-refresh-field"));
    refreshField_->setFixedWidth(kNumberFieldWidth);
    refreshGroup->addWidget(refreshField_);
    QVBoxLayout* timeoutGroup = captionedGroup(QStringLiteral("Timeout (seconds)"), this);
    timeoutField_ = new LocalizedIntegerField(timeoutSeconds_, this);
    timeoutField_->setObjectName(QStringLiteral("custom-statusline-timeout-field"));
    timeoutField_->setFixedWidth(kNumberFieldWidth);
    timeoutGroup->addWidget(timeoutField_);
    numbers->addLayout(refreshGroup);
    numbers->addLayout(timeoutGroup);
    numbers->addStretch(1);
    layout->addLayout(numbers);

    // 7. Run Now.
    auto* runGroup = new QVBoxLayout;
    runGroup->setSpacing(kGroupSpacing);
    auto* runRow = new QHBoxLayout;
    runNowButton_ = new QPushButton(QStringLiteral("Run Now"), this);
    runNowButton_->setObjectName(QStringLiteral("custom-statusline-run-now-button"));
    runNowButton_->setIcon(SymbolIcon::icon(u"play.fill", Theme::primaryLabel()));
    runNowButton_->setAutoDefault(false);
    runRow->addWidget(runNowButton_);
    runRow->addStretch(1);
    runGroup->addLayout(runRow);
    runNowResultBox_ = new QFrame(this);
    runNowResultBox_->setObjectName(QStringLiteral("custom-statusline-run-now-result-box"));
    {
        QColor fill = Theme::secondaryLabel();
        fill.setAlphaF(fill.alphaF() * 0.08);
        runNowResultBox_->setStyleSheet(
            QStringLiteral("QFrame#custom-statusline-run-now-result-box { background: rgba(%1, %2, %3, %4); "
                           "border-radius: 6px; }")
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alphaF(), 0, 'f', 3));
    }
    auto* resultLayout = new QVBoxLayout(runNowResultBox_);
    resultLayout->setContentsMargins(8, 8, 8, 8);
    runNowResultLabel_ = fieldSheetLabel(QString(), Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption)), runNowResultBox_);
    runNowResultLabel_->setObjectName(QStringLiteral("custom-statusline-run-now-result"));
    // Lets the user select the answer with the mouse, for instance to copy an error message.
    runNowResultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runNowResultLabel_->setWordWrap(true);
    Theme::setForeground(runNowResultLabel_, Theme::secondaryLabel(), {QPalette::WindowText, QPalette::Text});
    resultLayout->addWidget(runNowResultLabel_);
    runGroup->addWidget(runNowResultBox_);
    runNowHint_ = hintLabel(QString(), QStringLiteral("custom-statusline-run-now-hint"), Theme::secondaryLabel(), this);
    runGroup->addWidget(runNowHint_);
    layout->addLayout(runGroup);

    // 8. Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("custom-statusline-cancel-button"));
    cancelButton_->setAutoDefault(false);
    saveButton_ = new QPushButton(isEditing() ? QStringLiteral("Save") : QStringLiteral("Add"), this);
    saveButton_->setObjectName(QStringLiteral("custom-statusline-save-button"));
    saveButton_->setAutoDefault(true);
    // With auto-default switched off on the sheet's other push buttons, Enter in the label field
    // goes to Save. While Save is disabled, Enter does nothing there.
    saveButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    // The form follows the user's edits only: text set from a stored field stays exact
    // (an editor would normalise line and paragraph separators).
    connect(labelField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        label_ = text;
        refresh();
    });
    connect(commandField_->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // The counts are the characters removed and added. A report of 0 and 0 brings no new text
        // and must not replace the stored command with the editor's version of it.
        if (removed == 0 && added == 0)
            return;
        command_ = editorText(*commandField_);
        refresh();
    });
    // The field reports its number as a qint64, so no text is parsed here.
    connect(refreshField_, &LocalizedIntegerField::valueEdited, this, [this](qint64 value) {
        refreshIntervalSeconds_ = value;
        refresh();
    });
    connect(timeoutField_, &LocalizedIntegerField::valueEdited, this, [this](qint64 value) {
        timeoutSeconds_ = value;
        refresh();
    });
    // Opening goes through the setter rather than straight to the popover, so the presented flag
    // and the popover change together.
    connect(symbolButton_, &QPushButton::clicked, this, [this] { setIconPickerPresented(true); });
    connect(harnessButton_, &QPushButton::clicked, this, [this] { setHarnessPickerPresented(true); });
    connect(runNowButton_, &QPushButton::clicked, this, &AddCustomStatusLineFieldSheet::runNow);
    // Closes without calling onSave_, so the edits are dropped with the sheet.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &AddCustomStatusLineFieldSheet::submit);

    // Sets the first state of the labels and buttons. It uses widgets from nearly every group
    // above, so it can run only once they all exist.
    refresh();
}

AddCustomStatusLineFieldSheet::~AddCustomStatusLineFieldSheet() = default;

bool AddCustomStatusLineFieldSheet::isValid() const
{
    // Tests the label as it would be saved: "  " counts as empty, while " Spend " passes and is
    // stored as "Spend".
    if (TextTrim::spacesAndTabs(label_).isEmpty())
        return false;
    if (TextTrim::spacesAndTabs(command_).isEmpty())
        return false;
    // A saved field whose icon name is not available opens normally, but it cannot be saved again
    // until a different icon is picked.
    return StatusLineConfig::isSFSymbolAvailable(sfSymbol_);
}

bool AddCustomStatusLineFieldSheet::canRunNow() const
{
    // Comes first because the lines below dereference the field and call the handler. A missing
    // handler means no Run Now, not permission to run.
    if (!editingField_ || !onRunNow_ || !isRunNowAvailable_)
        return false;
    if (!isRunNowAvailable_(*editingField_))
        return false;
    // The owner is given only an id and runs the saved field, so the form must match it or the
    // answer would belong to something other than what is on screen. A space typed after "Spend"
    // is trimmed and changes nothing; a refresh of 15 changed to 20 turns Run Now off, and typing
    // 15 again turns it back on.
    return makeField(editingField_->id) == *editingField_;
}

QString AddCustomStatusLineFieldSheet::harnessSelectionSummary(const HarnessSet& harnesses)
{
    // Tested before the single-name case, so a full set always reads "All harnesses", however many
    // there are.
    if (harnesses == StatusLineConfig::allHarnesses())
        return QStringLiteral("All harnesses");
    for (Harness harness : allHarnesses()) {
        // Finds the one member of a single-element set by trying each known harness.
        if (harnesses.size() == 1 && harnesses.contains(harness))
            return CustomStatusLineHarnessPickerPopover::displayName(harness);
    }
    // Two chosen harnesses give "2 selected", and an empty set gives "0 selected".
    return QString::number(harnesses.size()) + QStringLiteral(" selected");
}

CustomStatusLineField AddCustomStatusLineFieldSheet::makeField(const QString& id) const
{
    CustomStatusLineField field;
    field.id = id;
    field.label = TextTrim::spacesAndTabs(label_);
    field.sfSymbol = sfSymbol_;
    // Kept exactly as entered, since spacing can matter to a shell; the trimming in isValid() is
    // only a test for blankness.
    field.command = command_;
    field.refreshIntervalSeconds = refreshIntervalSeconds_;
    field.timeoutSeconds = timeoutSeconds_;
    field.supportedHarnesses = harnesses_;
    // Set to false whatever the saved field held.
    field.needsPersistenceMigration = false;
    return field;
}

void AddCustomStatusLineFieldSheet::submit()
{
    // The disabled button already prevents this, but submit() is public and can be called without
    // it.
    if (!isValid())
        return;
    // An edit keeps the id so that the owner can match the result to the field it already has.
    const QString id = editingField_ ? editingField_->id : CustomStatusLineField::makeID();
    const CustomStatusLineField field = makeField(id);
    if (onSave_)
        onSave_(field);
    // Closes the sheet even when no save handler was given.
    accept();
}

void AddCustomStatusLineFieldSheet::runNow()
{
    // Also guarantees that editingField_ and onRunNow_, used just below, are set.
    if (!canRunNow())
        return;
    // The handler is called directly, so the sheet waits until it returns. Nothing else writes
    // runNowResult_, so the answer stays visible through later edits until the next run replaces
    // it.
    runNowResult_ = runNowMessage(onRunNow_(editingField_->id));
    refresh();
}

QString AddCustomStatusLineFieldSheet::commandHelpText()
{
    return kCommandHelpFormat.arg(ShellResolver::fallbackShell());
}

QString AddCustomStatusLineFieldSheet::unavailableSymbolText(const QString& symbol)
{
    // Only the opening quote is added here; the closing one is the first character of the suffix.
    return QStringLiteral("\u201C") + symbol + kUnavailableSymbolSuffix;
}

void AddCustomStatusLineFieldSheet::setSymbol(const QString& symbol)
{
    sfSymbol_ = symbol;
    refresh();
}

void AddCustomStatusLineFieldSheet::setHarnesses(const HarnessSet& harnesses)
{
    harnesses_ = harnesses;
    refresh();
}

void AddCustomStatusLineFieldSheet::setIconPickerPresented(bool presented)
{
    // The popover can call this setter too. As the flag is changed before popUp() and hide(), a
    // call coming back with the same value ends here instead of looping.
    if (isIconPickerPresented_ == presented)
        return;
    isIconPickerPresented_ = presented;
    if (presented) {
        if (!iconPicker_) {
            // Made on first use, then kept as a child of the sheet and reused. The first pair of
            // functions reads and writes the icon, the second the presented flag; the getters read
            // the members when called, so a reopened popover can see the current values.
            iconPicker_ = new CustomStatusLineIconPickerPopover(
                {[this] { return sfSymbol_; }, [this](const QString& symbol) { setSymbol(symbol); }},
                {[this] { return isIconPickerPresented_; }, [this](bool on) { setIconPickerPresented(on); }}, this);
        }
        iconPicker_->popUp(symbolButton_);
    } else if (iconPicker_ && iconPicker_->isVisible()) {
        // If the popover has already closed by itself, only the flag needed changing.
        iconPicker_->hide();
    }
}

void AddCustomStatusLineFieldSheet::setHarnessPickerPresented(bool presented)
{
    // Works as in setIconPickerPresented(): the flag changes first, so a repeated value stops
    // here.
    if (isHarnessPickerPresented_ == presented)
        return;
    isHarnessPickerPresented_ = presented;
    if (presented) {
        if (!harnessPicker_) {
            // Each change to the set goes through setHarnesses(), so the summary and the buttons
            // follow while the popover is still open.
            harnessPicker_ = new CustomStatusLineHarnessPickerPopover(
                {[this] { return harnesses_; }, [this](const HarnessSet& set) { setHarnesses(set); }},
                {[this] { return isHarnessPickerPresented_; }, [this](bool on) { setHarnessPickerPresented(on); }},
                this);
        }
        harnessPicker_->popUp(harnessButton_);
    } else if (harnessPicker_ && harnessPicker_->isVisible()) {
        harnessPicker_->hide();
    }
}

void AddCustomStatusLineFieldSheet::refresh()
{
    const bool symbolAvailable = StatusLineConfig::isSFSymbolAvailable(sfSymbol_);
    // For a name that is not available the button shows the fallback picture beside the chosen
    // name, with the red message below it.
    const QString shownSymbol = symbolAvailable ? sfSymbol_ : kFallbackSymbol;
    symbolImage_->setPixmap(SymbolIcon::pixmap(shownSymbol, Theme::primaryLabel(), QSize(kFieldSheetSymbolSize, kFieldSheetSymbolSize)));
    // A pixmap does not carry its name, so the name of the icon really drawn is kept as a
    // property.
    symbolImage_->setProperty("symbol", shownSymbol);
    symbolText_->setText(sfSymbol_);
    symbolButton_->setAccessibleDescription(sfSymbol_);
    symbolValidation_->setVisible(!symbolAvailable);
    symbolValidation_->setText(unavailableSymbolText(sfSymbol_));

    const QString summary = harnessSelectionSummary();
    harnessSummary_->setText(summary);
    harnessButton_->setAccessibleDescription(summary);

    // Asked once and used for both the button and the hint, so the two agree. While editing, this
    // can call the owner's availability handler on every keystroke, so that handler should be
    // quick.
    const bool runnable = canRunNow();
    runNowButton_->setEnabled(runnable);
    // Hidden until the first run; an empty answer still shows the box.
    runNowResultBox_->setVisible(runNowResult_.has_value());
    runNowResultLabel_->setText(runNowResult_.value_or(QString()));
    // A field being added has no saved version to run, so its hint is always visible. When
    // editing, the hint shows only while Run Now is off.
    if (!isEditing()) {
        runNowHint_->setText(kAddModeHint);
        runNowHint_->setVisible(true);
    } else {
        runNowHint_->setText(kEditModeHint);
        runNowHint_->setVisible(!runnable);
    }

    // Applies the same test as submit(), so an enabled button always leads to a save attempt.
    saveButton_->setEnabled(isValid());
}

} // namespace zenquil
