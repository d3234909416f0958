/*
 * Builds the errors that explain why a layout may not be stored, and turns them into English text.
 * The factories pair a kind with one payload string, and message() later picks the sentence for
 * the kind and appends the payload where the kind has one. Callers can therefore test the kind
 * without parsing the text.
 */
#include "Models/StatusLineConfigurationValidationError.h"

namespace zenquil {

using Error = StatusLineConfigurationValidationError;

Error Error::invalidCustomFieldID(const QString& id)
{
    return {Kind::InvalidCustomFieldID, id};
}

Error Error::emptyCustomField(const QString& id)
{
    return {Kind::EmptyCustomField, id};
}

Error Error::invalidCustomFieldHarnesses(const QString& id)
{
    return {Kind::InvalidCustomFieldHarnesses, id};
}

// The payload is the rejected symbol name, not the id of the field that uses it.
Error Error::unsupportedCustomFieldIcon(const QString& symbol)
{
    return {Kind::UnsupportedCustomFieldIcon, symbol};
}

Error Error::unknownItemID(const QString& id)
{
    return {Kind::UnknownItemID, id};
}

Error Error::duplicateItemID(const QString& id)
{
    return {Kind::DuplicateItemID, id};
}

Error Error::duplicateCustomFieldID()
{
    return {Kind::DuplicateCustomFieldID, QString()};
}

QString Error::message() const
{
    switch (kind) {
    case Kind::InvalidCustomFieldID:
        return QStringLiteral("Status-line custom field ID is invalid: ") + payload;
    case Kind::EmptyCustomField:
        return QStringLiteral("Status-line custom field must have a label and command: ") + payload;
    case Kind::InvalidCustomFieldHarnesses:
        return QStringLiteral("Status-line custom field must target one or more supported harnesses: ") + payload;
    case Kind::UnsupportedCustomFieldIcon:
        return QStringLiteral("Status-line custom field icon is not supported: ") + payload;
    case Kind::UnknownItemID:
        return QStringLiteral("Status-line item is not in the catalog: ") + payload;
    case Kind::DuplicateItemID:
        return QStringLiteral("Status-line item appears more than once: ") + payload;
    case Kind::DuplicateCustomFieldID:
        return QStringLiteral("Status-line custom field IDs must be unique");
    }
    // Reached only if kind holds none of the listed values. Without a default label, compilers can
    // warn when a new kind lacks its case.
    return QString();
}

} // namespace zenquil
