#pragma once

#include "Support/RawValueEnum.h"
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// The colour of a custom field's icon: muted, green, orange, red.
enum class CustomFieldTint { Normal, Good, Warning, Critical };

template <>
struct RawValueNames<CustomFieldTint> {
    static constexpr RawValueCase<CustomFieldTint> cases[] = {
        {CustomFieldTint::Normal, u"normal"},
        {CustomFieldTint::Good, u"good"},
        {CustomFieldTint::Warning, u"warning"},
        {CustomFieldTint::Critical, u"critical"},
    };
};
inline QString customFieldTintRawValue(CustomFieldTint value) { return rawValueOf(value); }
inline std::optional<CustomFieldTint> customFieldTintFromRawValue(QStringView raw) { return fromRawValue<CustomFieldTint>(raw); }
inline const QList<CustomFieldTint>& allCustomFieldTints() { return allCasesOf<CustomFieldTint>(); }

// What a custom field's command may print instead of plain text.
struct CustomFieldRenderValue {
    std::optional<QString> text;
    std::optional<double> percent; // 42 stands for 42 %
    std::optional<CustomFieldTint> tint;
    std::optional<QString> icon; // replaces the field's own symbol while it names a known icon

    bool operator==(const CustomFieldRenderValue&) const = default;

    // A command's output counts as a render value only when at least one member is present.
    bool hasAnyMember() const;

    // Every key optional, other keys ignored; a wrong type or unknown tint fails the whole value.
    static std::optional<CustomFieldRenderValue> fromJson(JsonDecoder& d);
    static std::optional<CustomFieldRenderValue> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    // Writes only the present members.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
