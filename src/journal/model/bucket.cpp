#include "journal/model/bucket.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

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
