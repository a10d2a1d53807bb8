#pragma once
// The rule by which an instrument's watch publishes only changes: the last update taken
// from each provider, by the update's `provider`. An update with the same `asOf` and
// levels equal to that provider's last one (same length and order, each level equal field
// by field, decimals by value: 1.5 equals 1.50) is dropped; any other becomes the
// provider's last one and is published. A new snapshot time alone is a change.
//
// Threading: owned by one watch task; no lock.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/topics.hpp"

namespace corvane::intel {

class LatestAnswers {
 public:
  LatestAnswers() = default;
  // Seeds by their provider; a later seed of a provider replaces an earlier one.
  explicit LatestAnswers(std::vector<protocol::LevelsUpdate> seeds);

  // Whether `update` equals its provider's last one (what `accept` drops).
  bool unchanged(const protocol::LevelsUpdate& update) const;
  // The stored update to publish when `update` is a change of its provider's answer;
  // null when it is dropped. The pointer lives until the provider's next accepted update.
  const protocol::LevelsUpdate* accept(protocol::LevelsUpdate update);

  // Takes out every provider whose id is not in `current` and answers their last updates
  // with the levels emptied (instrument, provider and asOf kept): what to publish so
  // that subscribers know those levels are gone. In byte order of the provider id.
  std::vector<protocol::LevelsUpdate> forget_others(const std::vector<std::string>& current);

  const protocol::LevelsUpdate* find(std::string_view provider) const;
  std::size_t size() const { return last_.size(); }

 private:
  std::map<std::string, protocol::LevelsUpdate, std::less<>> last_;
};

}  // namespace corvane::intel
