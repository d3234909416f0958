#pragma once

#include <QLabel>

namespace zenquil {

// A one-line plain-text label that shortens its text to the width it is given, again on
// every resize. The full text stays available (and is the tooltip while shortened).
class TruncatingLabel : public QLabel {
    Q_OBJECT
public:
    explicit TruncatingLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();

    Qt::TextElideMode mode_;
    QString fullText_;
};

} // namespace zenquil
