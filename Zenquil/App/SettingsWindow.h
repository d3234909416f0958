#pragma once

#include <QWidget>

namespace zenquil {

// The settings window: fixed 900×552, built once and reused. Closing it, by its close button
// or Escape, only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    // Takes ownership; replaces any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

} // namespace zenquil
