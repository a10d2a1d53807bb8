#pragma once
// The hub's loader of saved prints for one instrument: it finds the parts of
// a span that the tick store lacks and the connection has not refused, and
// when the instrument has a live trade stream and older session time is
// missing, claims the instrument's older-prints read and starts it. The
// store is always asked first; only what it lacks goes to the connection.
//
// Threading: coroutines on the task runtime; every store call runs on the
// blocking pool. The loader holds only a weak link to the instrument's state,
// so a closed instrument ends the work.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "market/hub/older_read.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

// Whether saved prints may be loaded now: closed (the instrument takes no
// more prints), busy (the hub is still filling its recording: ask again
// later), or open with the moment from which the live state already holds
// the prints itself (none when it holds none).
struct SavedReadClosed {};
struct SavedReadBusy {};
struct SavedReadOpen {
  std::optional<std::int64_t> bound;
};
using SavedReadGate = std::variant<SavedReadClosed, SavedReadBusy, SavedReadOpen>;

// The seam between the loader and an instrument's live state: what the loader
// reads and claims of it. The hub's InstrumentLive implements it; tests fake it.
class SavedLoadHost {
 public:
  virtual ~SavedLoadHost() = default;
  // The live trade streams the hub runs for the instrument (read under the
  // state's stream lock; never taken together with the past lock).
  virtual std::uint64_t live_trade_streams() const = 0;
  // The past lock and the older-prints read state it guards.
  virtual std::mutex& past_mutex() = 0;
  virtual OlderReadState& older_read() = 0;
  virtual SavedReadGate saved_read_gate() const = 0;
};

// Starts the older-prints read of a claimed span as a detached task (the
// hub's spawn of the read; the connection is its own).
using StartOlderRead =
    std::function<void(const std::shared_ptr<SavedLoadHost>& state, const SavedSeries& series, TimeSpan claimed)>;

// Loads [from, min(to, until)): asks the store on `pool` for the missing,
// unrefused parts; with a live trade stream and a piece of older session time
// to read, claims the read of the whole span and starts it unless one runs
// already (which only widens). A store or job failure ends the load quietly.
boost::asio::awaitable<void> load_saved_span(SavedSeries series, std::weak_ptr<SavedLoadHost> state,
                                             std::int64_t from, std::int64_t to, std::optional<std::int64_t> until,
                                             async::BlockingPool& pool, std::shared_ptr<async::Clock> clock,
                                             StartOlderRead start);

// The same load when the hub is busy: asks the state's gate every 250 ms
// until it is open (then loads once, bounded by the gate) or closed, or the
// state is gone.
boost::asio::awaitable<void> saved_span_loader(SavedSeries series, std::weak_ptr<SavedLoadHost> state,
                                               std::int64_t from, std::int64_t to, async::BlockingPool& pool,
                                               std::shared_ptr<async::Clock> clock, StartOlderRead start);

}  // namespace corvane::market
