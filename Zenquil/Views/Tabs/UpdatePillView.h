#pragma once

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace zenquil {

class UpdateAvailability;

// The "Update available" capsule at the trailing end of the tab bar. A click on a packaged
// release hands over to the release feed's installer; on any other build it opens the
// settings window at its About page. Showing and hiding it is the tab bar's business.
class UpdatePillView : public QToolButton {
    Q_OBJECT

public:
    // `showSettingsSection` receives a settings page's raw value; unset, the click on a
    // non-packaged build does nothing.
    UpdatePillView(UpdateAvailability* availability, std::function<void(const QString& section)> showSettingsSection,
                   QWidget* parent = nullptr);

    // What a click does.
    void activate();

private:
    QPointer<UpdateAvailability> availability_;
    std::function<void(const QString&)> showSettingsSection_;
};

} // namespace zenquil
