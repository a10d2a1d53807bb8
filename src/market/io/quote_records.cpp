#include "market/io/quote_records.hpp"

#include "core/timeframe.hpp"
#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

std::vector<std::string> bar_columns() { return {"t", "o", "h", "l", "c", "v", "bv"}; }

const json::Record& json_decl(json::Tag<GetQuoteInput>) {
  static const json::Record r =
      json::record<GetQuoteInput>("GetQuoteInput", "`market.get_quote` input.")
          .field("instrument", &GetQuoteInput::instrument,
                 "Instrument id or symbol (`NQ`, `NQZ6`, `NQZ6.CME-RITHMIC`).")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<GetDepthInput>) {
  static const json::Record r =
      json::record<GetDepthInput>("GetDepthInput", "`market.get_depth` input.")
          .field("instrument", &GetDepthInput::instrument, "Instrument id or symbol.")
          .field("levels", &GetDepthInput::levels, "Levels per side (default 20, at most what the connection offers).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<DepthOutput>) {
  static const json::Record r =
      json::record<DepthOutput>("DepthOutput", "`market.get_depth` output: the resting book now.")
          .field("instrument", &DepthOutput::instrument, "Resolved instrument.")
          .field("ts", &DepthOutput::ts, "Book time.")
          .field("priceDecimals", &DepthOutput::price_decimals, "Decimals to render prices with.")
          .field("bids", &DepthOutput::bids, "Bids `[[price, size, orders?], …]`, best first.")
          .field("asks", &DepthOutput::asks, "Asks `[[price, size, orders?], …]`, best first.")
          .field("provider", &DepthOutput::provider, "Provider id.");
  return r;
}

const json::Enum& json_decl(json::Tag<SessionFilter>) {
  static const json::Enum e =
      json::enumeration<SessionFilter>("SessionFilter", "Which part of the session to include.")
          .word(SessionFilter::all, "all", "Every bar the provider has (equities: pre/post market where available).")
          .word(SessionFilter::rth, "rth", "Regular trading hours only (US cash session 09:30–16:00 ET).");
  return e;
}

const json::Record& json_decl(json::Tag<GetCandlesInput>) {
  static const json::Record r =
      json::record<GetCandlesInput>("GetCandlesInput", "`market.get_candles` input.")
          .field("instrument", &GetCandlesInput::instrument, "Instrument id or symbol.")
          .field("tf", &GetCandlesInput::tf, "Timeframe: a count of s, m, h or D, e.g. 15s 1m 7m 90m 2h 1D 2D.")
          .field("from", &GetCandlesInput::from, "Earliest bar open time (inclusive).")
          .defaulted()
          .field("to", &GetCandlesInput::to, "Latest bar open time (inclusive). Defaults to now.")
          .defaulted()
          .field("limit", &GetCandlesInput::limit, "Maximum number of bars, newest kept (default 500; 1 to 5000, or to 50000 when the user asks from the app).")
          .defaulted()
          .minimum(1)
          .maximum(50'000)
          .field("session", &GetCandlesInput::session, "Session filter (default `all`).")
          .defaulted()
          .field("cachedOnly", &GetCandlesInput::cached_only,
                 "Answer at once from the bars kept on this machine, without asking the connection:\n"
                 "the newest kept bars without a gap that end at `to` (or the newest kept bars when `to`\n"
                 "is not given). The answer may be empty or end before now.")
          .defaulted()
          .field("frontMonths", &GetCandlesInput::front_months,
                 "Daily (`1D`) bars of a dated equity-index future only: continue the history back\n"
                 "through the earlier quarterly contracts, each from the roll date on which it became the\n"
                 "front month, so the chart reads like the front month's history; `contracts` in the\n"
                 "output names where each stretch came from. The bars are unadjusted: a roll can leave a\n"
                 "price gap (the spread between the two contracts). Other timeframes and products answer as without it.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ContractRun>) {
  static const json::Record r =
      json::record<ContractRun>("ContractRun", "A stretch of bars that came from one contract.")
          .field("instrument", &ContractRun::instrument, "The contract the bars belong to.")
          .field("from", &ContractRun::from, "Open time of its first bar.")
          .field("to", &ContractRun::to, "Open time of its last bar.");
  return r;
}

const json::Record& json_decl(json::Tag<CandlesOutput>) {
  static const json::Record r =
      json::record<CandlesOutput>("CandlesOutput", "`market.get_candles` output.")
          .field("instrument", &CandlesOutput::instrument, "Resolved instrument.")
          .field("tf", &CandlesOutput::tf, "Timeframe.")
          .field("priceDecimals", &CandlesOutput::price_decimals, "Decimals to render prices with.")
          .field("tz", &CandlesOutput::tz, "Exchange time zone for axis labels.")
          .field("columns", &CandlesOutput::columns,
                 "Column order of `bars` (`bv`, aggressive buy volume, only on bars whose feed knows it).")
          .field("bars", &CandlesOutput::bars, "Bars `[t, o, h, l, c, v, bv?]`, oldest first.")
          .field("lastBarOpen", &CandlesOutput::last_bar_open, "True when the last bar is still forming.")
          .field("provider", &CandlesOutput::provider, "Provider id.")
          .field("contracts", &CandlesOutput::contracts,
                 "With `frontMonths`, when earlier contracts supplied some of the bars: which contract\n"
                 "each stretch came from, oldest first (`instrument` above stays the contract asked for).\n"
                 "Left out when every bar is that contract's own.")
          .defaulted()
          .skip_if_empty();
  return r;
}

}  // namespace corvane::market
