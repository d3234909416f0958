#pragma once

#include <QMap>
#include <QString>

namespace zenquil {

// Attributes of an event or span: text keys to text values (numbers in decimal, Booleans
// as "true"/"false"). Keys such as "pane.id" and "tab.name" pick a span's trace file.
using SpanAttributes = QMap<QString, QString>;

} // namespace zenquil
