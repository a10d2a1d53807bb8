// Reading an instrument text into a contract, over what traders type and records hold:
// an id a connection knows as it stands (whatever its case and spacing), a root or
// symbol the connections name, a text nothing names, and a connection that cannot
// answer now (its error wins over a later "unknown"); a contract no connection describes
// still reads, without its instrument record.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "market/contract_reader.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using testing::ScriptedMarketProvider;

core::ContractSpec spec_of(std::string_view id) {
  core::ContractSpec s;
  s.instrument = *core::InstrumentId::parse(id);
  return s;
}

TEST(ContractReader, ReadsWhatTradersTypeAndRecordsHold) {
  enum class Market { knows_nqz6, describes_nothing, details_unavailable, naming_unavailable };
  struct Case {
    std::string_view text;
    Market market;
    std::optional<std::string_view> id;     // none: an error
    MarketError::Kind error = MarketError::Kind::unknown_instrument;
    bool described = true;
  };
  using K = MarketError::Kind;
  const Case cases[] = {
      {"NQZ6.CME", Market::knows_nqz6, "NQZ6.CME"},
      {" nqz6.cme\t", Market::knows_nqz6, "NQZ6.CME"},
      {"NQ", Market::knows_nqz6, "NQZ6.CME"},
      {"nq ", Market::knows_nqz6, "NQZ6.CME"},
      {"NQZ6", Market::knows_nqz6, "NQZ6.CME"},
      {"ES", Market::knows_nqz6, std::nullopt, K::unknown_instrument},
      {"NQZ6.CBOT", Market::knows_nqz6, std::nullopt, K::unknown_instrument},
      {"", Market::knows_nqz6, std::nullopt, K::unknown_instrument},
      {"a.b.c", Market::knows_nqz6, std::nullopt, K::unknown_instrument},
      {"NQZ6.CME", Market::describes_nothing, "NQZ6.CME", K::unknown_instrument, false},
      {"NQ", Market::describes_nothing, "NQZ6.CME", K::unknown_instrument, false},
      {"NQZ6.CME", Market::details_unavailable, std::nullopt, K::unavailable},
      {"NQ", Market::naming_unavailable, std::nullopt, K::unavailable},
      {"NQZ6.CME", Market::naming_unavailable, "NQZ6.CME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    boost::asio::io_context io;
    ScriptedMarketProvider market("market");
    market.typed = {{"NQ", "NQZ6.CME"}, {"NQZ6", "NQZ6.CME"}};
    if (c.market == Market::details_unavailable)
      market.contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("down"))); };
    else
      market.contracts = {{"NQZ6.CME", spec_of("NQZ6.CME")}};
    if (c.market != Market::describes_nothing) market.instrument_answer = testing::nqz6_only;
    if (c.market == Market::naming_unavailable) market.resolve_error = MarketError::unavailable("down");

    const auto got = testing::run_task(io, read_contract(market, c.text));
    if (!c.id) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->id.str(), *c.id);
    EXPECT_EQ(got->spec.instrument.str(), *c.id);
    EXPECT_EQ(got->described.has_value(), c.described);
    if (got->described) {
      EXPECT_EQ(got->described->id.str(), *c.id);
    }
  }
}

}  // namespace
}  // namespace corvane::market
