/*
 * Converts a set of tools to a JSON array of raw values and back.
 */
#include "Models/HarnessSet.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void writeHarnessSet(JsonWriter& w, const HarnessSet& set)
{
    w.beginArray();
    // Walks the declared cases rather than the set, because QSet iterates in no fixed order.
    for (Harness h : allCasesOf<Harness>()) {
        if (set.contains(h))
            w.value(harnessRawValue(h));
    }
    w.endArray();
}

std::optional<HarnessSet> decodeHarnessSet(std::vector<JsonDecoder>& elements)
{
    HarnessSet set;
    for (JsonDecoder& element : elements) {
        const QString raw = element.toString();
        // Checked before the lookup, so a wrong type keeps its own error instead of becoming an
        // unknown harness.
        if (element.failed())
            return std::nullopt;
        const auto h = harnessFromRawValue(raw);
        if (!h) {
            element.failCorrupted(QStringLiteral("Unknown harness."));
            return std::nullopt;
        }
        set.insert(*h);
    }
    return set;
}

} // namespace zenquil
