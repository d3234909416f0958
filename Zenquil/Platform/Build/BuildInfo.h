#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

#ifndef ZENQUIL_SHORT_VERSION
#error "ZENQUIL_SHORT_VERSION comes from the build (Zenquil/CMakeLists.txt): link zenquil_core"
#endif

// Facts about this build that the application reports about itself.
namespace zenquil::BuildInfo {

inline constexpr char kBundleIdentifier[] = "com.talmoro.zenquil";
// The project version of the build.
inline constexpr char kShortVersion[] = ZENQUIL_SHORT_VERSION;
// The application's display name: the main window's title.
inline constexpr char kDisplayName[] = "Zenquil";
// Whether this build accepts a development-run launch; release builds never do.
inline constexpr bool kAcceptsDevelopmentRuns = false;

// Keys of the information dictionary.
inline constexpr char kBundleIdentifierKey[] = "CFBundleIdentifier";
inline constexpr char kShortVersionKey[] = "CFBundleShortVersionString";
inline constexpr char kBuildNumberKey[] = "CFBundleVersion";
inline constexpr char kSourceCommitKey[] = "ZNQSourceCommit";
inline constexpr char kSourceBranchKey[] = "ZNQSourceBranch";
inline constexpr char kSourceCommitDateKey[] = "ZNQSourceCommitDate";
inline constexpr char kDistributionChannelKey[] = "ZNQDistributionChannel";
inline constexpr char kReleaseFeedURLKey[] = "ZNQReleaseFeedURL";
inline constexpr char kReleaseFeedPublicKeyKey[] = "ZNQReleaseFeedPublicKey";

// The build's information dictionary: every fact above as a string. A fact the build does not
// know (a build outside a git checkout, no channel or feed configured) is left out.
QVariantMap infoDictionary();

// The entry under `key` when it is a string; none when missing or of another type.
std::optional<QString> stringEntry(const QVariantMap& info, const char* key);

} // namespace zenquil::BuildInfo
