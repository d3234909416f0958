#pragma once

#include <QObject>

#include <functional>

namespace zenquil {

// Tells its handler when the application stops or starts being the active application, for as
// long as it lives. Core code does not link the GUI module, so the application's state signal
// is found by name; under a plain QCoreApplication there is none and nothing is ever told.
class ApplicationActiveStateObserver : public QObject {
    Q_OBJECT
public:
    // Called with false on resigning active state and with true on regaining it.
    explicit ApplicationActiveStateObserver(std::function<void(bool active)> handler, QObject* parent = nullptr);

    bool isObserving() const { return observing_; }

private slots:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    std::function<void(bool)> handler_;
    bool observing_ = false;
    bool wasActive_ = false;
};

} // namespace zenquil
