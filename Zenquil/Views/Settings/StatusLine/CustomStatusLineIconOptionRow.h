#pragma once

#include "Models/StatusLineIconOption.h"

#include <QPushButton>

#include <functional>

namespace zenquil {

// One curated icon in the icon picker: its image, name and symbol name, with a checkmark when
// it is the field's current icon. The whole row is one flat button.
class CustomStatusLineIconOptionRow : public QPushButton {
    Q_OBJECT
public:
    CustomStatusLineIconOptionRow(StatusLineIconOption option, bool isSelected, std::function<void()> onSelect,
                                  QWidget* parent = nullptr);

    const StatusLineIconOption& option() const { return option_; }
    bool isSelected() const { return isSelected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    StatusLineIconOption option_;
    bool isSelected_ = false;
    std::function<void()> onSelect_;
};

} // namespace zenquil
