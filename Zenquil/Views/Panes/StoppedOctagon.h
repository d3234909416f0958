#pragma once

#include <QWidget>

namespace zenquil {

// The mark of an agent that stopped: an outlined octagon in the secondary colour.
class StoppedOctagon : public QWidget {
    Q_OBJECT
public:
    explicit StoppedOctagon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zenquil
