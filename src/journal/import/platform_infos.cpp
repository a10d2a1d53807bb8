/*
 * Supplies the display name and export hint of each platform from one switch, which both public
 * functions read, so a name cannot differ between messages and the catalog.
 */
#include "journal/import/platform_infos.hpp"

#include <string_view>

namespace corvane::journal {

namespace {
// Views of string literals, so what platform_name returns stays valid for the whole run.
struct Shown {
  std::string_view name;
  std::string_view hint;
};

Shown shown(Platform p) {
  switch (p) {
    case Platform::projectx: return {"ProjectX", "Trades export"};
    case Platform::topstepx: return {"TopstepX", "Trades export"};
    case Platform::ninjatrader:
      return {"NinjaTrader", "Executions export (Control Center, Executions, Export)"};
    case Platform::tradovate:
      return {"Tradovate", "Position History (carries P&L) or the Orders report"};
    case Platform::rithmic:
      return {"R | Trader", "Orders window export (its Completed Orders section is read)"};
    case Platform::apex: return {"Apex", "the export of the platform the account trades on"};
  }
  // Reached only by a value outside the enumerators; name and hint are then empty.
  return {};
}
}  // namespace

std::string_view platform_name(Platform platform) { return shown(platform).name; }

std::vector<PlatformInfo> platform_infos(const std::vector<Platform>& platforms) {
  std::vector<PlatformInfo> out;
  out.reserve(platforms.size());
  for (const Platform p : platforms) {
    const Shown s = shown(p);
    // Copies the texts into strings the record owns.
    out.push_back({p, std::string(s.name), std::string(s.hint)});
  }
  return out;
}

}  // namespace corvane::journal
