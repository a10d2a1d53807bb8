#pragma once
// The published update manifest: {"version","notes","pub_date","packages":[{"platform",
// "url","signature"}]}, read against the shell's own version and the endpoint it came
// from. Pure; safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/app_context.hpp"
#include "desktop/updater/pending_update.hpp"

namespace corvane::desktop {

inline constexpr std::string_view kManifestPath = "/linux/latest.json";
inline constexpr std::string_view kPackagePlatform = "linux-x86_64";

// The update when the manifest's version is newer than `own`; none when it is not.
std::expected<std::optional<UpdateRecord>, std::string> read_manifest(std::string_view text, const SemVer& own,
                                                                      std::string_view endpoint);

// A package may come over https, or over plain http only from a loopback host when the
// endpoint itself is loopback http.
bool package_url_allowed(std::string_view url, std::string_view endpoint);

}  // namespace corvane::desktop
