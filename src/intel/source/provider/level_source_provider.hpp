#pragma once
// The running form of one level source: a valid spec with its secret, held by the intel
// hub as one of its providers. It has no timer and no task of its own: each ask for an
// instrument's levels runs the requests of the instrument's mapping, each sent only when
// it is due (its interval inside the window, the off-hours rule outside it, the source's
// own daily caps, the vendor's rate limits and the back-off after failures) and otherwise
// read again from its last good answer. So a vendor is asked only while something shows
// or asks for what it covers, and every asker between two answers reads the same one.
//
// The secret lives here and in the calls prepared from it, nowhere else: not in a
// request's address, a message, the health, a log line or the source listing; a vendor
// message that echoes it is redacted.
//
// What a restart loses: the state (source_state.hpp) lives in memory only.
//
// Threading: every operation may run from any task at once. The state is behind a short
// std::mutex, never held across a wait; an asynchronous FIFO lock lets one call of the
// source out at a time, each to its end; the contract cache has its own lock.
#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/conversion.hpp"
#include "core/instrument.hpp"
#include "core/levels.hpp"
#include "intel/hub/intel_provider.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/http/source_request.hpp"
#include "intel/source/provider/contract_lookup.hpp"
#include "intel/source/provider/raw_answer_store.hpp"
#include "intel/source/provider/source_state.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel {

// What a source is made of. The transport and the clock are required; without a raw
// answer store no raw body is kept, without a contract lookup roots come from contract
// codes and conversions ignore the tick.
struct LevelSourceParts {
  LevelSourceSpec spec;
  std::optional<std::string> secret;
  std::shared_ptr<const HttpTransport> transport;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<RawAnswerStore> raw_answers;
  std::shared_ptr<ContractLookup> contracts;
  // The longest answer bodies read (live and conversion answers; history API answers and
  // day files).
  std::size_t live_answer_limit = kLiveAnswerLimit;
  std::size_t history_answer_limit = kHistoryAnswerLimit;
};

// The levels a source gives for one instrument, with the raw answer of its first request.
struct ProviderLevels {
  std::string instrument;  // as asked
  std::vector<core::Level> levels;
  std::optional<std::string> raw;
  core::Timestamp as_of;
};

// How a mapping's vendor prices become the instrument's: not at all (they already are),
// by a record, or not now (why).
struct NoConversion {
  friend bool operator==(const NoConversion&, const NoConversion&) = default;
};
using MappingConversion = std::variant<NoConversion, core::ConversionRecord, std::string>;

// The instrument's futures root and contract, as far as they are known.
struct ContractOf {
  std::optional<std::string> root;
  std::optional<core::ContractSpec> contract;
};

class LevelSourceProvider final : public IntelProvider {
  struct Made {};

 public:
  // Refused with the spec's problems, then "the spec sends a secret: give it one" when
  // the spec has `auth` and the secret is absent or empty.
  static std::expected<std::shared_ptr<LevelSourceProvider>, std::vector<std::string>> create(LevelSourceParts parts);
  LevelSourceProvider(Made, LevelSourceParts parts);

  // The hub's provider interface.
  std::string id() const override { return spec_.id; }
  std::string name() const override { return name_; }
  core::IntelCapabilities capabilities() const override;
  core::ProviderHealth health() const override;
  boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> levels(std::string instrument,
                                                                    std::optional<core::Timestamp> as_of) const override;
  boost::asio::awaitable<IntelResult<core::ConversionRecord>> conversion(std::string from,
                                                                       std::string instrument) const override;
  // The schedule's interval within 1 to 15 s.
  async::Duration poll_every() const override;
  std::optional<io::LevelSourceInfo> source_info() const override;
  boost::asio::awaitable<IntelResult<HistoryDayFile>> fetch_history_day(std::string ticker, std::string package,
                                                                       core::CalendarDate day) const override;

  // The levels of an instrument (its resolved id): NoIntelligence when no mapping covers
  // it; Unavailable with the reason while no request holds an answer; NoSnapshot when
  // `as_of` is earlier than the kept answers.
  boost::asio::awaitable<IntelResult<ProviderLevels>> levels_of(std::string instrument,
                                                                std::optional<core::Timestamp> as_of) const;
  // Sends the request when it is due, one call of the source at a time, and records the
  // outcome under its address. Never fails.
  boost::asio::awaitable<void> run_request(SourceRequest request) const;
  // The conversion of a mapping for an instrument; a request model runs its request.
  boost::asio::awaitable<MappingConversion> conversion_terms(const InstrumentMapping& mapping,
                                                             const core::InstrumentId& instrument) const;
  boost::asio::awaitable<ContractOf> contract_of(const core::InstrumentId& instrument) const;
  // The call of a request: its url and pairs, the spec's headers in name order, the
  // secret as `auth` says (after the pairs or the headers), the time-out.
  PreparedCall prepare_call(const SourceRequest& request) const;
  // Today's calls per quota pool, with each pool's cap.
  std::vector<io::PoolCalls> pool_calls() const;

  // The requests of a mapping for an instrument (its symbol fills {instrument}).
  std::vector<SourceRequest> source_requests(const InstrumentMapping& mapping, std::string_view symbol) const;
  const LevelSourceSpec& spec() const { return spec_; }
  // Reads the state under the short lock: `read` must not wait.
  template <class Read>
  auto read_state(Read&& read) const {
    std::lock_guard lock(mutex_);
    return read(static_cast<const SourceState&>(state_));
  }

 private:
  bool is_due(const SourceState& state, const SourceRequest& request, core::Timestamp now) const;
  std::string no_levels_message(const std::vector<SourceRequest>& built) const;  // under the lock
  std::optional<std::uint32_t> pool_cap(const std::string& pool) const;
  // A vendor's text with the secret taken out.
  std::string redacted(std::string text) const;
  MappingConversion fixed_conversion(const InstrumentMapping& mapping, const core::InstrumentId& instrument) const;

  LevelSourceSpec spec_;
  std::string name_;
  std::optional<std::string> secret_;
  std::shared_ptr<const HttpTransport> transport_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<RawAnswerStore> raw_answers_;
  std::shared_ptr<ContractLookup> contracts_;
  std::size_t live_answer_limit_;
  std::size_t history_answer_limit_;
  core::Timestamp created_at_;

  mutable std::mutex mutex_;
  mutable SourceState state_;
  mutable async::AsyncMutex call_lock_;
  mutable std::mutex contracts_mutex_;
  mutable std::map<std::string, ContractOf> contract_cache_;
};

}  // namespace corvane::intel
