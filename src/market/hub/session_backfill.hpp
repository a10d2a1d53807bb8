#pragma once
// The backfill of the session before a recording: when the trade stream begins a
// recording, the part of the trading session that had already run is read back,
// newest piece first, from the saved days where they hold it and otherwise from the
// connection's print history (at most 30 minutes a request, spans the connection
// refused earlier this session skipped), saved, and added to the recording store's
// pending segment, where prints reads find it. Before each piece it gives way to the
// router's foreground reads, unless the instrument has a footprint stream running:
// then it counts as one itself. When it ends, the live state's `past_changed` moves.
//
// Threading: one task per recording epoch on the task runtime; disk work runs on the
// blocking pool. The task holds only a weak link to the live state and takes its locks
// one at a time, never across a wait.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "async/task.hpp"
#include "market/hub/hub_streams.hpp"

namespace corvane::market {

inline constexpr std::chrono::seconds kFirstPrintWait{1};
inline constexpr std::int64_t kBackfillPieceNs = 1'800'000'000'000;  // 30 minutes

// Marks the store as backfilling `epoch` and starts the task; none when the store
// keeps nothing (the connection replays saved data).
std::optional<async::TaskHandle<void>> start_session_backfill(const HubStreams& s,
                                                              const std::shared_ptr<InstrumentLive>& live,
                                                              const std::string& instrument, std::uint64_t epoch,
                                                              boost::asio::any_io_executor executor);

}  // namespace corvane::market
