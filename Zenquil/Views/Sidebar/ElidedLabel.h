#pragma once

#include <QLabel>

namespace zenquil {

// A one-line plain-text label that cuts its text with an ellipsis to the width it is given
// instead of asking for the whole text's width. text() stays the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zenquil
