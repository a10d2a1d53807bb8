/*
 * Turns the running sums of a bucket tally into the rounded record that reports show, and declares
 * that record's JSON form. Trades have been added before `finish` runs; it reads the sums without
 * changing them, so a tally can take more trades and be finished again. Ratios are guarded against
 * an empty divisor, giving either zero or null depending on the member.
 */
#include "journal/model/bucket.hpp"

#include <algorithm>
#include <cmath>

#include "core/json/declare.hpp"

namespace corvane::journal {

namespace {
// To k = 2 decimals, halves away from zero (std::round).
double to_cents(double x) { return std::round(x * 100.0) / 100.0; }
}  // namespace

namespace {
// Counts different dates in a list where a date may come back later. Both ordered cases are
// settled without a copy, and an empty list gives 0.
std::uint32_t distinct_dates(const std::vector<std::int32_t>& dates) {
  // No neighbour is greater than or equal to its follower, so no date can repeat and the length is
  // the answer.
  if (std::adjacent_find(dates.begin(), dates.end(), std::greater_equal<>()) == dates.end())
    return static_cast<std::uint32_t>(dates.size());  // strictly ascending (or descending below)
  if (std::adjacent_find(dates.begin(), dates.end(), std::less_equal<>()) == dates.end())
    return static_cast<std::uint32_t>(dates.size());
  // Mixed order: dates 5, 6, 5 pass neither test, sort to 5, 5, 6 and count as 2. The copy keeps
  // the tally's own list, and its last date, as they were.
  std::vector<std::int32_t> sorted = dates;
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::uint32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}
}  // namespace

Bucket BucketTally::finish(std::string key, std::string label) const {
  Bucket b;
  b.key = std::move(key);
  b.label = std::move(label);
  b.n = n_;
  b.wins = wins_;
  b.losses = losses_;
  b.breakevens = breakevens_;
  b.n_r = n_r_;
  b.n_r_initial = n_r_initial_;
  b.days = distinct_dates(dates_);
  // Breakevens count in this divisor but not in the win rate's: 3 wins, 1 loss and 2 breakevens
  // divide the net by 6, yet give a win rate of 75.
  b.avg = n_ > 0 ? to_cents(net_ / n_) : 0.0;
  const std::uint32_t decided = wins_ + losses_;
  if (decided > 0) b.win_rate = to_cents(static_cast<double>(wins_) / decided * 100.0);
  b.avg_win = wins_ > 0 ? to_cents(win_sum_ / wins_) : 0.0;
  b.avg_loss = losses_ > 0 ? to_cents(loss_sum_ / losses_) : 0.0;
  // Tests the sum rather than the count, since the sum is what it divides by.
  if (loss_sum_ > 0) b.profit_factor = to_cents(win_sum_ / loss_sum_);
  // From the rounded win rate and averages, as the trader reads them.
  const double p = b.win_rate ? *b.win_rate / 100.0 : 0.0;
  // Can differ by a cent from `avg`: one win of 300 and two losses of 60 give a rate of 33.33, so
  // 99.99 - 40.002 rounds to 59.99, where `avg` is 60. With nothing decided, every term is zero.
  b.expectancy = to_cents(b.avg_win * p - (1.0 - p) * b.avg_loss);
  // Left null when no trade has an R, so that unknown stays apart from an R that sums to zero.
  if (n_r_ > 0) {
    b.total_r = to_cents(r_sum_);
    b.avg_r = to_cents(r_sum_ / n_r_);
  }
  if (n_r_initial_ > 0) b.avg_r_initial = to_cents(r_initial_sum_ / n_r_initial_);
  b.net = to_cents(net_);
  b.gross_profit = to_cents(win_sum_);
  b.gross_loss = to_cents(loss_sum_);
  b.fees = to_cents(fees_);
  return b;
}

// The five optional members can be null in the output; the others start at zero or empty.
const json::Record& json_decl(json::Tag<Bucket>) {
  using B = Bucket;
  static const json::Record r =
      json::record<B>("Bucket", "A group of trades measured together: a day, a setup, an hour.")
          .field("key", &B::key, "Key (`2026-10-02`, `setup id`, `14`).")
          .field("label", &B::label, "What the trader reads (`Fri 2 Oct`, `Opening drive`, `14:00`).")
          .field("n", &B::n, "Closed trades.")
          .field("wins", &B::wins, "Winners.")
          .field("losses", &B::losses, "Losers.")
          .field("breakevens", &B::breakevens, "Breakevens.")
          .field("net", &B::net, "Net P&L.")
          .field("grossProfit", &B::gross_profit, "Sum of winners.")
          .field("grossLoss", &B::gross_loss, "Sum of losers (positive).")
          .field("fees", &B::fees, "Fees.")
          .field("avg", &B::avg, "Net per trade.")
          .field("winRate", &B::win_rate, "Winners over winners and losers (breakevens left out), percent.")
          .field("profitFactor", &B::profit_factor, "Gross profit over gross loss (null without losses).")
          .field("avgWin", &B::avg_win, "Average winner.")
          .field("avgLoss", &B::avg_loss, "Average loser (positive).")
          .field("expectancy", &B::expectancy, "win rate × average winner − loss rate × average loser.")
          .field("nR", &B::n_r, "Trades with a known R.")
          .field("totalR", &B::total_r, "Sum of R.")
          .field("avgR", &B::avg_r, "Average R.")
          .field("nRInitial", &B::n_r_initial,
                 "Trades with an R on their initial risk (from their recorded activity).")
          .field("avgRInitial", &B::avg_r_initial, "Mean R on the initial risk.")
          .field("days", &B::days, "Distinct trade dates.");
  return r;
}

}  // namespace corvane::journal
