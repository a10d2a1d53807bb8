/*
 * Answers the quote, contract, search, session and order-book tools. Where an instrument is named,
 * a handler first resolves the caller's text to an instrument, then asks the router or the
 * connection by the resolved id, and returns a tool error at the first step that fails. The
 * summary methods turn a finished output into one line of text. The depth handler also subscribes
 * through the hub, so it waits for a first book and leaves the recorder ready for history.
 */
#include "market/module/market_tools.hpp"

#include <algorithm>

#include <boost/asio/deferred.hpp>
#include <fmt/format.h>

#include "async/deadline.hpp"
#include "core/calendar.hpp"
#include "core/money.hpp"
#include "host/invoker.hpp"
#include "market/io/event_records.hpp"
#include "market/module/instrument_lookup.hpp"

namespace corvane::market {

namespace {

constexpr std::string_view kDot = " · ";
constexpr std::string_view kNone = "—";
constexpr std::uint32_t kDefaultToolDepthLevels = 20;

// An absent price becomes a dash, so a quote with one side missing still gives a readable summary.
std::string price_text(const std::optional<core::Price>& p) { return p ? p->to_string() : std::string(kNone); }

// Relies on the levels being best first, as front() is taken for the best price. The empty check
// must come before it, since front() on an empty vector is undefined.
std::string best_text(const std::vector<CompactLevel>& side) {
  if (side.empty()) return std::string(kNone);
  return fmt::format("{} × {}", side.front().price, side.front().size);
}

}  // namespace

// Both values are raised to at least 1, so the result is never 0. Asked 50 with 10 offered gives
// 10; asked 0 gives 1.
std::uint32_t book_levels(std::uint32_t asked, std::uint32_t offered) {
  return std::min(std::max(asked, 1u), std::max(offered, 1u));
}

// ---------------------------------------------------------------- market.get_quote

host::ToolFuture<core::Quote> GetQuoteHandler::run(Input input, host::ToolContext&) const {
  // Copied into the coroutine's frame, so the steps after a suspension use this local and not the
  // handler's member.
  auto router = router_;
  auto resolved = co_await resolve_tool_instrument(*router, std::move(input.instrument));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto quote = co_await router->quote(resolved->instrument.id.str());
  if (!quote) co_return std::unexpected(quote.error().into_tool_error());
  co_return std::move(*quote);
}

std::optional<std::string> GetQuoteHandler::summary(const Output& out) const {
  return fmt::format("bid {}{}ask {}{}last {}", price_text(out.bid), kDot, price_text(out.ask), kDot,
                     price_text(out.last));
}

// ---------------------------------------------------------------- market.get_contract_spec

host::ToolFuture<ContractSpecOutput> GetContractSpecHandler::run(Input input, host::ToolContext&) const {
  auto router = router_;
  auto resolved = co_await resolve_tool_instrument(*router, std::move(input.instrument));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto spec = co_await router->contract_spec(resolved->instrument.id.str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  co_return ContractSpecOutput{std::move(resolved->instrument), std::move(*spec)};
}

// Puts the price step next to its worth in money, the two figures needed to turn a price move into
// profit or loss.
std::optional<std::string> GetContractSpecHandler::summary(const Output& out) const {
  return fmt::format("{}{}tick {} = {}", out.instrument.symbol, kDot, out.spec.tick_size.to_string(),
                     core::money_text(out.spec.tick_value));
}

// ---------------------------------------------------------------- market.search_instruments

std::uint32_t search_limit(std::optional<std::uint32_t> limit) { return std::clamp(limit.value_or(20u), 1u, 100u); }

host::ToolFuture<SearchInstrumentsOutput> SearchInstrumentsHandler::run(Input input, host::ToolContext&) const {
  auto router = router_;
  // search_limit bounds the request before it reaches the router: no limit becomes 20, 0 becomes 1
  // and 500 becomes 100.
  auto found = co_await router->search(std::move(input.query), input.asset_class, search_limit(input.limit));
  if (!found) co_return std::unexpected(found.error().into_tool_error());
  co_return SearchInstrumentsOutput{std::move(*found)};
}

std::optional<std::string> SearchInstrumentsHandler::summary(const Output& out) const {
  return fmt::format("{} instruments", out.results.size());
}

// ---------------------------------------------------------------- market.get_sessions

host::ToolResult<SessionsOutput> sessions_answer(core::InstrumentId instrument, core::SessionCalendar calendar,
                                                 std::optional<core::CalendarDate> from,
                                                 std::optional<core::CalendarDate> to, core::Timestamp now) {
  // The trade date, not the calendar day, so in an evening session that belongs to tomorrow the
  // defaults below are centred on tomorrow.
  const auto today = core::trade_date(calendar, now);
  const auto first = from ? *from : core::previous_trade_date(calendar, today);
  const auto last = to ? *to : core::next_trade_date(calendar, today);
  // The two defaults are filled in independently, so a caller who gives one bound beyond the
  // other's default lands here. Equal dates pass and ask for a single date.
  if (last < first) return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::invalid_input, "to is before from"});
  // Compares a difference of dates, so a span of exactly kMaxSessionDays passes and takes in one
  // more calendar date than that number.
  if ((last.days() - first.days()).count() > kMaxSessionDays)
    return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::invalid_input,
        fmt::format("ask for at most {} days of sessions at a time", kMaxSessionDays)});
  SessionsOutput out;
  out.instrument = std::move(instrument);
  out.hours = core::hours(calendar);
  out.sessions = core::sessions_between(calendar, first, last);
  // The round-the-clock calendar skips the holiday lookup and keeps the list empty. For the others
  // a failed lookup fails the whole answer, so an empty list is not mistaken for a span without
  // holidays.
  if (calendar != core::SessionCalendar::crypto24x7) {
    auto holidays = core::holidays_between(calendar, first, last);
    if (!holidays) return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::invalid_input, holidays.error()});
    out.holidays = std::move(*holidays);
  }
  return out;
}

