#pragma once
// The prints of one contract over a span, from the history plant. R|Protocol has no
// request for past trades, so the replay asks for one-tick bars (template 206), each
// holding exactly one print. The span is fetched backwards from its end in pieces whose
// window follows the density of trading (about 8000 prints a request, below the 10000
// at which Rithmic cuts an answer short), and requests on one connection are spaced by
// its pacer.
//
// Threading: the replay is one coroutine whose pieces go out one after another; several
// replays may run at once and share the connection's pacer. The helpers are pure.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/print.hpp"
#include "market/provider.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rprotocol {
class ResponseTickBarReplay;
}

namespace corvane::rithmic {

class RithmicSession;

// The moment before which no tick replay request of a connection may go out. Only moves
// forward with each request. Threading: safe from any thread (one short lock).
class TickReplayPacer {
 public:
  static constexpr std::chrono::milliseconds kSpacing{250};
  std::optional<async::MonoTime> not_before() const;
  void set(async::MonoTime at);

 private:
  mutable std::mutex mutex_;
  std::optional<async::MonoTime> not_before_;  // under mutex_
};

// The first window of a replay, in seconds.
inline constexpr std::int64_t kFirstTickWindow = 120;

// The window after a complete piece of `len` seconds that got `answers` answers: about
// 8000 prints, at most four times the last window and never beyond an hour.
std::int64_t next_tick_window(std::int64_t len, std::size_t answers);

// One answer as a print of `instrument` (aggressor source replay_mapped); none without a
// usable time, a positive volume or a price.
std::optional<core::Print> print_from_tick_reply(const rprotocol::ResponseTickBarReplay& reply,
                                                 const std::string& instrument,
                                                 const std::optional<core::ExactDecimal>& tick_size);

struct TickReplayRequest {
  std::string instrument;  // as the caller gave it
  RithmicContract contract;
  std::int64_t from = 0;  // UTC nanoseconds, [from, to)
  std::int64_t to = 0;
};

// The prints of [from, to) in time order. Any piece's failure fails the replay.
boost::asio::awaitable<market::MarketResult<std::vector<core::Print>>> tick_replay(
    std::shared_ptr<RithmicSession> session, std::shared_ptr<TickReplayPacer> pacer, TickReplayRequest request);

}  // namespace corvane::rithmic
