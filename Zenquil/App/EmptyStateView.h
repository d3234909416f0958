#pragma once

#include <QWidget>

namespace zenquil {

// The hint in the pane area while no tab is open.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    // Names the default New Tab key whatever the binding is.
    static constexpr const char* kHint = "Press Ctrl+Shift+T to create a tab";

    explicit EmptyStateView(QWidget* parent = nullptr);
};

} // namespace zenquil
