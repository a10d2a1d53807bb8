#pragma once
// The levels loop of one followed instrument: recomputes its parts on a 5-second beat
// (missed beats skipped) and publishes a `LevelsUpdate` on `concepts.levels` when what a
// subscriber sees changed. The prior day is asked at most once a minute; the week and
// month profiles are rebuilt a minute after a success and retried every pass after a
// failure; a failed session or period step keeps the part's last value. A pass with no
// part present publishes nothing but is remembered, so the next levels are published.
//
// Threading: one task per instrument, started and aborted by the module's
// `async::SharedTasks`; it holds no lock across its waits and an abort at any wait
// publishes nothing of that pass.
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "concepts/level_parts.hpp"
#include "core/instrument.hpp"
#include "host/bus.hpp"

namespace corvane::concepts {

struct ConceptsState;

inline constexpr std::string_view kLevelsTopic = "concepts.levels";

class ConceptLevels {
 public:
  // Never ends on its own. `start` is what the starting snapshot sent.
  static boost::asio::awaitable<void> run(std::shared_ptr<const ConceptsState> state, std::shared_ptr<host::Bus> bus,
                                          core::InstrumentId id, ConceptParts start);
};

}  // namespace corvane::concepts
