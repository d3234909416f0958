/*
 * Converts a profile's option entry between its JSON form and the draft the editors work on.
 * Reading and writing use the same five keys, so a new field has to be added to both. draft()
 * flattens the optional fields into plain ones and takes its list from seededValues().
 */
#include "Models/ProfileCLIOption.h"

#include "Models/CLIOptionConfig.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/TextTrim.h"

namespace zenquil {

QStringList ProfileCLIOption::seededValues(bool allowsMultipleValues) const
{
    if (values && !values->isEmpty())
        return *values;
    // The whole value becomes one element: " a b " gives {"a b"}, while a value of blanks alone
    // gives an empty list.
    if (allowsMultipleValues && value) {
        // Line breaks stay: only spaces and tabs are trimmed.
        const QString trimmed = TextTrim::spacesAndTabs(*value);
        if (!trimmed.isEmpty())
            return {trimmed};
    }
    return {};
}

ProfileOptionDraft ProfileCLIOption::draft(const CLIOptionConfig* entry) const
{
    ProfileOptionDraft d;
    d.enabled = isEnabled;
    d.value = value.value_or(QString());
    // Without a catalog entry the option counts as single-valued, though a stored non-empty list
    // is still used.
    d.values = seededValues(entry && entry->allowsMultipleValues);
    d.showOnPaneCreate = showOnPaneCreate;
    return d;
}

std::optional<ProfileCLIOption> ProfileCLIOption::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    ProfileCLIOption o;
    o.id = d.requireString(u"id");
    o.isEnabled = d.requireBool(u"isEnabled");
    o.value = d.optionalString(u"value");
    if (auto elements = d.optionalElements(u"values")) {
        QStringList list;
        for (JsonDecoder& element : *elements)
            list.append(element.toString());
        o.values = std::move(list);
    }
    o.showOnPaneCreate = d.optionalBool(u"showOnPaneCreate").value_or(false);
    // The reads above are not tested one by one; this check discards a half-filled record.
    if (d.failed())
        return std::nullopt;
    return o;
}

void ProfileCLIOption::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", id);
    w.field("isEnabled", isEnabled);
    w.optionalField("value", value);
    w.optionalField("values", values);
    w.field("showOnPaneCreate", showOnPaneCreate);
    w.endObject();
}

} // namespace zenquil
