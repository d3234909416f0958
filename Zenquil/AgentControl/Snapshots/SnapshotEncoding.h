#pragma once

#include "Support/JsonWriter.h"

#include <QByteArray>
#include <QList>

// The array forms the snapshot records share.
namespace zenquil::snapshotencoding {

// A member array of records, each written by its own writeJson.
template <class T>
void writeRecords(JsonWriter& w, const char* key, const QList<T>& records)
{
    w.key(key);
    w.beginArray();
    for (const T& record : records)
        record.writeJson(w);
    w.endArray();
}

// A bare array of records, as the list resources are served.
template <class T>
QByteArray recordArray(const QList<T>& records)
{
    JsonWriter w;
    w.beginArray();
    for (const T& record : records)
        record.writeJson(w);
    w.endArray();
    return w.take();
}

} // namespace zenquil::snapshotencoding
