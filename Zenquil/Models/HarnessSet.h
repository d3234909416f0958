#pragma once

#include "Models/Harness.h"

#include <QSet>

#include <optional>
#include <vector>

namespace zenquil {

class JsonDecoder;
class JsonWriter;

// A set of tools, written to JSON as an array of raw values.
using HarnessSet = QSet<Harness>;

// Writes the members in declaration order, so the same set always gives the same text.
void writeHarnessSet(JsonWriter& w, const HarnessSet& set);
// Reads the elements of an array of raw values (from JsonDecoder::elements); a non-string
// element or an unknown raw value fails the decoding. Repeated values count once.
std::optional<HarnessSet> decodeHarnessSet(std::vector<JsonDecoder>& elements);

} // namespace zenquil
