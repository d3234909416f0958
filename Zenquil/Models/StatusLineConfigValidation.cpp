// The checks a layout sent by an agent must pass before it is stored. Decoding admits only
// valid label styles, alignments and flags, so only the rows and custom fields are checked.

#include "Models/StatusLineConfig.h"

#include "Support/TextTrim.h"
#include "Support/Uuid.h"

namespace zenquil {

namespace {

const QString kCustomPrefix = QStringLiteral("custom:");

bool isValidCustomFieldID(const QString& id)
{
    return id.startsWith(kCustomPrefix) && Uuid::parse(QStringView(id).mid(kCustomPrefix.size()));
}

std::optional<StatusLineConfigurationValidationError> checkField(const CustomStatusLineField& f)
{
    using Error = StatusLineConfigurationValidationError;
    if (!isValidCustomFieldID(f.id))
        return Error::invalidCustomFieldID(f.id);
    if (TextTrim::whitespaceAndNewlines(f.label).isEmpty() || TextTrim::whitespaceAndNewlines(f.command).isEmpty())
        return Error::emptyCustomField(f.id);
    if (f.supportedHarnesses.isEmpty() || !StatusLineConfig::allHarnesses().contains(f.supportedHarnesses))
        return Error::invalidCustomFieldHarnesses(f.id);
    if (!StatusLineConfig::isSFSymbolAvailable(f.sfSymbol))
        return Error::unsupportedCustomFieldIcon(f.sfSymbol);
    return std::nullopt;
}

} // namespace

std::optional<StatusLineConfigurationValidationError> StatusLineConfig::validateForAgentControl() const
{
    using Error = StatusLineConfigurationValidationError;

    // Uniqueness comes first: a repeated id is reported even when the field is malformed too.
    QSet<QString> fieldIDs;
    for (const CustomStatusLineField& f : customFields) {
        if (fieldIDs.contains(f.id))
            return Error::duplicateCustomFieldID();
        fieldIDs.insert(f.id);
    }
    for (const CustomStatusLineField& f : customFields) {
        if (auto error = checkField(f))
            return error;
    }

    QSet<QString> seen;
    for (const StatusLineRow& row : rows) {
        for (const StatusLineItem& item : row.items) {
            if (!itemMetadata(item.id) && !fieldIDs.contains(item.id))
                return Error::unknownItemID(item.id);
            if (seen.contains(item.id))
                return Error::duplicateItemID(item.id);
            seen.insert(item.id);
        }
    }
    return std::nullopt;
}

} // namespace zenquil
