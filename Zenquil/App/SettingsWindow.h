#pragma once

#include <QSize>
#include <QWidget>

namespace zenquil {

// The settings window: fixed 900×552, built once and reused; on a screen with less room it is
// as large as the room allows and its page scrolls. Closing it, by its close button or Escape,
// only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{900, 552};

    explicit SettingsWindow(QWidget* parent = nullptr);

    // Takes ownership; replaces any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    QWidget* page_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace zenquil
