#pragma once

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

#include <QMap>
#include <QString>

// The text-to-text maps the diagnostic records carry (span attributes, violation context).
namespace zenquil::diagnosticrecordcoding {

inline void writeTextMap(JsonWriter& w, const char* key, const QMap<QString, QString>& entries)
{
    w.key(key);
    w.beginObject();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        w.field(it.key(), it.value());
    w.endObject();
}

// A required object whose every value is a string.
inline QMap<QString, QString> requireTextMap(JsonDecoder& d, QStringView key)
{
    QMap<QString, QString> entries;
    JsonDecoder members = d.child(key);
    if (d.failed())
        return entries;
    for (const QString& name : members.keys()) {
        const QString text = members.requireString(name);
        if (d.failed())
            return {};
        entries.insert(name, text);
    }
    return entries;
}

} // namespace zenquil::diagnosticrecordcoding
