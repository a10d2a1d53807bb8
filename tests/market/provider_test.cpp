/*
 * Checks what a market-data provider answers when it overrides little more than its identity and
 * two lookups, and how market errors turn into tool errors. A small test provider counts the calls
 * that reach its overrides, so a test can tell an answer given without asking from one that needed
 * a lookup. The operations are coroutines, and a helper drives each one to its end on an event
 * loop of its own. The error table at the end needs no provider.
 */
#include "market/provider.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace corvane::market {
namespace {

using core::ExchangeContract;
using core::Instrument;
using core::InstrumentId;

// Dereferences the parse result unchecked, so the text must be a valid instrument id.
InstrumentId id_of(std::string_view text) { return *InstrumentId::parse(text); }

// A connection that knows one instrument and keeps every default answer.
class OneInstrumentProvider : public MarketDataProvider {
 public:
  std::string_view id() const override { return "rithmic-test"; }
  std::string_view name() const override { return "Rithmic Test"; }

  boost::asio::awaitable<MarketResult<Instrument>> instrument(InstrumentId wanted) override {
    ++lookups;
    if (wanted != id_of("NQZ6.CME")) co_return std::unexpected(MarketError::unknown_instrument(wanted.str()));
    Instrument found;
    found.id = wanted;
    co_return found;
  }
  boost::asio::awaitable<MarketResult<std::optional<Instrument>>> contract_instrument(
      ExchangeContract contract) override {
    ++contract_lookups;
    // A contract without an expiry is a successful answer holding an empty optional, not an error.
    // Callers therefore have two levels to check.
    if (!contract.expiry) co_return std::optional<Instrument>{};
    Instrument found;
    found.id = id_of("NQZ6.CME");
    co_return std::optional<Instrument>{found};
  }

  // Raised inside the coroutine bodies, so they count operations that actually ran, not awaitables
  // that were merely created.
  int lookups = 0;
  int contract_lookups = 0;
};

// The loop has no other work, so run() returns once the coroutine has finished and get() finds the
// result ready. An exception thrown in the coroutine is rethrown by get().
template <class T>
T run(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  io.run();
  return done.get();
}

TEST(ProviderDefaults, ContractInstrumentOnAnotherConnectionIsUnavailableWithoutAsking) {
  OneInstrumentProvider p;
  auto contract = ExchangeContract::make("CME", "NQ", core::ContractMonth{2026, 12});
  // Near misses of "rithmic-test": another name, another case, a leading space and no text. Each
  // must be refused, so ids are compared exactly, without trimming or case folding.
  for (std::string other : {"rithmic-other", "RITHMIC-TEST", " rithmic-test", ""}) {
    auto answer = run(p.contract_instrument_on(other, contract));
    ASSERT_FALSE(answer) << other;
    EXPECT_EQ(answer.error(), MarketError::unavailable("no market-data connection " + other));
  }
  EXPECT_EQ(p.contract_lookups, 0);

  auto own = run(p.contract_instrument_on("rithmic-test", contract));
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->has_value());
  EXPECT_EQ((*own)->id, id_of("NQZ6.CME"));
  // Same connection, but no contract month: the outer result succeeds and the inner optional is
  // empty.
  auto undated = run(p.contract_instrument_on("rithmic-test", ExchangeContract::make("CME", "NQ", std::nullopt)));
  ASSERT_TRUE(undated);
  EXPECT_FALSE(undated->has_value());
}

TEST(ProviderDefaults, ConnectionForFollowsTheLookUp) {
  OneInstrumentProvider p;
  // The identity is built from the provider's own id and name once the instrument is found; a
  // failed lookup passes its error through, as ESZ6 shows below.
  auto served = run(p.connection_for(id_of("NQZ6.CME")));
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, (ProviderIdentity{"rithmic-test", "Rithmic Test"}));

  auto unknown = run(p.connection_for(id_of("ESZ6.CME")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), MarketError::unknown_instrument("ESZ6.CME"));
}

TEST(ProviderDefaults, TradeHistoryIsUnsupportedAndLazy) {
  OneInstrumentProvider p;
  // Creating the awaitable runs nothing. The second zero, after the run, shows that the refusal
  // itself is also made without looking the instrument up.
  auto pending = p.trade_history(TradeHistoryRequest{id_of("NQZ6.CME")});
  EXPECT_EQ(p.lookups, 0);
  auto answer = run(std::move(pending));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().to_string(), "unsupported: rithmic-test keeps no trade history for NQZ6.CME");
  EXPECT_EQ(p.lookups, 0);
}

TEST(MarketErrorTest, ToolErrorsByKind) {
  struct Case {
    MarketError error;
    host::ToolErrorCode code;
    bool retryable;
    std::string message;
  };
  // Only the unavailable kind is retryable, as a connection may come back. The unknown instrument
  // gains a hint about searching, while the other kinds pass their text on unchanged.
  const Case cases[] = {
      {MarketError::unknown_instrument("ZZZ"), host::ToolErrorCode::not_found, false,
       "unknown instrument ZZZ; try market.search_instruments"},
      {MarketError::unsupported("no depth"), host::ToolErrorCode::unsupported, false, "no depth"},
      {MarketError::unavailable("not connected"), host::ToolErrorCode::unavailable, true, "not connected"},
      {MarketError::invalid_request("bad span"), host::ToolErrorCode::invalid_input, false, "bad span"},
  };
  for (const auto& c : cases) {
    auto info = c.error.into_tool_error();
    EXPECT_EQ(info.code, c.code) << c.message;
    EXPECT_EQ(info.retryable, c.retryable) << c.message;
    EXPECT_EQ(info.message, c.message);
  }
  // The plain text puts the kind in front, whereas the tool message above carries the bare detail
  // and leaves the kind to the code.
  EXPECT_EQ(MarketError::unavailable("x").to_string(), "unavailable: x");
  EXPECT_EQ(MarketError::unknown_instrument("x").to_string(), "unknown instrument x");
}

}  // namespace
}  // namespace corvane::market
