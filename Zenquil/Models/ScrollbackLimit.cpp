#include "Models/ScrollbackLimit.h"

#include <algorithm>

namespace zenquil {

namespace {

// The words of the "mode" key.
const QString finiteMode = QStringLiteral("finite");
const QString unlimitedMode = QStringLiteral("unlimited");

} // namespace

qint64 ScrollbackLimit::clamp(qint64 lines)
{
    return std::clamp(lines, minimumLines, maximumLines);
}

qint64 ScrollbackLimit::effectiveLines() const
{
    return lines_ ? clamp(*lines_) : maximumLines;
}

void ScrollbackLimit::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    if (lines_) {
        writer.field("mode", finiteMode);
        writer.field("lines", clamp(*lines_));
    } else {
        writer.field("mode", unlimitedMode);
    }
    writer.endObject();
}

std::optional<ScrollbackLimit> ScrollbackLimit::fromJson(JsonDecoder& decoder)
{
    const QString mode = decoder.requireString(u"mode");
    if (decoder.failed())
        return std::nullopt;
    if (mode == unlimitedMode)
        return unlimited();
    if (mode != finiteMode) {
        decoder.failCorrupted(u"mode", QStringLiteral("Unknown scrollback mode."));
        return std::nullopt;
    }
    const qint64 lines = decoder.requireInt(u"lines");
    if (decoder.failed())
        return std::nullopt;
    return finite(clamp(lines));
}

} // namespace zenquil