host::ToolFuture<SessionsOutput> GetSessionsHandler::run(Input input, host::ToolContext& ctx) const {
  auto router = router_;
  auto resolved = co_await resolve_tool_instrument(*router, std::move(input.instrument));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto spec = co_await router->contract_spec(resolved->instrument.id.str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  // The call's start time decides the current trade date, so time spent in the awaits above cannot
  // move the default span.
  co_return sessions_answer(std::move(resolved->instrument.id), spec->sessions, input.from, input.to,
                            ctx.started_at);
}

std::optional<std::string> GetSessionsHandler::summary(const Output& out) const {
  const std::string rth = out.hours.rth ? fmt::format("RTH {}–{}", out.hours.rth->start, out.hours.rth->end)
                                        : std::string("no RTH");
  return fmt::format("{}{}{}{}{} sessions{}{}", out.instrument.symbol(), kDot, out.hours.market, kDot,
                     out.sessions.size(), kDot, rth);
}

// ---------------------------------------------------------------- market.get_depth

host::ToolFuture<DepthOutput> GetDepthHandler::run(Input input, host::ToolContext& ctx) const {
  auto hub = hub_;
  auto resolved = co_await resolve_tool_instrument(hub->router(), std::move(input.instrument));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  // A reference into resolved, which must stay alive and unmoved until the coroutine ends.
  const auto& id = resolved->instrument.id;
  auto connection = resolved->connection;
  const auto offered = connection->capabilities().depth_levels;
  // Leaving before the subscription means an unsupported request does not start a recording.
  if (!offered)
    co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unsupported,
                                                  fmt::format("{} offers no depth for {}", connection->id(), id.str())});
  const auto levels = book_levels(input.levels.value_or(kDefaultToolDepthLevels), *offered);
  auto spec = co_await connection->contract_details(id.str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());

  // Held until the call ends; the hub keeps recording the book for its linger time after.
  auto subscription = hub->subscribe_with_wait(StreamKey::book(id.str()), !ctx.origin.is_user());
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
  // Built once for two exits: no live state for the instrument, and no open book before the
  // deadline. Marked retryable because a book may appear later.
  const host::ToolErrorInfo no_book =
      host::ToolErrorInfo{host::ToolErrorCode::unavailable, fmt::format("no book for {} yet (market closed?)", id.str())}
          .with_retryable(true);
  auto live = hub->instrument_state(id.str());
  if (!live) co_return std::unexpected(no_book);
  {
    // The book is recorded in price steps of the contract, for market.get_depth_history.
    std::lock_guard lock(live->recorder_mutex);
    // Set only when absent, so a recorder already running keeps its price step. The block ends the
    // lock before the awaits below; holding a mutex across a suspension could block other threads
    // or unlock it on the wrong one.
    if (!live->recorder.tick_size()) live->recorder.set_tick_size(spec->tick_size);
  }

  auto book = live->book.subscribe();
  auto clock = hub->clock();
  // Fixed once before the loop, so updates that bring no open book do not extend the wait.
  const auto deadline = clock->now() + kFirstBookWait;
  std::shared_ptr<const BookSnapshot> now;
  for (;;) {
    // The current value is read before any waiting, so a book that is already open is answered at
    // once.
    auto value = book.get_and_update();
    if (auto* open = std::get_if<OpenBook>(&value)) {
      // Sharing ownership keeps this snapshot alive after value goes out of scope, and later
      // updates do not replace it.
      now = open->book;
      break;
    }
    auto changed = book.async_wait_changed(boost::asio::deferred);
    // A false result means the deadline passed; now is still null then, and the caller gets the
    // retryable error.
    if (!co_await async::before_deadline(*clock, deadline, std::move(changed))) break;
    if (!book.has_changed()) break;  // the live state went away
  }
  if (!now) co_return std::unexpected(no_book);

  DepthOutput out;
  out.instrument = id;
  out.ts = now->ts;
  out.price_decimals = spec->price_decimals;
  out.bids = compact_levels(now->bids, levels);
  out.asks = compact_levels(now->asks, levels);
  out.provider = std::string(connection->id());
  co_return out;
}

std::optional<std::string> GetDepthHandler::summary(const Output& out) const {
  return fmt::format("bid {}{}ask {}", best_text(out.bids), kDot, best_text(out.asks));
}

}  // namespace corvane::market
