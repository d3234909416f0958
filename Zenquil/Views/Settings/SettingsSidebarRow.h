#pragma once

#include "Views/Settings/SettingsSection.h"

#include <QAbstractButton>

#include <functional>

class QLabel;

namespace zenquil {

// One entry of the settings sidebar: the section's symbol and title, and a dot while an update
// is available. The row is checkable so that its selected state reaches accessibility, but a
// click never toggles it: it only runs `onSelect`, and the sidebar decides what is selected.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsSection section, bool isSelected, bool showBadge, std::function<void()> onSelect,
                       QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    bool showBadge() const;
    void setShowBadge(bool show);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    void updateForeground();

    SettingsSection section_;
    std::function<void()> onSelect_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* badge_ = nullptr;
};

} // namespace zenquil
