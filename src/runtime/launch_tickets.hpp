#pragma once
// Launch tickets: one-use stand-ins for the session token, for development
// launchers that start the runtime and open a browser on it. The book keeps
// one current ticket ("tst_" + 64 lower-case hex digits); redeeming it mints
// the next one and hands it to the writer, which prints it as a launch line.
// Without a writer (the option launch-tickets off) there is no ticket and
// nothing redeems.
//
// Threading: safe from any thread; the writer is called under the book's lock,
// so two launch lines never cross.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::runtime {

using LaunchTicketWriter = std::function<void(std::string_view ticket)>;
// Fresh ticket text; injectable so tests can make the random source fail.
using TicketMinter = std::function<std::expected<std::string, std::string>()>;

class LaunchTickets {
 public:
  // With a writer, mints the first ticket at once; fails when the random
  // source does.
  static std::expected<std::shared_ptr<LaunchTickets>, std::string> create(LaunchTicketWriter writer,
                                                                          TicketMinter mint = {});

  // Calls the writer with the current ticket; nothing without a writer.
  void announce();

  // True when `ticket` is the current ticket (compared in constant time for
  // equal lengths); it is then used up and the next one is minted and written.
  bool redeem(std::string_view ticket);

  // The current ticket, if any.
  std::optional<std::string> current() const;

 private:
  LaunchTickets(LaunchTicketWriter writer, TicketMinter mint) : writer_(std::move(writer)), mint_(std::move(mint)) {}

  LaunchTicketWriter writer_;
  TicketMinter mint_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;  // under mutex_
};

// Byte comparison whose time does not depend on where two equal-length texts
// differ; texts of different lengths are unequal at once.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace corvane::runtime
