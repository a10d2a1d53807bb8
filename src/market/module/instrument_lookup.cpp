/*
 * Resolves an instrument text in three awaited steps: text to id, id to connection, then the
 * connection's details for that id. One lookup does the work and the other coroutines wrap it,
 * differing only in the error type they hand back. Any failing step ends the lookup with its own
 * error.
 */
#include "market/module/instrument_lookup.hpp"

namespace corvane::market {

// The router is held by reference across the awaits, so the caller must keep it alive until the
// coroutine finishes.
boost::asio::awaitable<MarketResult<ResolvedInstrument>> lookup_instrument(MarketRouter& router, std::string text) {
  auto id = co_await router.resolve_text(std::move(text));
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto connection = co_await router.resolve(id->str());
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  // This shared pointer keeps the connection alive while its details are awaited, then moves into
  // the result.
  auto provider = *connection;
  auto details = co_await provider->instrument(*id);
  if (!details) co_return std::unexpected(std::move(details.error()));
  // The resolved id stays the key of streams and answers, whatever id the connection's
  // details carry.
  details->id = *id;
  co_return ResolvedInstrument{std::move(*details), std::move(provider)};
}

boost::asio::awaitable<host::ToolResult<ResolvedInstrument>> resolve_tool_instrument(MarketRouter& router,
                                                                                      std::string text) {
  auto found = co_await lookup_instrument(router, std::move(text));
  if (!found) co_return std::unexpected(found.error().into_tool_error());
  co_return std::move(*found);
}

host::SnapshotError snapshot_resolution_error(const MarketError& error) {
  const int code = error.kind == MarketError::Kind::unavailable ? kMarketUnavailableCode : host::kInvalidParamsCode;
  return host::SnapshotError{code, error.to_string()};
}

host::SnapshotError snapshot_stream_error(const MarketError& error) {
  const int code = error.kind == MarketError::Kind::unavailable ? kMarketUnavailableCode : kStreamUnsupportedCode;
  return host::SnapshotError{code, error.to_string()};
}

boost::asio::awaitable<std::expected<ResolvedInstrument, host::SnapshotError>> resolve_snapshot_instrument(
    MarketRouter& router, std::string text) {
  auto found = co_await lookup_instrument(router, std::move(text));
  if (!found) co_return std::unexpected(snapshot_resolution_error(found.error()));
  co_return std::move(*found);
}

boost::asio::awaitable<std::expected<std::vector<ResolvedInstrument>, host::SnapshotError>>
resolve_snapshot_instruments(MarketRouter& router, std::vector<std::string> texts) {
  if (texts.empty())
    co_return std::unexpected(host::SnapshotError{host::kInvalidParamsCode, "instruments must not be empty"});
  std::vector<ResolvedInstrument> out;
  out.reserve(texts.size());
  // Resolved one after another, not in parallel, which keeps the results in the order of the
  // texts. On a failure the instruments already resolved are discarded with `out`.
  for (auto& text : texts) {
    auto one = co_await resolve_snapshot_instrument(router, std::move(text));
    if (!one) co_return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  co_return out;
}

}  // namespace corvane::market
