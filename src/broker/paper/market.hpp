#pragma once
// ScriptedMarket: the order road's market (broker/market_port.hpp) with quotes and prints
// pushed by hand, for tests and the development script file (feed_file.hpp).
//
// Threading: every operation is safe from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "broker/market_port.hpp"
#include "broker/paper/engine.hpp"
#include "core/instrument.hpp"
#include "core/market.hpp"
#include "market/market_error.hpp"

namespace corvane::broker::paper {

using broker::ContractFacts;
using broker::MarketPrint;
using broker::MarketResult;
using broker::PaperMarket;

// A market whose quotes and prints are pushed by hand: tests, and the development
// script file. Contract facts come from the root table unless
// set; `fail_streams` makes stream opening fail for tests of the follower.
class ScriptedMarket final : public PaperMarket {
 public:
  static constexpr std::size_t kStreamCapacity = 4096;

  void set_contract(core::ContractSpec spec, bool tradable = true);
  // Makes every contract look-up of the instrument fail with `error`.
  void fail_contract(const core::InstrumentId& instrument, market::MarketError error);
  void set_price_problem(const core::InstrumentId& instrument, std::optional<std::string> problem);
  // Which stream (if any) refuses to open for an instrument.
  enum class Refuse : std::uint8_t { none, quotes, prints };
  void refuse_streams(const core::InstrumentId& instrument, Refuse which, market::MarketError error);

  // Stores the quote as the latest and sends it on the instrument's quote stream.
  void push_quote(const core::Quote& quote);
  // Sends the print on the instrument's print stream; its time is data time.
  void push_print(const MarketPrint& print);
  // Ends the instrument's open streams (their readers see them close).
  void end_streams(const core::InstrumentId& instrument);
  // How many times each stream of the instrument was opened.
  int quote_streams_opened(const core::InstrumentId& instrument) const;
  int print_streams_opened(const core::InstrumentId& instrument) const;
  // Readers currently on the instrument's streams.
  std::size_t readers(const core::InstrumentId& instrument) const;

  boost::asio::awaitable<MarketResult<ContractFacts>> contract(core::InstrumentId instrument) override;
  boost::asio::awaitable<std::optional<core::Quote>> latest_quote(core::InstrumentId instrument) override;
  std::optional<std::string> price_problem(const core::InstrumentId& instrument) const override;
  std::optional<core::Timestamp> last_data_time(const core::InstrumentId& instrument) const override;
  MarketResult<async::Receiver<core::Quote>> quote_stream(const core::InstrumentId& instrument) override;
  MarketResult<async::Receiver<MarketPrint>> print_stream(const core::InstrumentId& instrument) override;

 private:
  struct Feed {
    std::optional<ContractFacts> facts;
    std::optional<market::MarketError> contract_error;
    std::optional<core::Quote> quote;
    std::optional<core::Timestamp> data_time;
    std::optional<std::string> problem;
    Refuse refuse = Refuse::none;
    std::optional<market::MarketError> refuse_error;
    std::optional<async::Sender<core::Quote>> quotes;
    std::optional<async::Sender<MarketPrint>> prints;
    int quotes_opened = 0;
    int prints_opened = 0;
  };
  Feed& feed(const core::InstrumentId& instrument);  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::string, Feed> feeds_;
};

}  // namespace corvane::broker::paper
