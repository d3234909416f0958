#pragma once

#include "Support/RawValueEnum.h"

#include <QStringList>
#include <QVariant>

#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace zenquil {

class AppSettings;

// One plain setting described as data: which AppSettings property holds it, which file and
// key store it, its default and what values it may take. The files made only of such rows
// are read and written from this table; the pages bind their plain rows to it.
struct SettingsTableRow {
    enum class Coding { Bool, Int, String, Choice };

    const char* property; // the AppSettings Q_PROPERTY
    const char* fileName;
    // The member of the file's object; nullptr when the file holds the bare value.
    const char16_t* key;
    Coding coding;
    QVariant defaultValue;
    // A missing key reads as the default instead of rejecting the file.
    bool optional = false;
    // Int only: the stored value is raised or lowered into this range when it is applied.
    qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 maximum = std::numeric_limits<qint64>::max();
    // Choice only: the raw values in picker order, and the conversions to and from the
    // property's enumeration.
    QStringList (*choices)() = nullptr;
    QString (*toRaw)(const QVariant& value) = nullptr;
    QVariant (*fromRaw)(QStringView raw) = nullptr;
    // A member that is missing, of another type or no stored value reads as the default on
    // its own, never rejecting the file (object files only).
    bool lenient = false;
    // Optional rows only: a member that is there but null rejects the file like any other
    // value the row cannot take; only a missing key reads as the default.
    bool rejectsNull = false;

    // A choice row for an enumeration with a raw-value table.
    template <RawValueEnum E>
    static SettingsTableRow choice(const char* property, const char* fileName, const char16_t* key, E defaultValue)
    {
        SettingsTableRow row{property, fileName, key, Coding::Choice, QVariant::fromValue(defaultValue)};
        row.choices = [] { return allRawValuesOf<E>(); };
        row.toRaw = [](const QVariant& v) { return rawValueOf(v.value<E>()); };
        row.fromRaw = [](QStringView raw) -> QVariant {
            const std::optional<E> value = fromRawValue<E>(raw);
            return value ? QVariant::fromValue(*value) : QVariant();
        };
        return row;
    }

    // The value clamped into the row's range (Int); other codings unchanged.
    QVariant clamped(const QVariant& value) const;
};

// The rows of every table-driven settings file, grouped by file, members in file order.
class SettingsTable {
public:
    SettingsTable() = delete;

    static const std::vector<SettingsTableRow>& rows();
    // The row of one property; nullptr when the property is not table-driven.
    static const SettingsTableRow* row(const char* property);
    // The rows stored in one file, in member order.
    static std::vector<SettingsTableRow> rowsOf(const char* fileName, std::span<const SettingsTableRow> rows = SettingsTable::rows());

    // The setting's value through its property.
    static QVariant read(const SettingsTableRow& row, const AppSettings& settings);
    // Stores the value, clamped, through the property's setter (which announces a change).
    // False when the property is missing or the value does not convert.
    static bool write(const SettingsTableRow& row, AppSettings& settings, const QVariant& value);

    // Reads one file made of `rows` and applies every value; a missing file changes nothing,
    // one that does not decode is kept aside and changes nothing.
    static void load(const char* fileName, AppSettings& settings, std::span<const SettingsTableRow> rows = SettingsTable::rows());
    // Writes the file from the settings, whole and atomically; false when that failed.
    static bool save(const char* fileName, const AppSettings& settings, std::span<const SettingsTableRow> rows = SettingsTable::rows());
};

} // namespace zenquil
