#pragma once
// A print pass that reads only what a print can change. Most armed rows compare the
// print's price (or its size, on one side or either) with a fixed number, and on most
// prints nothing happens to them: the side they were last seen on stays, the current step
// does not hold. The runs keep those rows grouped by what they compare (the price; the
// size of any print, of a buyer's, of a seller's), each row as its target, its touch
// tolerance and the classes of the subject (touching, above, below) that would change
// something given the row's side and whether it is its alert's current step. A print walks
// each run it concerns with one compare per row; only an alert with a row in a class that
// changes something, or one whose rows are not all of that shape, is judged the whole way
// (`judge_armed`), in id order, so the outcomes are those of `judge_pass`. A judged alert's
// rows are taken again from its state.
//
// Events other than prints, filtered passes, a print whose price or size is not finite and
// a print at or past an alert's expiry are judged by `judge_pass`, after which the runs
// are taken afresh.
//
// Owned by one instrument's engine task beside the states it was built from; not
// thread-safe. Taking the rows allocates only to grow; a pass allocates only to append.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "alerts/eval/evaluate.hpp"

namespace corvane::alerts::eval {

class PrintRuns {
 public:
  // The rows are taken anew at the next event: the states were armed, had a side priced,
  // or were changed in any way outside `judge`.
  void invalidate() { built_ = false; }

  // Takes the rows of the states now (else the next print does), when they are armed or
  // priced, so that the first print after does not.
  void build(std::span<const ArmState> states);

  // One event over the states (`alerts[i]` armed `states[i]`), with `judge_pass`'s
  // outcomes in `out`.
  void judge(std::span<const io::Alert> alerts, std::span<ArmState> states, const io::EvalEvent& event,
             PassContext& context, bool filtered, std::vector<PassOutcome>& out);

 private:
  // What a run's rows compare with their targets.
  enum Run : std::uint8_t { price = 0, size_any, size_ask, size_bid, kRuns };

  struct Rows {
    std::vector<double> target;
    std::vector<double> tolerance;
    std::vector<std::uint8_t> loud;    // bit per subject class (0 touch, 1 above, 2 below) that changes something
    std::vector<std::uint32_t> state;  // the alert's index, ascending along the run
    std::vector<std::uint8_t> step;
    void clear();
  };

  // Where an alert's rows sit in the runs.
  struct Place {
    std::uint8_t run = 0;
    std::uint8_t step = 0;
    std::uint32_t at = 0;
  };
  struct Places {
    std::uint32_t first = 0;  // into places_
    std::uint8_t count = 0;
  };

  void refresh(std::size_t i, const ArmState& state);
  void walk(Run run, double subject);

  std::array<Rows, kRuns> runs_;
  std::vector<Place> places_;
  std::vector<Places> of_state_;
  std::vector<std::uint32_t> others_;  // alerts judged the whole way on every print
  std::vector<std::uint32_t> loud_;    // the alerts a print changes, gathered from the runs
  std::int64_t first_expiry_ = INT64_MAX;
  std::size_t states_ = 0;
  bool built_ = false;
};

}  // namespace corvane::alerts::eval
