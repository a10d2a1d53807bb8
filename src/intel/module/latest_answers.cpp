#include "intel/module/latest_answers.hpp"

#include <algorithm>

namespace corvane::intel {

LatestAnswers::LatestAnswers(std::vector<protocol::LevelsUpdate> seeds) {
  for (auto& seed : seeds) last_.insert_or_assign(seed.provider, std::move(seed));
}

const protocol::LevelsUpdate* LatestAnswers::accept(protocol::LevelsUpdate update) {
  auto it = last_.find(update.provider);
  if (it != last_.end()) {
    if (it->second.as_of == update.as_of && it->second.levels == update.levels) return nullptr;
    it->second = std::move(update);
    return &it->second;
  }
  std::string key = update.provider;
  return &last_.emplace(std::move(key), std::move(update)).first->second;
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
