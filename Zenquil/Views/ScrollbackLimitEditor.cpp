/*
 * Shows a scrollback limit as a mode picker, a lines field with an Apply button, and a line of
 * explanation. User input flows outwards: chooseMode() and applyLinesText() build a new limit and
 * pass it to the change handler without storing it. The shown value changes only in setValue(),
 * which the owner calls with what it accepted, and refresh() then brings the picker, the row and
 * the explanation in line with it.
 */
#include "Views/ScrollbackLimitEditor.h"

#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kLinesFieldWidth = 140;

// True only for a present, limited value, so it must hold before finiteLines() is dereferenced.
bool isFinite(const std::optional<ScrollbackLimit>& value)
{
    return value && !value->isUnlimited();
}

} // namespace

ScrollbackLimitEditor::ScrollbackLimitEditor(const std::optional<ScrollbackLimit>& value, bool allowsInheritance,
                                             const ScrollbackLimit& inheritedValue,
                                             const QString& accessibilityPrefix, ChangeHandler onChange,
                                             QWidget* parent)
    : QWidget(parent)
    , value_(value)
    , allowsInheritance_(allowsInheritance)
    , inheritedValue_(inheritedValue)
    , onChange_(std::move(onChange))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    modePicker_ = new QComboBox(this);
    modePicker_->setObjectName(accessibilityPrefix + QStringLiteral("-mode-picker"));
    modePicker_->setAccessibleName(tr("Scrollback"));
    if (allowsInheritance_)
        modePicker_->addItem(tr("Use Global Default (%1 lines)").arg(QLocale().toString(inheritedLineCount())),
                             QString::fromLatin1(kInheritTag));
    modePicker_->addItem(tr("Custom Limit"), QString::fromLatin1(kFiniteTag));
    modePicker_->addItem(tr("Unlimited (50,000-line cap)"), QString::fromLatin1(kUnlimitedTag));
    // activated fires for a user's pick but not for setCurrentIndex(), so refresh() can move the
    // picker without reporting a choice.
    connect(modePicker_, &QComboBox::activated, this, &ScrollbackLimitEditor::chooseMode);
    layout->addWidget(modePicker_, 0, Qt::AlignLeft);

    linesRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(linesRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    linesField_ = new QLineEdit(linesRow_);
    linesField_->setObjectName(accessibilityPrefix + QStringLiteral("-lines-field"));
    linesField_->setPlaceholderText(tr("Lines"));
    linesField_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    linesField_->setFixedWidth(kLinesFieldWidth);
    // Connected before the first text is written below, but nobody can be listening to this
    // editor's signal during its construction, so the owner does not hear that first fill.
    connect(linesField_, &QLineEdit::textChanged, this, &ScrollbackLimitEditor::finiteLinesTextChanged);
    // Return in the field applies the field and goes no further, so it never also presses a
    // dialog's default button.
    linesField_->installEventFilter(this);
    applyButton_ = new QPushButton(tr("Apply Limit"), linesRow_);
    applyButton_->setObjectName(accessibilityPrefix + QStringLiteral("-apply-button"));
    applyButton_->setAutoDefault(false);
    connect(applyButton_, &QPushButton::clicked, this, &ScrollbackLimitEditor::applyLinesText);
    row->addWidget(linesField_, 0, Qt::AlignVCenter);
    row->addWidget(applyButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    layout->addWidget(linesRow_);

    explanation_ = new QLabel(this);
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explanation_->setFont(Fonts::font(TextStyle::Caption));
    QPalette palette = explanation_->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel());
    explanation_->setPalette(palette);
    layout->addWidget(explanation_);

    // A lines field that appears shows the current count.
    if (isFinite(value_))
        linesField_->setText(QString::number(*value_->finiteLines()));
    refresh();
}

bool ScrollbackLimitEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == linesField_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applyLinesText();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString ScrollbackLimitEditor::modeTag(const std::optional<ScrollbackLimit>& value)
{
    if (!value)
        return QString::fromLatin1(kInheritTag);
    return QString::fromLatin1(value->isUnlimited() ? kUnlimitedTag : kFiniteTag);
}

// An equal value returns early and so leaves half-typed text in the field alone. A switch to
// inherit or unlimited keeps the old text too, in a row that is then hidden.
void ScrollbackLimitEditor::setValue(const std::optional<ScrollbackLimit>& value)
{
    if (value == value_)
        return;
    value_ = value;
    if (isFinite(value_))
        linesField_->setText(QString::number(*value_->finiteLines()));
    refresh();
}

QString ScrollbackLimitEditor::finiteLinesText() const
{
    return linesField_->text();
}

void ScrollbackLimitEditor::setFiniteLinesText(const QString& text)
{
    // QLineEdit::setText() moves the cursor to the end and clears the undo history, so an owner
    // that hands back the text just typed must not reach it.
    if (linesField_->text() != text)
        linesField_->setText(text);
}

void ScrollbackLimitEditor::chooseMode(int index)
{
    const QString tag = modePicker_->itemData(index).toString();
    // The outer optional says whether there is anything to report, the inner one is the value,
    // where empty means inherit. Picking the custom mode while a finite limit is set reports
    // nothing; coming from another mode it starts from the inherited count.
    std::optional<std::optional<ScrollbackLimit>> report;
    if (tag == QLatin1String(kInheritTag))
        report.emplace(std::nullopt);
    else if (tag == QLatin1String(kUnlimitedTag))
        report.emplace(ScrollbackLimit::unlimited());
    else if (!isFinite(value_))
        report.emplace(ScrollbackLimit::finite(inheritedLineCount()));

    // The handler may delete the editor, so the members are touched afterwards only if it still
    // exists.
    const QPointer<ScrollbackLimitEditor> self(this);
    if (report && onChange_)
        onChange_(*report);
    // The picker shows the value the owner handed back, not merely the item clicked.
    if (self)
        refresh();
}

void ScrollbackLimitEditor::applyLinesText()
{
    if (!isFinite(value_))
        return;
    // Text that does not parse is replaced by the current count, and the handler is not called.
    const std::optional<qint64> typed = ScrollbackLimit::parseLineCount(linesField_->text());
    if (!typed) {
        linesField_->setText(QString::number(*value_->finiteLines()));
        return;
    }
    const qint64 lines = ScrollbackLimit::clamp(*typed);
    // The field is written here because setValue() ignores an equal value: with a limit of 50,000,
    // a typed 70000 is clamped to 50,000, and without this line the field would keep showing
    // 70000.
    linesField_->setText(QString::number(lines));
    if (onChange_)
        onChange_(ScrollbackLimit::finite(lines));
}

void ScrollbackLimitEditor::refresh()
{
    // findData() gives -1 for a missing tag, and setting that index clears the selection.
    const QString tag = modeTag(value_);
    const int index = modePicker_->findData(tag);
    // Without the inherit item an absent value selects nothing.
    modePicker_->setCurrentIndex(index);

    linesRow_->setVisible(isFinite(value_));

    if (!value_)
        explanation_->setText(tr("This pane follows the global scrollback setting."));
    else if (value_->isUnlimited())
        explanation_->setText(tr("Keeps up to 50,000 lines per pane to prevent unbounded memory use."));
    else
        explanation_->setText(tr("Choose %1\u2013%2 lines.")
                                  .arg(QLocale().toString(ScrollbackLimit::minimumLines),
                                       QLocale().toString(ScrollbackLimit::maximumLines)));
}

} // namespace zenquil
