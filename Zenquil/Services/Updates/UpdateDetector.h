#pragma once

#include "Platform/Build/DistributionChannel.h"
#include "Services/Updates/UpdateDetectorDelegate.h"
#include "Services/Updates/UpdateDetectorState.h"

#include <QObject>
#include <QPointer>

namespace zenquil {

// Finds newer builds for one distribution channel and reports its state to its delegate,
// which it holds weakly. GUI thread only.
class UpdateDetector : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The channel served, fixed at creation.
    virtual DistributionChannel channel() const = 0;

    UpdateDetectorDelegate* delegate() const { return delegate_.data(); }
    void setDelegate(UpdateDetectorDelegate* delegate) { delegate_ = delegate; }

    // Prepares the detector; runs no check.
    virtual void start() = 0;
    // Releases what the detector holds, cancels running work, clears the availability, the
    // version and the busy flag, and reports.
    virtual void stop() = 0;
    // Starts a check in the background: sets the busy flag, reports, and reports again when
    // the check ends. A detector that cannot check returns without any change.
    virtual void check() = 0;
    // The user asked to install an update.
    virtual void performUpdate() = 0;

protected:
    // Sends the state to the delegate while it exists.
    void report(const UpdateDetectorState& state)
    {
        if (UpdateDetectorDelegate* d = delegate_.data())
            d->updateDetectorDidUpdateState(*this, state);
    }

private:
    QPointer<UpdateDetectorDelegate> delegate_;
};

} // namespace zenquil
