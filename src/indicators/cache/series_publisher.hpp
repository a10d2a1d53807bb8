#pragma once
// Where the frame jobs hand the series updates they built: one call per update, with the
// instrument and provider texts the message carries. Called on a blocking-pool worker while
// the frame is locked, so an implementation must not take that frame's lock.
// Threading: implementations are called from any thread.
#include <string_view>

#include "indicators/frame/study_table.hpp"

namespace corvane::indicators {

class SeriesPublisher {
 public:
  virtual ~SeriesPublisher() = default;
  virtual void publish(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) const = 0;
};

}  // namespace corvane::indicators
