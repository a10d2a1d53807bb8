/*
 * Bounds how large a position can get and collects the keys noted lately; neither function keeps
 * state.
 */
#include "broker/sizes.hpp"

namespace corvane::broker {

// Position 2, buys 3, sells 5: |5| against |-3| gives 5.
core::Qty worst_case_size(const core::Qty& position, const core::Qty& working_buys,
                          const core::Qty& working_sells) {
  auto up = position.checked_add(working_buys);
  auto down = position.checked_sub(working_sells);
  core::ExactDecimal a = up ? up->abs() : core::ExactDecimal{};
  core::ExactDecimal b = down ? down->abs() : core::ExactDecimal{};
  return a < b ? b : a;
}

void recent_keys(const NotedKeys& ring, std::chrono::steady_clock::time_point now, std::set<std::string>& out) {
  // A key aged exactly 5 s is left out.
  for (const auto& [key, at] : ring)
    if (at > now || now - at < std::chrono::seconds(5)) out.insert(key);
}

}  // namespace corvane::broker
