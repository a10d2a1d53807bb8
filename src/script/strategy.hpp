#pragma once
// What research hands a strategy run beside the bars, and what the run decided. Plain
// values, safe from any thread.
#include <string>
#include <vector>

namespace corvane::script {

struct StrategyLevel {
  std::string name;            // the level input's name, as the study gives it
  std::vector<double> values;  // standing at each bar's open; NaN where none
  std::vector<double> as_of;   // the vendor time of each value, UTC seconds
};

struct StrategyContext {
  std::vector<double> sessions;  // the research session of each bar
  std::vector<StrategyLevel> levels;
};

// One value per bar for each decided field; a field the strategy did not return is empty.
struct StrategyRun {
  std::vector<double> position;
  std::vector<double> stop_distance;
  std::vector<double> target_distance;
  std::string logs;
};

}  // namespace corvane::script
