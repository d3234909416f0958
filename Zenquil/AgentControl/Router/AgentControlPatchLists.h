#pragma once

#include "Support/JsonDecoder.h"

#include <QList>

#include <optional>

namespace zenquil {

// An optional array member whose elements are records; one bad element fails the member.
struct AgentControlPatchLists {
    template <class Element>
    static std::optional<QList<Element>> optional(JsonDecoder& d, QStringView key)
    {
        std::optional<std::vector<JsonDecoder>> elements = d.optionalElements(key);
        if (!elements)
            return std::nullopt;
        QList<Element> out;
        for (JsonDecoder& element : *elements)
            out.append(Element::decode(element));
        return out;
    }
};

} // namespace zenquil
