/*
 * Judges a print against columns of targets, so that a row the print cannot change costs one
 * compare. `build` sorts the live alerts into those columns or into the list judged in full,
 * `walk` gathers the alerts a print wakes, and `judge` merges both lists and hands them to
 * `judge_armed`. `refresh` then rewrites a woken alert's class bits from its new state. Rows refer
 * to states by index and copy their targets, so `built_` must be cleared when the states change
 * outside `judge`, or prints meet stale rows.
 */
#include "alerts/eval/print_runs.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane::alerts::eval {

namespace {

constexpr std::uint8_t kPrintBit = 1u << static_cast<unsigned>(io::EvalEventKind::print);

}  // namespace

void PrintRuns::Rows::clear() {
  target.clear();
  tolerance.clear();
  loud.clear();
  state.clear();
  step.clear();
}

void PrintRuns::build(std::span<const ArmState> states) {
  for (auto& rows : runs_) rows.clear();
  places_.clear();
  others_.clear();
  // An alert left out of the runs keeps a count of 0, so `refresh` on it touches no row.
  of_state_.assign(states.size(), Places{});
  first_expiry_ = INT64_MAX;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const ArmState& s = states[i];
    // Never judged until armed again.
    if (!s.active || s.spent) continue;
    // Which run each row a print judges goes into; an alert with a row of any other shape
    // is judged the whole way.
    std::array<std::optional<Run>, StepSides::kInline> into{};
    // `into` has `kInline` slots, so an alert with more sides than that goes to `others_`.
    bool held = s.inline_rows && !s.resolves && s.sides.size() <= StepSides::kInline;
    for (std::size_t k = 0; held && k < s.sides.size(); ++k) {
      const ArmedStep& row = s.rows[k];
      // A row without the print bit takes no place but does not disqualify its alert: one with no
      // print row at all is held with a count of 0.
      if ((row.kinds & kPrintBit) == 0) continue;
      if (row.target_from != SideSource::constant) {
        held = false;
      } else if (row.subject_from == SideSource::price) {
        into[k] = price;
      } else if (row.subject_from == SideSource::flow) {
        into[k] = row.subject_side == io::FlowSide::ask   ? size_ask
                  : row.subject_side == io::FlowSide::bid ? size_bid
                                                          : size_any;
      } else {
        held = false;
      }
    }
    if (!held) {
      others_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    // Taken for held alerts alone, since those in `others_` go to `judge_armed` on each print the
    // runs judge.
    if (s.has_expiry) first_expiry_ = std::min(first_expiry_, s.expires_ns);
    of_state_[i].first = static_cast<std::uint32_t>(places_.size());
    for (std::size_t k = 0; k < s.sides.size(); ++k) {
      if (!into[k]) continue;
      Rows& rows = runs_[*into[k]];
      // `at` is the column's size before the pushes below, so the place has to be recorded first.
      places_.push_back({*into[k], static_cast<std::uint8_t>(k), static_cast<std::uint32_t>(rows.target.size())});
      ++of_state_[i].count;
      rows.target.push_back(s.rows[k].target);
      rows.tolerance.push_back(s.rows[k].tolerance);
      // Placeholder until the `refresh` below, which needs the alert's places complete.
      rows.loud.push_back(0);
      rows.state.push_back(static_cast<std::uint32_t>(i));
      rows.step.push_back(static_cast<std::uint8_t>(k));
    }
    refresh(i, s);
  }
  // Each row names its alert at most once a print.
  loud_.reserve(places_.size());
  states_ = states.size();
  built_ = true;
}

// Rewrites the bits of one alert's rows, found through `of_state_`. A spent or inactive alert
// keeps its rows with bits 0, because removing them would shift the `at` of later places.
void PrintRuns::refresh(std::size_t i, const ArmState& state) {
  const Places places = of_state_[i];
  for (std::uint32_t p = places.first; p < places.first + places.count; ++p) {
    const Place place = places_[p];
    std::uint8_t& loud = runs_[place.run].loud[place.at];
    if (!state.active || state.spent) {
      loud = 0;
      continue;
    }
    loud = changing_classes(state.rows[place.step], state.sides[place.step], place.step == state.step);
  }
}

void PrintRuns::walk(Run run, double subject) {
  const Rows& rows = runs_[run];
  const std::size_t n = rows.target.size();
  const double* target = rows.target.data();
  const double* tolerance = rows.tolerance.data();
  const std::uint8_t* loud = rows.loud.data();
  for (std::size_t j = 0; j < n; ++j) {
    // The class as the row's judging takes it: touching within the tolerance, else the
    // side of the target.
    const double t = target[j];
    // With target 100 and tolerance 0.25, a subject of 100.25 is class 0, 100.5 class 1 and 99.5
    // class 2; bits of 0b010 then wake the alert at 100.5 alone.
    const unsigned cls = std::fabs(subject - t) <= tolerance[j] ? 0u : subject > t ? 1u : 2u;
    if (((loud[j] >> cls) & 1u) != 0) [[unlikely]]
      loud_.push_back(rows.state[j]);
  }
}

void PrintRuns::judge(std::span<const io::Alert> alerts, std::span<ArmState> states, const io::EvalEvent& event,
                      PassContext& context, bool filtered, std::vector<PassOutcome>& out) {
  const std::size_t n = std::min(alerts.size(), states.size());
  const bool runs_judge = event.kind == io::EvalEventKind::print && !filtered && std::isfinite(event.price) &&
                          std::isfinite(event.size);
  // Comes before the expiry test, which reads the `first_expiry_` that `build` sets.
  if (runs_judge && (!built_ || states_ != n)) build(states.first(n));
  if (!runs_judge || event.at.ns >= first_expiry_) {
    // The whole pass; the sides it moved are taken at the next print.
    judge_pass(alerts.first(n), states.first(n), event, context, filtered, out);
    built_ = false;
    return;
  }
  loud_.clear();
  walk(price, event.price);
  // A print of side 0 walks no size run, not even `size_any`, as `side_matches` refuses side 0 for
  // `either` too.
  if (event.side != 0) {
    walk(size_any, event.size);
    walk(event.side > 0 ? size_ask : size_bid, event.size);
  }
  if (loud_.empty() && others_.empty()) return;
  // Several runs may name one alert: each is judged once, in id order with the others.
  std::sort(loud_.begin(), loud_.end());
  // An alert with a price row and a size row may be gathered twice: 4, 1, 4 sorts to 1, 4, 4 and
  // ends as 1, 4.
  loud_.erase(std::unique(loud_.begin(), loud_.end()), loud_.end());
  auto a = loud_.begin();
  auto b = others_.begin();
  while (a != loud_.end() || b != others_.end()) {
    // `build` puts an alert in the runs or in `others_`, not both, so the two ascending lists
    // share no index and the merge needs no case for equals.
    if (b == others_.end() || (a != loud_.end() && *a < *b)) {
      judge_armed(*a, alerts[*a], states[*a], event, context, false, out);
      refresh(*a, states[*a]);
      ++a;
    } else {
      judge_armed(*b, alerts[*b], states[*b], event, context, false, out);
      ++b;
    }
  }
}

}  // namespace corvane::alerts::eval
