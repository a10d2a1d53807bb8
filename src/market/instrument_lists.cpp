/*
 * Asks the connections in the router's search order for their instruments with an empty search
 * text, each only after the one before has answered, and builds one entry per connection. An id
 * that names no connection ends the call with not_found before any search. A failed search fills
 * only that connection's error, so the others still list theirs. The handler runs this as a tool
 * and sums up the result in one line.
 */
#include "market/instrument_lists.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <fmt/ranges.h>

#include "core/text.hpp"

namespace corvane::market {

boost::asio::awaitable<std::expected<ListInstrumentsOutput, host::ToolErrorInfo>> list_instruments(
    MarketRouter& router, ListInstrumentsInput input) {
  // A limit of 0 becomes 1 and 5000 becomes 2000. It holds per connection, so two connections may
  // together return twice that many.
  const auto limit = std::clamp<std::uint32_t>(input.limit.value_or(kDefaultListLimit), 1, kMaxListLimit);
  // A blank id trims to empty, which asks all connections, as leaving it out does.
  const std::string only(input.connection ? core::trim_unicode_whitespace(*input.connection) : std::string_view{});
  const auto order = router.search_order();
  if (!only.empty() && !router.provider_by_id(only)) {
    std::vector<std::string> ids;
    for (const auto& c : order) ids.emplace_back(c->id());
    co_return std::unexpected(host::ToolErrorInfo(
        host::ToolErrorCode::not_found,
        fmt::format("no market-data connection {} (connected: {})", only, fmt::join(ids, ", "))));
  }
  const auto feeding = router.data_source_info();
  ListInstrumentsOutput out;
  for (const auto& connection : order) {
    if (!only.empty() && connection->id() != only) continue;
    ListedConnection listed;
    listed.id = std::string(connection->id());
    listed.display_name = std::string(connection->name());
    listed.feeds_desk = feeding && feeding->id == listed.id;
    auto answer = co_await connection->search(std::string(), input.asset_class, limit);
    if (answer) {
      // Cut before the loop below, so only instruments that are returned get remembered.
      if (answer->size() > limit) answer->resize(limit);
      for (const auto& instrument : *answer)
        router.remember_resolution(instrument.id.str(), listed.id, instrument.exchange);
      listed.instruments = std::move(*answer);
    } else {
      listed.error = answer.error().to_string();
    }
    out.connections.push_back(std::move(listed));
  }
  co_return out;
}

host::ToolFuture<ListInstrumentsOutput> ListInstrumentsHandler::run(ListInstrumentsInput input,
                                                                   host::ToolContext&) const {
  // The coroutine's own reference keeps the router alive across the waits.
  auto router = router_;
  co_return co_await list_instruments(*router, std::move(input));
}

std::optional<std::string> ListInstrumentsHandler::summary(const ListInstrumentsOutput& out) const {
  std::size_t n = 0;
  for (const auto& c : out.connections) n += c.instruments.size();
  const auto connections = out.connections.size();
  return fmt::format("{} instruments · {} connection{}", n, connections, connections == 1 ? "" : "s");
}

}  // namespace corvane::market
