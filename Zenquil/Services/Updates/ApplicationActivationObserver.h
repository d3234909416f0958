#pragma once

#include <QObject>

#include <functional>

namespace zenquil {

// Calls its handler each time the application becomes active, for as long as it lives.
// Core code does not link the GUI module, so it finds the application's state signal by
// name; under a plain QCoreApplication there is none and the handler never runs.
class ApplicationActivationObserver : public QObject {
    Q_OBJECT
public:
    explicit ApplicationActivationObserver(std::function<void()> handler, QObject* parent = nullptr);

    // Whether the application object offers the state signal.
    bool isObserving() const { return observing_; }

private slots:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    std::function<void()> handler_;
    bool observing_ = false;
};

} // namespace zenquil
