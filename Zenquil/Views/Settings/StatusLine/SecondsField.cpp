/*
 * Edits a bound number of seconds as text. A keystroke goes through edited, which parses the text,
 * raises the number to the floor, writes it if it differs and runs the callback. The text itself
 * is rewritten from the binding when editing finishes or when refresh is called.
 */
#include "Views/Settings/StatusLine/SecondsField.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace zenquil {

namespace {

constexpr int kFieldWidth = 72;

} // namespace

SecondsField::SecondsField(ValueBinding<qint64> value, qint64 floor, std::function<void()> onAccepted, QWidget* parent)
    : QWidget(parent)
    , value_(std::move(value))
    , floor_(floor)
    , onAccepted_(std::move(onAccepted))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    edit_->setFixedWidth(kFieldWidth);
    layout->addWidget(edit_, 0, Qt::AlignVCenter);
    layout->addWidget(SheetParts::label(QStringLiteral("seconds"), TextStyle::Caption, Theme::secondaryLabel(), this), 0,
                      Qt::AlignVCenter);
    edit_->setText(QString::number(value_.value()));

    connect(edit_, &QLineEdit::textEdited, this, &SecondsField::edited);
    connect(edit_, &QLineEdit::editingFinished, this, [this] { edit_->setText(QString::number(value_.value())); });
}

void SecondsField::refresh()
{
    // The flag covers a refresh triggered by our own write, which would otherwise replace the text
    // being typed.
    if (storing_ || edit_->hasFocus())
        return;
    const QString text = QString::number(value_.value());
    if (edit_->text() != text)
        edit_->setText(text);
}

std::optional<qint64> SecondsField::parse(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Built on the sign's side, so the most negative value fits too.
    qint64 value = 0;
    // "-12" goes 0, -1, -10, -12: the digits are subtracted after a minus sign. The builtins
    // return true on overflow, which rejects the text instead of wrapping. A lone sign was already
    // refused above.
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (__builtin_mul_overflow(value, 10, &value))
            return std::nullopt;
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }
    return value;
}

void SecondsField::edited(const QString& text)
{
    const std::optional<qint64> parsed = parse(text);
    if (!parsed)
        return;
    // With a floor of 10, typing "3" stores 10 while the field still reads "3"; it shows "10" once
    // editing finishes.
    const qint64 seconds = std::max(*parsed, floor_);
    storing_ = true;
    if (seconds != value_.value())
        value_.write(seconds);
    storing_ = false;
    if (onAccepted_)
        onAccepted_();
}

} // namespace zenquil
