#pragma once
// Refreshing the studies of live series when a custom indicator changes: every series of
// one frame whose indicator is exactly `reference` is resolved again (a pinned version
// keeps its version) and its study installed in one frame job per series; a resolution
// that fails gives the series a study that always fails with the error's message, so the
// chart shows why. A built-in resolves to the same identity and is only recomputed.
// Threading: runs in the frame's live task; the wanted series are copied under the frame
// lock and every resolution runs without it.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "indicators/cache/frame_entry.hpp"
#include "indicators/service/indicator_service.hpp"

namespace corvane::indicators {


boost::asio::awaitable<void> refresh_series_studies(IndicatorService& service, EntryPtr entry, std::string reference);

}  // namespace corvane::indicators
