#pragma once
// What the client makes of values from Rithmic that cannot be true: a frame that does not
// decode, a size of no contract (not positive, or past any exchange's limits), a price
// that is not a finite number, a negative book size, a fill that takes an order past its
// quantity. Such a value is dropped, never taken into state or published; the stream
// goes on. Each drop is counted by kind, and logged once per kind per minute with the
// template id that carried it and the number dropped since the last line.
//
// Threading: safe from any thread; one mutex held for a count.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace corvane::rithmic {

enum class PeerFault : std::uint8_t {
  unreadable_frame,  // no R|Protocol frame, or a message that does not decode
  unknown_template,  // a template id the client has no message for
  size_out_of_range, // a size not positive, or above kMaxPeerContracts
  price_not_finite,  // NaN, an infinity, or past the decimal's range
  negative_book_size,
  overfill,          // a fill past the order's quantity
};
inline constexpr std::size_t kPeerFaultKinds = 6;

// "unreadable frame", "unknown template", "size out of range", ...
std::string_view peer_fault_word(PeerFault fault);

// No exchange takes an order, prints a trade or shows a resting order of more contracts.
inline constexpr std::int64_t kMaxPeerContracts = 1'000'000;

// Whether a present price cannot be read as a decimal (not finite, or past the
// decimal's range). An absent one is no fault.
bool untrue_price(bool has, double price);
// Whether a present size (the 64-bit field first, as sizes are read) lies outside
// [least, kMaxPeerContracts]; the 32-bit field can be negative. An absent one is no
// fault.
bool untrue_size(bool has64, std::uint64_t v64, bool has32, std::int32_t v32, std::int64_t least);

class PeerDrops {
 public:
  // `where` names the stream in the log line ("ticker", "order plant", ...).
  explicit PeerDrops(std::string where) : where_(std::move(where)) {}

  // Counts one dropped value; logs when the kind was not logged in the minute before `now`.
  void drop(PeerFault fault, int template_id, core::Timestamp now, std::string_view detail = {});
  std::uint64_t count(PeerFault fault) const;

 private:
  struct Kind {
    std::uint64_t total = 0;
    std::uint64_t since_logged = 0;
    std::optional<core::Timestamp> logged_at;
  };
  std::string where_;
  mutable std::mutex mutex_;
  std::array<Kind, kPeerFaultKinds> kinds_{};  // under mutex_
};

}  // namespace corvane::rithmic
