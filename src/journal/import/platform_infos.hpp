#pragma once
// What the catalog shows of each import platform: its id, its name and a hint at which
// export to give it. `kCatalogPlatforms` is the catalog's own order. Pure; any thread.
#include <array>
#include <string_view>
#include <vector>

#include "journal/import/platform.hpp"
#include "journal/model/catalog.hpp"

namespace corvane::journal {

inline constexpr std::array<Platform, 6> kCatalogPlatforms = {
    Platform::rithmic, Platform::tradovate, Platform::projectx,
    Platform::topstepx, Platform::ninjatrader, Platform::apex};

// The display name of a platform ("R | Trader"), as messages and imported accounts use it.
std::string_view platform_name(Platform platform);

// The records of `platforms`, in the same order.
std::vector<PlatformInfo> platform_infos(const std::vector<Platform>& platforms);

}  // namespace corvane::journal
