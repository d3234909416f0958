#pragma once

#include <QWidget>

namespace zenquil {

// The hint in the pane area while no tab is open.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);
};

} // namespace zenquil
