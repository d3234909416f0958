#pragma once

#include "Support/JsonDecoder.h"
#include "Support/RawValueEnum.h"
#include "Support/Uuid.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Strict reading of the snapshot records: the keys they are written with, every required
// key present, absent optionals left absent.
namespace zenquil::snapshotdecoding {

inline QUuid requireUuid(JsonDecoder& d, QStringView key)
{
    const QString text = d.requireString(key);
    if (d.failed())
        return {};
    const std::optional<QUuid> id = Uuid::parse(text);
    if (!id) {
        d.failCorrupted(key, QStringLiteral("Expected a UUID."));
        return {};
    }
    return *id;
}

inline std::optional<QUuid> optionalUuid(JsonDecoder& d, QStringView key)
{
    const std::optional<QString> text = d.optionalString(key);
    if (!text)
        return std::nullopt;
    const std::optional<QUuid> id = Uuid::parse(*text);
    if (!id)
        d.failCorrupted(key, QStringLiteral("Expected a UUID."));
    return id;
}

template <RawValueEnum E>
E requireRawValue(JsonDecoder& d, QStringView key)
{
    const QString text = d.requireString(key);
    if (d.failed())
        return E{};
    const std::optional<E> value = fromRawValue<E>(text);
    if (!value) {
        d.failCorrupted(key, QStringLiteral("Not one of the known values."));
        return E{};
    }
    return *value;
}

inline QStringList stringsOf(JsonDecoder& d, std::vector<JsonDecoder> elements)
{
    QStringList out;
    out.reserve(qsizetype(elements.size()));
    for (JsonDecoder& element : elements)
        out.append(element.toString());
    return d.failed() ? QStringList{} : out;
}

inline QStringList requireStrings(JsonDecoder& d, QStringView key)
{
    return stringsOf(d, d.elements(key));
}

inline std::optional<QStringList> optionalStrings(JsonDecoder& d, QStringView key)
{
    std::optional<std::vector<JsonDecoder>> elements = d.optionalElements(key);
    if (!elements)
        return std::nullopt;
    return stringsOf(d, std::move(*elements));
}

// A required array of records decoded by T::fromJson.
template <class T>
QList<T> requireRecords(JsonDecoder& d, QStringView key)
{
    QList<T> out;
    for (JsonDecoder& element : d.elements(key)) {
        std::optional<T> record = T::fromJson(element);
        if (!record || d.failed())
            return {};
        out.append(std::move(*record));
    }
    return out;
}

// A required member record decoded by T::fromJson; nothing when it is missing or bad.
template <class T>
std::optional<T> requireRecord(JsonDecoder& d, QStringView key)
{
    JsonDecoder child = d.child(key);
    if (d.failed())
        return std::nullopt;
    return T::fromJson(child);
}

// An optional member record decoded by T::fromJson; a present but bad one fails the whole.
template <class T>
std::optional<T> optionalRecord(JsonDecoder& d, QStringView key)
{
    std::optional<JsonDecoder> child = d.optionalChild(key);
    if (!child)
        return std::nullopt;
    std::optional<T> record = T::fromJson(*child);
    if (!record && d.ok())
        child->failCorrupted(QStringLiteral("The record could not be decoded."));
    return record;
}

// A bare array of records, as the list resources are served.
template <class T>
std::optional<QList<T>> recordList(JsonDecoder& d)
{
    QList<T> out;
    for (JsonDecoder& element : d.elements()) {
        std::optional<T> record = T::fromJson(element);
        if (!record || d.failed())
            return std::nullopt;
        out.append(std::move(*record));
    }
    if (d.failed())
        return std::nullopt;
    return out;
}

// Finishes a record: nothing when any member failed.
template <class T>
std::optional<T> finished(const JsonDecoder& d, T record)
{
    if (d.failed())
        return std::nullopt;
    return record;
}

} // namespace zenquil::snapshotdecoding
