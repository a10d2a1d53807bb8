/*
 * Keeps one update per provider in an ordered map; `accept` uses `unchanged`, and through it
 * `find`, to tell whether an incoming update differs from the stored one. A differing update is
 * stored first and then returned by address, so the caller reads the stored copy. `forget_others`
 * takes out the entries of providers that are no longer listed.
 */
#include "intel/module/latest_answers.hpp"

#include <algorithm>

namespace corvane::intel {

LatestAnswers::LatestAnswers(std::vector<protocol::LevelsUpdate> seeds) {
  for (auto& seed : seeds) last_.insert_or_assign(seed.provider, std::move(seed));
}

bool LatestAnswers::unchanged(const protocol::LevelsUpdate& update) const {
  const auto* last = find(update.provider);
  return last && last->as_of == update.as_of && last->levels == update.levels;
}

const protocol::LevelsUpdate* LatestAnswers::accept(protocol::LevelsUpdate update) {
  if (unchanged(update)) return nullptr;
  // Copied out first, so that the key does not refer into the update that the same call moves
  // from.
  std::string key = update.provider;
  return &last_.insert_or_assign(std::move(key), std::move(update)).first->second;
}

std::vector<protocol::LevelsUpdate> LatestAnswers::forget_others(const std::vector<std::string>& current) {
  std::vector<protocol::LevelsUpdate> gone;
  for (auto it = last_.begin(); it != last_.end();) {
    if (std::find(current.begin(), current.end(), it->first) != current.end()) {
      ++it;
      continue;
    }
    protocol::LevelsUpdate emptied = std::move(it->second);
    emptied.levels.clear();
    gone.push_back(std::move(emptied));
    it = last_.erase(it);
  }
  return gone;
}

const protocol::LevelsUpdate* LatestAnswers::find(std::string_view provider) const {
  auto it = last_.find(provider);
  return it == last_.end() ? nullptr : &it->second;
}

}  // namespace corvane::intel
