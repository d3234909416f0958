/*
 * Turns the feed's JSON into a release item, or into none with a reason. The four fields are read
 * first and the decoder is asked once whether any of them failed; only then is the form of each
 * value checked. The reader's download step relies on the result: the length becomes its size
 * limit and the digest its final comparison.
 */
#include "Services/Updates/ReleaseFeedItem.h"

#include "Services/Updates/DottedVersion.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"

#include <algorithm>

namespace zenquil {

namespace {

std::optional<ReleaseFeedItem> itemFailure(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<ReleaseFeedItem> ReleaseFeedItem::fromJson(const QByteArray& bytes, QString* error)
{
    const std::optional<QJsonObject> object = JsonReader::parseObject(bytes);
    if (!object)
        return itemFailure(error, QStringLiteral("The release feed is not a JSON object."));
    JsonDecoder decoder{QJsonValue(*object)};
    ReleaseFeedItem item;
    item.version = decoder.requireString(u"version");
    const QString url = decoder.requireString(u"url");
    item.length = decoder.requireInt(u"length");
    const QString digest = decoder.requireString(u"sha256");
    if (decoder.failed())
        return itemFailure(error, QStringLiteral("The release feed is incomplete: %1").arg(decoder.error()->message()));

    if (!DottedVersion::parse(item.version))
        return itemFailure(error, QStringLiteral("The release feed's version is not a dotted number."));
    // Strict mode rejects a malformed address, where the default mode would try to repair it.
    item.url = QUrl(url, QUrl::StrictMode);
    if (!item.url.isValid() || item.url.scheme() != u"https" || item.url.host().isEmpty())
        return itemFailure(error, QStringLiteral("The release feed's file address is not an https address."));
    if (item.length <= 0)
        return itemFailure(error, QStringLiteral("The release feed's file length is not positive."));
    // fromHex skips characters that are not hexadecimal, so a damaged digest would silently become
    // a shorter one. Exactly 64 checked digits give 32 bytes.
    const bool hex = digest.size() == 64 && std::all_of(digest.cbegin(), digest.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (!hex)
        return itemFailure(error, QStringLiteral("The release feed's SHA-256 digest is not 64 hexadecimal digits."));
    item.sha256 = QByteArray::fromHex(digest.toLatin1());
    return item;
}

} // namespace zenquil
