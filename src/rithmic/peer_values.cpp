/*
 * Tests prices and sizes from Rithmic for values that cannot be true, and keeps the tally of
 * values thrown away. The two checks hold no state; a fault is reported to PeerDrops, which counts
 * it under a lock and limits how often it is logged.
 */
#include "rithmic/peer_values.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "rithmic/price.hpp"

namespace corvane::rithmic {

std::string_view peer_fault_word(PeerFault fault) {
  switch (fault) {
    case PeerFault::unreadable_frame: return "unreadable frame";
    case PeerFault::unknown_template: return "unknown template";
    case PeerFault::size_out_of_range: return "size out of range";
    case PeerFault::price_not_finite: return "price not finite";
    case PeerFault::negative_book_size: return "negative book size";
    case PeerFault::overfill: return "overfill";
  }
  return "unknown";
}

bool untrue_price(bool has, double price) { return has && !rithmic_f64_fits(price); }

bool untrue_size(bool has64, std::uint64_t v64, bool has32, std::int32_t v32, std::int64_t least) {
  // The upper limit is tested unsigned first, so a value past the signed range is caught before
  // the cast could turn it negative.
  if (has64) return v64 > static_cast<std::uint64_t>(kMaxPeerContracts) || static_cast<std::int64_t>(v64) < least;
  if (has32) return v32 < least || v32 > kMaxPeerContracts;
  return false;
}

void PeerDrops::drop(PeerFault fault, int template_id, core::Timestamp now, std::string_view detail) {
  constexpr std::int64_t kMinute = 60'000'000'000;
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    auto& k = kinds_[static_cast<std::size_t>(fault)];
    ++k.total;
    ++k.since_logged;
    // A clock that went back logs again rather than staying quiet for long.
    if (k.logged_at && now.ns >= k.logged_at->ns && now.ns - k.logged_at->ns < kMinute) return;
    k.logged_at = now;
    // Includes this drop: after one logged and five quiet ones, the next line says 6.
    dropped = std::exchange(k.since_logged, 0);
  }
  // Written after the lock is released, so counting on other threads does not wait for the log.
  spdlog::warn("corvane_rithmic::peer: rithmic value dropped; stream={} kind={} template={} dropped={}{}{}", where_,
               peer_fault_word(fault), template_id, dropped, detail.empty() ? "" : " detail=", detail);
}

std::uint64_t PeerDrops::count(PeerFault fault) const {
  std::lock_guard lock(mutex_);
  return kinds_[static_cast<std::size_t>(fault)].total;
}

}  // namespace corvane::rithmic
