#pragma once

#include "Workspace/PaneStatusMonitor.h"

#include <QList>

namespace zenquil::testing {

// A monitor that records what the status line hands it; tests set its data directly.
class RecordingStatusMonitor final : public PaneStatusMonitor {
public:
    explicit RecordingStatusMonitor(Harness harness = Harness::Claude)
        : harness_(harness)
    {
    }

    QList<QList<CustomStatusLineField>> customFieldCalls;
    // The profile name as it was when each setCustomFields call arrived.
    QList<std::optional<QString>> profileNameAtCall;

    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override {}
    void setCustomFields(const QList<CustomStatusLineField>& fields) override
    {
        customFieldCalls << fields;
        profileNameAtCall << profileName();
    }

private:
    Harness harness_;
};

} // namespace zenquil::testing
