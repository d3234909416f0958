#pragma once

// Facts about this build that the application reports about itself.
namespace zenquil::BuildInfo {

inline constexpr char kBundleIdentifier[] = "com.talmoro.zenquil";
inline constexpr char kShortVersion[] = "1.0.0";
// Whether this build accepts a development-run launch; release builds never do.
inline constexpr bool kAcceptsDevelopmentRuns = false;

} // namespace zenquil::BuildInfo
