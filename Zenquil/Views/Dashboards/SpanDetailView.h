#pragma once

#include "Services/Dashboards/StoredSpan.h"

#include <QScrollArea>
#include <QStringList>

namespace zenquil {

// The selected span: name, duration, start, trace and span ids, and its attributes ordered
// by key in Unicode scalar order. Values can be selected and copied.
class SpanDetailView : public QScrollArea {
    Q_OBJECT
public:
    explicit SpanDetailView(const StoredSpan& span, QWidget* parent = nullptr);

    void setSpan(const StoredSpan& span);
    const StoredSpan& span() const { return span_; }

    // The attribute keys in the order shown.
    static QStringList sortedKeys(const SpanAttributes& attributes);

private:
    void rebuild();

    StoredSpan span_;
};

} // namespace zenquil
