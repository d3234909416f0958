#pragma once

#include <QWidget>

class QCheckBox;

namespace zenquil {

// The trailing "Show" / "Default on" column of every catalog row. It only reports what the
// user clicks; the row decides what changes.
class CatalogToggles : public QWidget {
    Q_OBJECT
public:
    // objectNames of the two checkboxes; an empty name leaves that checkbox without one.
    CatalogToggles(const QString& showName, const QString& defaultOnName, QWidget* parent = nullptr);

    // Shows the values without emitting. "Default on" is only editable while shown; a locked
    // entry (set by the application itself) allows neither.
    void display(bool shown, bool defaultOn, bool locked = false);

    QCheckBox* showToggle() const { return show_; }
    QCheckBox* defaultOnToggle() const { return defaultOn_; }

signals:
    void showToggled(bool on);
    void defaultOnToggled(bool on);

private:
    QCheckBox* show_ = nullptr;
    QCheckBox* defaultOn_ = nullptr;
};

} // namespace zenquil
