#include "market/instrument_lists.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/declare.hpp"
#include "host/tool.hpp"

namespace corvane::market {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

class ListInstrumentsHandler {
 public:
  using Input = io::ListInstrumentsInput;
  using Output = io::ListInstrumentsOutput;

  explicit ListInstrumentsHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  boost::asio::awaitable<std::expected<Output, host::ToolErrorInfo>> run(Input in, host::ToolContext&) const {
    auto router = router_;
    co_return co_await list_instruments(*router, std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const {
    std::size_t n = 0;
    for (const auto& c : out.connections) n += c.instruments.size();
    return fmt::format("{} instruments from {} connection(s)", n, out.connections.size());
  }

 private:
  std::shared_ptr<MarketRouter> router_;
};

}  // namespace

boost::asio::awaitable<std::expected<io::ListInstrumentsOutput, host::ToolErrorInfo>> list_instruments(
    MarketRouter& router, io::ListInstrumentsInput input) {
  const auto limit = std::clamp<std::uint32_t>(input.limit.value_or(kDefaultListLimit), 1, kMaxListLimit);
  const std::string only(input.connection ? trimmed(*input.connection) : std::string_view{});
  const auto order = router.search_order();
  if (!only.empty() && !router.provider_by_id(only)) {
    std::vector<std::string> ids;
    for (const auto& c : order) ids.emplace_back(c->id());
    co_return std::unexpected(host::ToolErrorInfo(
        host::ToolErrorCode::not_found,
        fmt::format("no market-data connection {} (connected: {})", only, fmt::join(ids, ", "))));
  }
  const auto feeding = router.data_source_info();
  io::ListInstrumentsOutput out;
  for (const auto& connection : order) {
    if (!only.empty() && connection->id() != only) continue;
    io::ListedConnection listed;
    listed.id = std::string(connection->id());
    listed.display_name = std::string(connection->name());
    listed.feeds_desk = feeding && feeding->id == listed.id;
    auto answer = co_await connection->search(std::string(), input.asset_class, limit);
    if (answer) {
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

std::expected<void, host::RegisterError> register_list_instruments_tool(host::ToolRegistry& registry,
                                                                        std::shared_ptr<MarketRouter> router) {
  auto spec =
      host::ToolSpec::make("market.list_instruments", "List instruments", host::ToolRisk::read)
          .with_description(
              "Every instrument each market-data connection serves (the Markets area's All list), the connection "
              "feeding the desk first (`feedsDesk`); a futures connection lists each product's front month. "
              "`connection` selects one connection, `assetClass` filters, `limit` caps each connection (default "
              "500). An empty list means the connection lists nothing; `error` says why a connection failed to "
              "answer.");
  return registry.register_tool(
      host::make_tool(std::move(spec), std::make_shared<const ListInstrumentsHandler>(std::move(router))));
}

namespace io {

namespace json = core::json;

const json::Record& json_decl(json::Tag<ListInstrumentsInput>) {
  static const json::Record r =
      json::record<ListInstrumentsInput>("ListInstrumentsInput", "`market.list_instruments` input.")
          .field("connection", &ListInstrumentsInput::connection,
                 "Only this connection (an id from connections.list); default: every market-data connection.")
          .field("assetClass", &ListInstrumentsInput::asset_class, "Restrict to an asset class.")
          .field("limit", &ListInstrumentsInput::limit, "Most instruments per connection (default 500, 1–2000).")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ListedConnection>) {
  static const json::Record r =
      json::record<ListedConnection>("ListedConnection", "One market-data connection and the instruments it serves.")
          .field("id", &ListedConnection::id, "Connection id (`rithmic-apex`).")
          .field("displayName", &ListedConnection::display_name, "Its display name.")
          .field("feedsDesk", &ListedConnection::feeds_desk,
                 "True when the desk's market data comes from this connection now: the connection named by\n"
                 "market.dataSource, which serves every exchange without a connection of its own in market.dataByExchange.")
          .field("instruments", &ListedConnection::instruments,
                 "What the connection serves, as it lists them (for a futures connection, each product's front\n"
                 "month); empty when the connection lists nothing or failed to answer.")
          .field("error", &ListedConnection::error, "Why it could not answer (still logging in, down), when it could not.");
  return r;
}

const json::Record& json_decl(json::Tag<ListInstrumentsOutput>) {
  static const json::Record r =
      json::record<ListInstrumentsOutput>("ListInstrumentsOutput", "`market.list_instruments` output.")
          .field("connections", &ListInstrumentsOutput::connections,
                 "Each market-data connection with what it serves, the one feeding the desk first.");
  return r;
}

}  // namespace io

}  // namespace corvane::market
