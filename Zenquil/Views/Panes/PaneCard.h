#pragma once

#include <QFrame>

class QVBoxLayout;

namespace zenquil {

// The card drawn over or in place of a pane's terminal (setting up, setup failed, process
// exited): a centred column on the overlay material in a softly outlined rounded rectangle.
class PaneCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kPadding = 16;
    static constexpr int kCornerRadius = 8;

    explicit PaneCard(QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

} // namespace zenquil
