#pragma once

#include "Views/Panes/ActivityIndicatorAppearance.h"

#include <QWidget>

class QSequentialAnimationGroup;

namespace zenquil {

// The mark of a working agent: a soft dot that breathes between the appearance's highest and
// lowest opacity once it is on screen (one cycle every 2.4 s), or stays still at the highest
// with reduced motion.
class WorkingDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double dotOpacity READ dotOpacity WRITE setDotOpacity)
public:
    static constexpr int kHalfCycleMs = 1200;

    WorkingDot(bool reduceMotion, QWidget* parent = nullptr);

    const ActivityIndicatorAppearance& appearance() const { return appearance_; }
    bool reduceMotion() const { return reduceMotion_; }
    // Set once the dot first came on screen; drives the pulse.
    bool isPulsing() const { return pulsing_; }
    bool isAnimating() const;
    double dotOpacity() const { return opacity_; }
    void setDotOpacity(double value);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const ActivityIndicatorAppearance appearance_ = ActivityIndicatorAppearance::working();
    const bool reduceMotion_;
    bool pulsing_ = false;
    double opacity_;
    QSequentialAnimationGroup* pulse_ = nullptr;
};

} // namespace zenquil
