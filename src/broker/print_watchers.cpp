/*
 * Keeps a table of reader tasks by instrument id in line with a wanted list; dropping comes before
 * starting, so an ended reader still listed is reopened in the same pass.
 */
#include "broker/print_watchers.hpp"

#include <algorithm>

namespace corvane::broker {

boost::asio::awaitable<void> PrintWatchers::reconcile(std::vector<core::InstrumentId> wanted, Start start) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    const bool listed =
        std::any_of(wanted.begin(), wanted.end(), [&](const core::InstrumentId& i) { return i.str() == it->first; });
    if (listed && !it->second.is_finished()) {
      ++it;
      continue;
    }
    it->second.abort();
    it = tasks_.erase(it);
  }
  for (auto& instrument : wanted) {
    // A repeated instrument finds the task its first copy stored, so no instrument gets two
    // readers at once.
    if (tasks_.contains(instrument.str())) continue;
    auto key = instrument.str();
    auto starting = start(std::move(instrument));
    auto task = co_await std::move(starting);
    if (task) tasks_.insert_or_assign(std::move(key), std::move(*task));
  }
}

void PrintWatchers::stop_all() {
  for (auto& [_, task] : tasks_) task.abort();
  tasks_.clear();
}

std::vector<std::string> PrintWatchers::watched() const {
  std::vector<std::string> out;
  for (const auto& [k, t] : tasks_)
    if (!t.is_finished()) out.push_back(k);
  return out;
}

}  // namespace corvane::broker
