#pragma once

#include "Services/Updates/UpdateDetectorState.h"

#include <QObject>

namespace zenquil {

class UpdateDetector;

// Receives a detector's state changes. A QObject so that detectors can hold it weakly.
class UpdateDetectorDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void updateDetectorDidUpdateState(UpdateDetector& detector, const UpdateDetectorState& state) = 0;
};

} // namespace zenquil
