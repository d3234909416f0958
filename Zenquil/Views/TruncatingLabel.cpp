/*
 * Keeps the full text apart from the text QLabel shows, and elides it anew when the text, the
 * width or the font changes. Size hints come from the full text.
 */
#include "Views/TruncatingLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <cmath>

namespace zenquil {

TruncatingLabel::TruncatingLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TruncatingLabel::setFullText(const QString& text)
{
    if (fullText_ == text && !QLabel::text().isNull())
        return;
    fullText_ = text;
    updateShownText();
    updateGeometry();
}

QSize TruncatingLabel::sizeHint() const
{
    // Measuring the shown text instead would keep a shortened label from ever asking for its full
    // width back.
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    // Rounded up, and a pixel more: eliding works in fractions of a pixel.
    const int text = int(std::ceil(metrics.horizontalAdvance(fullText_))) + 1;
    return {text + m.left() + m.right() + 2 * margin(), int(std::ceil(metrics.height())) + m.top() + m.bottom() + 2 * margin()};
}

QSize TruncatingLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label as far as it likes, while the line keeps its
    // height.
    return {0, sizeHint().height()};
}

void TruncatingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void TruncatingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateShownText();
        updateGeometry();
    }
}

void TruncatingLabel::updateShownText()
{
    // Takes off the same margins that sizeHint adds; the result can be negative in a tiny label,
    // hence the clamp to zero below.
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetrics(font()).elidedText(fullText_, mode_, std::max(width, 0));
    if (QLabel::text() != shown)
        QLabel::setText(shown);
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace zenquil
