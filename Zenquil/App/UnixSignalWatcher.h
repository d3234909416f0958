#pragma once

#include <QObject>

class QSocketNotifier;

namespace zenquil {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread. A self-pipe, not a
// signalfd: blocking those signals would leak the mask into every child we start.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zenquil
