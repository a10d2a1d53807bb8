/*
 * Feeds a scripted market from a text file that another writer appends to, one JSON object per
 * line. A polling coroutine reads the bytes added since its last pass, cuts them into whole lines
 * and hands each to the line parser, which decodes it and pushes a quote or a print into the
 * market. A line that fails gives an error text, which the coroutine logs before going on to the
 * next.
 */
#include "broker/paper/feed_file.hpp"

#include <fstream>

#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "core/value_codecs.hpp"

namespace corvane::broker::paper {

namespace json = core::json;

// Built once, on first use. Only `type` and `instrument` must be present; the fields marked
// defaulted may be left out.
const json::Record& json_decl(json::Tag<FeedLine>) {
  static const json::Record r =
      json::record<FeedLine>("FeedLine", "One market item of a paper feed script.")
          .field("type", &FeedLine::type, "\"quote\" or \"print\".")
          .field("instrument", &FeedLine::instrument, "Instrument id (NQZ6.CME).")
          .field("bid", &FeedLine::bid, "Best bid.")
          .defaulted()
          .field("bidSize", &FeedLine::bid_size, "Size at the bid.")
          .defaulted()
          .field("ask", &FeedLine::ask, "Best ask.")
          .defaulted()
          .field("askSize", &FeedLine::ask_size, "Size at the ask.")
          .defaulted()
          .field("last", &FeedLine::last, "Last trade price.")
          .defaulted()
          .field("lastSize", &FeedLine::last_size, "Last trade size.")
          .defaulted()
          .field("price", &FeedLine::price, "A print's price.")
          .defaulted()
          .field("size", &FeedLine::size, "A print's size.")
          .defaulted()
          .field("problem", &FeedLine::problem, "Why prices are not live; empty: they are.")
          .defaulted()
          .refuse_unknown();
  return r;
}

std::expected<void, std::string> apply_feed_line(ScriptedMarket& market, std::string_view line, core::Timestamp now) {
  auto read = json::from_text<FeedLine>(line);
  if (!read) return std::unexpected(read.error().to_string());
  auto instrument = core::InstrumentId::from_str(read->instrument);
  if (!instrument) return std::unexpected("invalid instrument " + read->instrument);
  // An absent `problem` leaves the market's current one as it is, while an empty text clears it.
  // This runs before the item is pushed.
  if (read->problem)
    market.set_price_problem(*instrument, read->problem->empty() ? std::nullopt : std::optional(*read->problem));
  if (read->type == "quote") {
    core::Quote q;
    q.instrument = *instrument;
    // The script carries no times, so an item is dated when it is read.
    q.ts = now;
    q.bid = read->bid;
    q.bid_size = read->bid_size;
    q.ask = read->ask;
    q.ask_size = read->ask_size;
    q.last = read->last;
    q.last_size = read->last_size;
    market.push_quote(q);
    return {};
  }
  if (read->type == "print") {
    if (!read->price || !read->size) return std::unexpected(std::string("a print needs price and size"));
    market.push_print(MarketPrint{*instrument, now, *read->price, *read->size});
    return {};
  }
  return std::unexpected("unknown type " + read->type + ", expected quote or print");
}

// Path and pointers are taken by value so that the coroutine frame owns them across each sleep.
// The loop has no exit of its own.
boost::asio::awaitable<void> follow_feed_file(std::filesystem::path path, std::shared_ptr<ScriptedMarket> market,
                                              std::shared_ptr<async::Clock> clock, std::chrono::milliseconds poll) {
  auto log = spdlog::get("corvane_broker::paper");
  if (!log) log = spdlog::default_logger();
  if (!std::filesystem::exists(path)) std::ofstream(path).flush();
  log->info("paper broker: following the market script path={}", path.string());
  // Lines written before this run are old prices: only what is appended from now on
  // is market data.
  std::error_code ec;
  std::uintmax_t offset = std::filesystem::file_size(path, ec);
  // On failure file_size returns the largest uintmax_t, which is no usable offset.
  if (ec) offset = 0;
  std::string pending;
  for (;;) {
    // Reopened on each pass; if that fails, the offset stands and the next poll tries again.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      in.seekg(static_cast<std::streamoff>(offset));
      std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Counts an unfinished last line too, whose bytes wait in `pending`. From offset 100, 30 new
      // bytes with their only newline as the 20th move it to 130, run one line and keep 10 bytes
      // for the next pass.
      offset += chunk.size();
      pending += chunk;
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (auto ok = apply_feed_line(*market, line, clock->utc_now()); !ok)
          log->warn("paper broker: market script line skipped error={}", ok.error());
      }
    }
    co_await clock->sleep_for(poll);
  }
}

}  // namespace corvane::broker::paper
