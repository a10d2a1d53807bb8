#pragma once
// A script file as a development market for paper trading, off unless named: a user
// (or a test) feeds the instruments that no connection serves by appending lines to a
// file that the running program follows; lines already in the file when the program starts are not replayed. Each line is one JSON object:
//   {"type":"quote","instrument":"NQZ6.CME","bid":20000,"ask":20000.25,"bidSize":5,"askSize":5}
//   {"type":"print","instrument":"NQZ6.CME","price":20000.25,"size":2}
// optionally with "last"/"lastSize" on a quote and "problem" ("feed down"; "" clears it)
// to report an instrument's prices as not live. Items carry the time they are read. A
// line that does not read is logged and skipped.
//
// Threading: the task runs on the given executor and touches only the market.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "broker/paper/market.hpp"

namespace corvane::broker::paper {

struct FeedLine {
  std::string type;  // "quote" or "print"
  std::string instrument;
  std::optional<core::Price> bid;
  std::optional<core::Qty> bid_size;
  std::optional<core::Price> ask;
  std::optional<core::Qty> ask_size;
  std::optional<core::Price> last;
  std::optional<core::Qty> last_size;
  std::optional<core::Price> price;
  std::optional<core::Qty> size;
  std::optional<std::string> problem;
};
const core::json::Record& json_decl(core::json::Tag<FeedLine>);

// Applies one line to the market at `now`; the reader's or the line's error otherwise.
std::expected<void, std::string> apply_feed_line(ScriptedMarket& market, std::string_view line, core::Timestamp now);

// Follows the file (created empty when missing) from its end at the call, applying each
// complete line appended after it; checks for more every `poll`. Runs until cancelled.
boost::asio::awaitable<void> follow_feed_file(std::filesystem::path path, std::shared_ptr<ScriptedMarket> market,
                                              std::shared_ptr<async::Clock> clock,
                                              std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace corvane::broker::paper
