#pragma once

#include <QString>

namespace zenquil {

// Why a layout sent through Agent Control may not be stored. The message is returned to the
// agent as is.
struct StatusLineConfigurationValidationError {
    enum class Kind {
        InvalidCustomFieldID,
        EmptyCustomField,
        InvalidCustomFieldHarnesses,
        UnsupportedCustomFieldIcon,
        UnknownItemID,
        DuplicateItemID,
        DuplicateCustomFieldID,
    };

    Kind kind = Kind::DuplicateCustomFieldID;
    // The offending field id, item id or symbol exactly as stored; empty for DuplicateCustomFieldID.
    QString payload;

    static StatusLineConfigurationValidationError invalidCustomFieldID(const QString& id);
    static StatusLineConfigurationValidationError emptyCustomField(const QString& id);
    static StatusLineConfigurationValidationError invalidCustomFieldHarnesses(const QString& id);
    static StatusLineConfigurationValidationError unsupportedCustomFieldIcon(const QString& symbol);
    static StatusLineConfigurationValidationError unknownItemID(const QString& id);
    static StatusLineConfigurationValidationError duplicateItemID(const QString& id);
    static StatusLineConfigurationValidationError duplicateCustomFieldID();

    // One line: a fixed prefix followed by the payload, unquoted.
    QString message() const;

    bool operator==(const StatusLineConfigurationValidationError&) const = default;
};

} // namespace zenquil
