/*
 * Keeps one record per instrument in a map behind a single mutex and answers contract, quote and
 * stream requests from what callers have put there. Setters fill the record; pushes move its data
 * time forward and hand the item to the instrument's broadcast channel, which is made when a
 * reader first subscribes. Items are sent, and ended channels dropped, after the mutex is
 * released. Ending a channel leaves the rest of the record in place, so the next subscription
 * starts a new channel beside the old facts and counts.
 */
#include "broker/paper/market.hpp"

#include "core/futures_roots.hpp"
#include "core/time.hpp"

namespace corvane::broker::paper {

// Creates an empty record on first use, so the caller must hold mutex_. The reference survives
// later insertions because std::map does not move its nodes.
ScriptedMarket::Feed& ScriptedMarket::feed(const core::InstrumentId& instrument) { return feeds_[instrument.str()]; }

void ScriptedMarket::set_contract(core::ContractSpec spec, bool tradable) {
  std::lock_guard lock(mutex_);
  auto& f = feed(spec.instrument);
  // The error must go too: contract() checks it before the facts and would keep failing.
  f.contract_error.reset();
  f.facts = ContractFacts{std::move(spec), tradable};
}

// Facts set earlier stay in the record but are hidden until set_contract clears the error.
void ScriptedMarket::fail_contract(const core::InstrumentId& instrument, market::MarketError error) {
  std::lock_guard lock(mutex_);
  feed(instrument).contract_error = std::move(error);
}

void ScriptedMarket::set_price_problem(const core::InstrumentId& instrument, std::optional<std::string> problem) {
  std::lock_guard lock(mutex_);
  feed(instrument).problem = std::move(problem);
}

// An instrument holds one refusal at a time: refusing prints after quotes lets quotes open again,
// and Refuse::none lifts it. Streams already open are not touched.
void ScriptedMarket::refuse_streams(const core::InstrumentId& instrument, Refuse which, market::MarketError error) {
  std::lock_guard lock(mutex_);
  auto& f = feed(instrument);
  f.refuse = which;
  f.refuse_error = std::move(error);
}

void ScriptedMarket::push_quote(const core::Quote& quote) {
  std::optional<async::Sender<core::Quote>> out;
  {
    std::lock_guard lock(mutex_);
    auto& f = feed(quote.instrument);
    f.quote = quote;
    // The data time only moves forward, while the stored quote is the last one pushed: after
    // quotes stamped 10 and then 7, latest_quote gives the one stamped 7 and last_data_time gives
    // 10.
    if (!f.data_time || *f.data_time < quote.ts) f.data_time = quote.ts;
    // Copying the sender lets the send run without the lock. With no channel open the copy is
    // empty and the quote is only stored.
    out = f.quotes;
  }
  if (out) out->send(quote);
}

// Only the time of a print is stored, so one pushed while no channel exists reaches no later
// reader.
void ScriptedMarket::push_print(const MarketPrint& print) {
  std::optional<async::Sender<MarketPrint>> out;
  {
    std::lock_guard lock(mutex_);
    auto& f = feed(print.instrument);
    if (!f.data_time || *f.data_time < print.ts) f.data_time = print.ts;
    out = f.prints;
  }
  if (out) out->send(print);
}

void ScriptedMarket::end_streams(const core::InstrumentId& instrument) {
  std::optional<async::Sender<core::Quote>> quotes;
  std::optional<async::Sender<MarketPrint>> prints;
  {
    std::lock_guard lock(mutex_);
    auto& f = feed(instrument);
    quotes.swap(f.quotes);
    prints.swap(f.prints);
  }
  // Dropped outside the lock: the last sender closes the streams.
}

int ScriptedMarket::quote_streams_opened(const core::InstrumentId& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  return it == feeds_.end() ? 0 : it->second.quotes_opened;
}

int ScriptedMarket::print_streams_opened(const core::InstrumentId& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  return it == feeds_.end() ? 0 : it->second.prints_opened;
}

std::size_t ScriptedMarket::readers(const core::InstrumentId& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  if (it == feeds_.end()) return 0;
  std::size_t n = 0;
  if (it->second.quotes) n += it->second.quotes->receiver_count();
  if (it->second.prints) n += it->second.prints->receiver_count();
  return n;
}

boost::asio::awaitable<MarketResult<ContractFacts>> ScriptedMarket::contract(core::InstrumentId instrument) {
  {
    std::lock_guard lock(mutex_);
    auto& f = feed(instrument);
    if (f.contract_error) co_return std::unexpected(*f.contract_error);
    if (f.facts) co_return *f.facts;
  }
  // Reached only when nothing was set by hand for the instrument; a contract found in the root
  // table counts as tradable.
  if (auto spec = core::spec_from_root_table(instrument)) co_return ContractFacts{std::move(*spec), true};
  co_return std::unexpected(market::MarketError::unknown_instrument("unknown instrument " + instrument.str()));
}

boost::asio::awaitable<std::optional<core::Quote>> ScriptedMarket::latest_quote(core::InstrumentId instrument) {
  std::lock_guard lock(mutex_);
  co_return feed(instrument).quote;
}

std::optional<std::string> ScriptedMarket::price_problem(const core::InstrumentId& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  return it == feeds_.end() ? std::nullopt : it->second.problem;
}

std::optional<core::Timestamp> ScriptedMarket::last_data_time(const core::InstrumentId& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  return it == feeds_.end() ? std::nullopt : it->second.data_time;
}

MarketResult<async::Receiver<core::Quote>> ScriptedMarket::quote_stream(const core::InstrumentId& instrument) {
  std::lock_guard lock(mutex_);
  auto& f = feed(instrument);
  // refuse_streams sets the refusal and its error together under the lock, so an error is there to
  // return. A refused opening is not counted.
  if (f.refuse == Refuse::quotes) return std::unexpected(*f.refuse_error);
  if (!f.quotes) f.quotes.emplace(async::make_broadcast<core::Quote>(kStreamCapacity).first);
  ++f.quotes_opened;
  return f.quotes->subscribe();
}

MarketResult<async::Receiver<MarketPrint>> ScriptedMarket::print_stream(const core::InstrumentId& instrument) {
  std::lock_guard lock(mutex_);
  auto& f = feed(instrument);
  if (f.refuse == Refuse::prints) return std::unexpected(*f.refuse_error);
  if (!f.prints) f.prints.emplace(async::make_broadcast<MarketPrint>(kStreamCapacity).first);
  ++f.prints_opened;
  return f.prints->subscribe();
}

}  // namespace corvane::broker::paper
