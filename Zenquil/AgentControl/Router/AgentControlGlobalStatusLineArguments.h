#pragma once

#include "Models/StatusLineConfig.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zenquil {

// "status_lines_update_global"
struct AgentControlGlobalStatusLineArguments {
    StatusLineConfig configuration;
    // The first row item the caller named that is neither in the catalog nor one of the
    // layout's custom fields. The layout's reader drops such items (older forms, retired ids);
    // the tool refuses them instead.
    std::optional<QString> unknownItemID;

    // The layout through its own reader; a value that is not an object fails.
    static StatusLineConfig requireConfiguration(JsonDecoder& d, std::optional<QString>* unknownItemID = nullptr)
    {
        JsonDecoder child = d.child(u"configuration");
        if (d.failed() || !child.requireObject())
            return {};
        StatusLineConfig configuration = StatusLineConfig::fromJson(child).value_or(StatusLineConfig());
        if (unknownItemID && !d.failed())
            *unknownItemID = firstUnknownItemID(child.object(), configuration);
        return configuration;
    }

    static AgentControlGlobalStatusLineArguments decode(JsonDecoder& d)
    {
        AgentControlGlobalStatusLineArguments out;
        out.configuration = requireConfiguration(d, &out.unknownItemID);
        return out;
    }

private:
    // The ids as the caller sent them: every row's items, else the visible items of the flat
    // list of older versions (read only when there are no rows).
    static std::optional<QString> firstUnknownItemID(const QJsonObject& raw, const StatusLineConfig& decoded)
    {
        const auto unknown = [&decoded](const QJsonValue& item) -> std::optional<QString> {
            const std::optional<QString> id = JsonReader::asString(item.toObject().value(QLatin1String("id")));
            if (!id || StatusLineConfig::itemMetadata(*id) || decoded.customField(*id))
                return std::nullopt;
            return id;
        };
        if (const QJsonValue rows = raw.value(QLatin1String("rows")); rows.isArray()) {
            for (const QJsonValue& row : rows.toArray()) {
                for (const QJsonValue& item : row.toObject().value(QLatin1String("items")).toArray())
                    if (const std::optional<QString> id = unknown(item))
                        return id;
            }
            return std::nullopt;
        }
        for (const QJsonValue& item : raw.value(QLatin1String("items")).toArray()) {
            if (JsonReader::asBool(item.toObject().value(QLatin1String("isVisible"))).value_or(false))
                if (const std::optional<QString> id = unknown(item))
                    return id;
        }
        return std::nullopt;
    }
};

} // namespace zenquil
