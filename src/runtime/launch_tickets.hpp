#pragma once
// Launch and reload tickets: short-lived tickets that take the session token's place
// for a page, so that it can prove its WebSocket without holding the token. Both read
// "tst_" and 64 lower-case hex digits.
//
// - A reload ticket is minted for every proven hello and held while its connection
//   lives; once released it is still accepted for 60 seconds (whole seconds on the
//   monotonic clock), so the same page can come back after a reload or a dropped
//   connection. Released tickets older than that are purged at the next mint.
// - A launch ticket exists only with a writer (the option launch-tickets): there is
//   one on offer at a time, printed by the writer; the hello that presents it takes it
//   and the next one is minted and printed at once.
// Tickets are compared over every byte, never stopping at the first difference.
//
// Threading: safe from any thread. The reload tickets and the launch ticket have one
// mutex each, never held together; the writer runs under the launch mutex, so launch
// lines come out in the order their tickets were minted.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "async/clock.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace corvane::runtime {

using LaunchTicketWriter = std::function<void(std::string_view ticket)>;
// Fresh ticket text; injectable so tests can make the random source fail.
using TicketMinter = std::function<std::expected<std::string, std::string>()>;

class TicketStore final : public ws::TicketBook {
 public:
  static constexpr std::chrono::seconds kReloadGrace{60};

  // With a writer, mints the first launch ticket at once; fails when the random
  // source does.
  static std::expected<std::shared_ptr<TicketStore>, std::string> create(LaunchTicketWriter writer,
                                                                         TicketMinter mint = {});

  // Calls the writer with the launch ticket on offer; nothing without a writer.
  void announce();
  // The launch ticket on offer, if any.
  std::optional<std::string> current() const;

  bool check(std::string_view ticket, async::MonoTime now) override;
  std::expected<std::string, std::string> mint_reload(async::MonoTime now) override;
  void release(std::string_view ticket, async::MonoTime now) override;

 private:
  TicketStore(LaunchTicketWriter writer, TicketMinter mint) : writer_(std::move(writer)), mint_(std::move(mint)) {}
  bool take_launch_ticket(std::string_view ticket);

  LaunchTicketWriter writer_;
  TicketMinter mint_;

  mutable std::mutex launch_mutex_;
  std::optional<std::string> launch_;  // under launch_mutex_

  std::mutex reload_mutex_;
  // Held tickets have no instant; released ones the instant of their release.
  std::map<std::string, std::optional<async::MonoTime>, std::less<>> reload_;  // under reload_mutex_
};

// Byte comparison whose time does not depend on where two equal-length texts
// differ; texts of different lengths are unequal at once.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace corvane::runtime
