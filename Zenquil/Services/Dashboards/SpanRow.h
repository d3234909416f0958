#pragma once

#include "Services/Dashboards/StoredSpan.h"

namespace zenquil {

// One waterfall row; rows are told apart by their span's id.
struct SpanRow {
    StoredSpan span;
    int depth = 0; // 0 for a root, the parent row's depth plus 1 for a child

    bool operator==(const SpanRow&) const = default;
};

} // namespace zenquil
