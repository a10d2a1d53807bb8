/*
 * Implements IntelProvider in memory, so a test decides what a call yields by setting public
 * members. A levels call is counted and recorded first, then waits on the gate if one is set, and
 * only then looks up its answer, so a test can see a call in flight and still change its result
 * before letting it go. The provider methods are const, so the counters, records and stream
 * senders they write are mutable. The two free functions at the end build levels and updates that
 * can be passed to answer().
 */
#pragma once
// A provider whose answers the test scripts: levels and conversions answered from a
// function of the request (a failure by default), an optional gate that holds each levels
// call until the test opens it, a stream the test feeds, and a count of the calls.
// Shared by the intel tests.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/mpsc.hpp"
#include "async/notify.hpp"
#include "core/instrument.hpp"
#include "intel/hub/intel_provider.hpp"

namespace corvane::intel::testing {

using namespace std::chrono_literals;

// Only the call counters are atomic. The vectors and the scripted functions have no lock, so a
// test that runs calls on several threads must order its own reads and writes of them.
class ScriptedProvider : public IntelProvider {
 public:
  using LevelsAnswer = std::function<IntelResult<protocol::LevelsUpdate>(const std::string&, std::optional<core::Timestamp>)>;
  using ConversionAnswer = std::function<IntelResult<core::ConversionRecord>(const std::string&, const std::string&)>;

  // The capabilities are only reported and block nothing here: with the default ones, a conversion
  // is still answered once on_conversion is set.
  explicit ScriptedProvider(std::string id, core::IntelCapabilities caps = levels_only())
      : id_(std::move(id)), caps_(std::move(caps)) {}

  static core::IntelCapabilities levels_only() {
    core::IntelCapabilities c;
    c.vendor = "Acme";
    c.levels = true;
    return c;
  }

  std::string id() const override { return id_; }
  std::string name() const override { return id_ + " levels"; }
  core::IntelCapabilities capabilities() const override { return caps_; }
  core::ProviderHealth health() const override {
    core::ProviderHealth h;
    h.provider_id = id_;
    h.kind = core::ProviderKind::intelligence;
    h.display_name = name();
    h.status = core::HealthStatus::ok;
    return h;
  }
  // The arguments are taken by value because the coroutine can suspend at the gate; its frame
  // keeps the copies until it resumes, whatever became of the caller's strings.
  boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> levels(std::string instrument,
                                                                    std::optional<core::Timestamp> as_of) const override {
    // Counted and recorded before the gate, so a count of 1 with no result yet means that the call
    // has started and is being held.
    ++levels_calls;
    asked.push_back(instrument);
    if (gate) co_await gate->notified();
    // Read after the gate, so an answer() or fail() made while the call is held decides what that
    // call returns.
    if (!on_levels) co_return std::unexpected(IntelError::no_intelligence(instrument));
    co_return on_levels(instrument, as_of);
  }
  boost::asio::awaitable<IntelResult<core::ConversionRecord>> conversion(std::string from,
                                                                       std::string instrument) const override {
    ++conversion_calls;
    if (!on_conversion) co_return std::unexpected(IntelError::no_intelligence(from));
    co_return on_conversion(from, instrument);
  }
  IntelResult<LevelsStream> stream(const std::string& instrument) const override {
    ++stream_calls;
    // Refused calls are counted too, so stream_calls can be higher than the size of feeds, which
    // grows only for opened streams.
    if (!stream_opens) return IntelProvider::stream(instrument);
    auto [tx, rx] = async::make_mpsc<protocol::LevelsUpdate>();
    feeds.push_back(std::move(tx));
    // A structured binding is not moved implicitly on return, so the receiver needs the explicit
    // move.
    return std::move(rx);
  }
  async::Duration poll_every() const override { return every; }
  std::optional<io::LevelSourceInfo> source_info() const override { return info; }
  boost::asio::awaitable<IntelResult<HistoryDayFile>> fetch_history_day(std::string ticker, std::string package,
                                                                      core::CalendarDate day) const override {
    // Recorded before the check for a script, so a request refused for want of history still shows
    // up here.
    history_asked.push_back(day.to_string() + " " + ticker + " " + package);
    if (!on_history) co_return std::unexpected(IntelError::unsupported(id_ + " keeps no history"));
    co_return on_history(ticker, package, day);
  }

  // Answers every levels call with this update (its levels and time), or with this error.
  void answer(protocol::LevelsUpdate update) {
    // The lambda holds its own copy and returns a fresh one for each call. It ignores the
    // instrument and time asked for, so a test that asks for another instrument still gets this
    // update's.
    on_levels = [update](const std::string&, std::optional<core::Timestamp>) { return IntelResult<protocol::LevelsUpdate>(update); };
  }
  void fail(IntelError error) {
    on_levels = [error](const std::string&, std::optional<core::Timestamp>) {
      return IntelResult<protocol::LevelsUpdate>(std::unexpected(error));
    };
  }

  std::string id_;
  core::IntelCapabilities caps_;
  LevelsAnswer on_levels;
  ConversionAnswer on_conversion;
  std::function<IntelResult<HistoryDayFile>(const std::string&, const std::string&, core::CalendarDate)> on_history;
  async::Duration every = 30s;
  std::optional<io::LevelSourceInfo> info;
  std::shared_ptr<async::Notify> gate;  // set: every levels call waits for one notification
  bool stream_opens = false;
  mutable std::vector<async::MpscSender<protocol::LevelsUpdate>> feeds;  // one per opened stream
  mutable std::vector<std::string> asked;
  mutable std::vector<std::string> history_asked;  // "{day} {ticker} {package}"
  mutable std::atomic<int> levels_calls{0};
  mutable std::atomic<int> conversion_calls{0};
  mutable std::atomic<int> stream_calls{0};
};

// One level of `key` at `price` for the instrument, as a vendor gives it.
inline core::Level level(const std::string& key, const char* price, const std::string& instrument = "NQZ6.CME") {
  core::Level l;
  l.key = key;
  // The instrument and the price below are parsed and dereferenced unchecked, so callers must pass
  // a valid instrument id and a valid decimal text.
  l.instrument = *core::InstrumentId::parse(instrument);
  l.label = key;
  l.group = "gamma";
  l.price = core::Price(*core::parse_decimal_text(price));
  l.source.vendor = "Acme";
  l.source.package = "Classic";
  l.source.field = key;
  l.source.basis = "NDX";
  return l;
}

// The instrument given here marks the update alone and leaves the levels' own untouched. For
// anything but NQZ6.CME, pass the same id to level() and to this function.
inline protocol::LevelsUpdate update(std::vector<core::Level> levels, std::int64_t as_of_ns,
                                     const std::string& instrument = "NQZ6.CME") {
  protocol::LevelsUpdate u;
  u.instrument = *core::InstrumentId::parse(instrument);
  u.levels = std::move(levels);
  u.as_of = core::Timestamp{as_of_ns};
  u.provider = "set by the caller";
  return u;
}

}  // namespace corvane::intel::testing
