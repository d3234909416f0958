/*
 * Gathers the values fixed at build time into one dictionary and reads string entries back out of
 * such a dictionary. Facts that are empty in this build get no key, so readers such as
 * BuildProvenance::from see them as missing rather than blank.
 */
#include "Platform/Build/BuildInfo.h"

// Written at build time from the checkout and the build's settings (Services/BuildInfo.cmake).
#include "ZenquilBuildValues.h"

namespace zenquil::BuildInfo {

QVariantMap infoDictionary()
{
    // Built on the first call, with initialisation that C++ makes thread-safe; later calls return
    // implicitly shared copies.
    static const QVariantMap dictionary = [] {
        QVariantMap d;
        const auto put = [&d](const char* key, const char* value) {
            const QString text = QString::fromUtf8(value);
            if (!text.isEmpty())
                d.insert(QString::fromLatin1(key), text);
        };
        put(kBundleIdentifierKey, kBundleIdentifier);
        put(kShortVersionKey, kShortVersion);
        put(kBuildNumberKey, ZENQUIL_BUILD_NUMBER);
        put(kSourceCommitKey, ZENQUIL_BUILD_SOURCE_COMMIT);
        put(kSourceBranchKey, ZENQUIL_BUILD_SOURCE_BRANCH);
        put(kSourceCommitDateKey, ZENQUIL_BUILD_SOURCE_COMMIT_DATE);
        put(kDistributionChannelKey, ZENQUIL_BUILD_DISTRIBUTION_CHANNEL);
        put(kReleaseFeedURLKey, ZENQUIL_BUILD_RELEASE_FEED_URL);
        put(kReleaseFeedPublicKeyKey, ZENQUIL_BUILD_RELEASE_FEED_PUBLIC_KEY);
        return d;
    }();
    return dictionary;
}

std::optional<QString> stringEntry(const QVariantMap& info, const char* key)
{
    const auto it = info.constFind(QString::fromLatin1(key));
    // The type is checked first because QVariant::toString would turn a number such as 42 into
    // "42".
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace zenquil::BuildInfo
