#pragma once

#include "Models/CustomStatusLineField.h"

namespace zenquil {

// What asking a monitor to run one custom field at once did.
enum class CustomFieldRunOutcome {
    Started,     // a run began (a field not yet scheduled, or with another command, is scheduled anew)
    Coalesced,   // a run of that field was already in flight; no second one
    Unsupported, // the monitor's tool is not among the field's tools; nothing ran
};

// Implemented by status-line monitors that can run one custom field at once with the trigger
// "manual". GUI thread only.
class CustomFieldManualRunner {
public:
    virtual ~CustomFieldManualRunner() = default;
    virtual CustomFieldRunOutcome runCustomFieldNow(const CustomStatusLineField& field) = 0;
};

} // namespace zenquil
