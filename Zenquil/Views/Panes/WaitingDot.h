#pragma once

#include <QColor>
#include <QWidget>

namespace zenquil {

// The mark of an agent waiting for the user: a solid dot, orange for a priority wait.
class WaitingDot : public QWidget {
    Q_OBJECT
public:
    WaitingDot(bool isPriority, QWidget* parent = nullptr);

    bool isPriority() const { return isPriority_; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool isPriority_;
};

} // namespace zenquil
