#include "market/io/trade_records.hpp"

#include "core/value_codecs.hpp"
#include "market/orderflow/flow_frame.hpp"

namespace corvane::market {

namespace json = core::json;

namespace {
constexpr const char* kInstrument = "Instrument id or symbol.";
constexpr const char* kTf = "Timeframe: a count of s, m, h or D, e.g. 15s 1m 7m 90m 2h 1D 2D.";
constexpr const char* kDaysToLoad =
    "Sessions whose missing prints the call asks the connection for, the current one counting as one\n"
    "(default 2, range 1–60); older ones are read from saved prints only.";
}  // namespace

const json::Enum& json_decl(json::Tag<AutoSize>) {
  static const json::Enum e = json::enumeration<AutoSize>("AutoSize", "The word `auto`.")
                                  .word(AutoSize::automatic, "auto", "Corvane picks the size.");
  return e;
}

const json::Untagged& json_decl(json::Tag<MinSize>) {
  static const json::Untagged u =
      json::untagged<MinSize>("MinSize",
                              "A size filter: at least this many, or `auto`, Corvane's threshold for big trades "
                              "(`BigTradeThreshold`).")
          .alternative<AutoSize>()
          .alternative<core::Qty>("At least this size.");
  return u;
}

const json::Record& json_decl(json::Tag<PrintGap>) {
  static const json::Record r =
      json::record<PrintGap>("PrintGap", "Session time with no saved or recorded prints: nothing in it is known.")
          .field("from", &PrintGap::from, "Start (inclusive).")
          .field("to", &PrintGap::to, "End (exclusive).");
  return r;
}

const json::Record& json_decl(json::Tag<PrintsLoaded>) {
  static const json::Record r =
      json::record<PrintsLoaded>("PrintsLoaded",
                                 "How much of the sessions a study loads the answer holds; while `held` is under "
                                 "`sessions` and the answer is `filling`, the rest is on its way.")
          .field("sessions", &PrintsLoaded::sessions, "Sessions within the days to load that the answer covers.")
          .field("held", &PrintsLoaded::held, "Of those, the sessions whose prints are all saved or recorded.")
          .field("refused", &PrintsLoaded::refused,
                 "The connection refused the prints the other sessions are missing, or serves none that old: they "
                 "stay missing, and the span is not asked for again before the next session.");
  return r;
}

const json::Record& json_decl(json::Tag<BigTradeThreshold>) {
  static const json::Record r =
      json::record<BigTradeThreshold>(
          "BigTradeThreshold",
          "Corvane's big-trade size for one instrument now: the smallest aggressor event its Auto rule calls big on "
          "the trade date of the call. Auto sizes each trade date from the trailing five sessions, so the size holds "
          "for the whole day; it is the Low cut, never below the contract's floor or the minimum notional (the floor "
          "alone while the model is still sizing).")
          .field("size", &BigTradeThreshold::size, "Events at least this size are big now.")
          .field("floor", &BigTradeThreshold::floor, "The floor for the contract.")
          .field("orders", &BigTradeThreshold::orders, "Aggressor events with a side the model read.")
          .field("sessions", &BigTradeThreshold::sessions, "Sessions read (whole, or the recording's part of one).");
  return r;
}

const json::Record& json_decl(json::Tag<GetTradesInput>) {
  static const json::Record r =
      json::record<GetTradesInput>("GetTradesInput", "`market.get_trades` input.")
          .field("instrument", &GetTradesInput::instrument, kInstrument)
          .field("from", &GetTradesInput::from, "Earliest print time (inclusive).")
          .defaulted()
          .field("to", &GetTradesInput::to, "Prints strictly before this time (default: up to the latest print).")
          .defaulted()
          .field("limit", &GetTradesInput::limit, "Maximum number of rows, newest kept (default 500, max 10000).")
          .defaulted()
          .minimum(1)
          .maximum(10'000)
          .field("minSize", &GetTradesInput::min_size,
                 "Only rows of at least this size: a number, or `auto` for the big-trade threshold; the answer's "
                 "`threshold` then says what that threshold was.")
          .defaulted()
          .field("aggregate", &GetTradesInput::aggregate,
                 "Join the prints of one aggressor order into one row (its size, average price and print count), as "
                 "the bubbles and the time & sales show them.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<GetPrintBarsInput>) {
  static const json::Record r =
      json::record<GetPrintBarsInput>("GetPrintBarsInput", "`market.get_print_bars` input.")
          .field("instrument", &GetPrintBarsInput::instrument, kInstrument)
          .field("bars", &GetPrintBarsInput::bars,
                 "What closes each bar, as a `kind` and a `size`: {\"kind\":\"tick\",\"size\":500} closes every 500 "
                 "prints; {\"kind\":\"range\",\"size\":10} keeps high to low within 10 ticks; "
                 "{\"kind\":\"volume\",\"size\":1000} closes every 1000 contracts; {\"kind\":\"delta\",\"size\":300} "
                 "closes at a net delta of 300 either way; {\"kind\":\"renko\",\"size\":10} makes bricks 10 ticks "
                 "tall.")
          .field("sessions", &GetPrintBarsInput::sessions,
                 "Sessions to build, the current one and those before it (default 2, at most 5).")
          .defaulted()
          .minimum(1)
          .maximum(5)
          .refuse_unknown();
  return r;
}

std::vector<std::string> trade_columns() { return {"t", "price", "size", "side", "order"}; }

namespace {
constexpr const char* kGaps =
    "Spans of session time the rows were read over with no saved or recorded prints (closed hours and weekends are "
    "never gaps): nothing there is known, so it is missing history, not a quiet market.";
constexpr const char* kFilling =
    "The runtime is asking the connection's tick replay for some of `gaps`: asking again shortly gives an answer "
    "whose gaps have shrunk. False while gaps are left: nothing more is coming for now, and a span the connection "
    "refused is not asked for again before the next session.";
}  // namespace

const json::Record& json_decl(json::Tag<TradesOutput>) {
  static const json::Record r =
      json::record<TradesOutput>("TradesOutput", "`market.get_trades` output.")
          .field("instrument", &TradesOutput::instrument, "Resolved instrument.")
          .field("priceDecimals", &TradesOutput::price_decimals, "Decimals to render prices with.")
          .field("columns", &TradesOutput::columns, "Column order of `trades`.")
          .field("trades", &TradesOutput::trades,
                 "Prints `[t, price, size, side, order?]`, oldest first; side 1 buy, -1 sell, 0 unknown; `order` is "
                 "the aggressor order's key when the feed names it. When aggregated, one row per order, at its first "
                 "print's time and at its size-weighted average price.")
          .field("aggregated", &TradesOutput::aggregated,
                 "Rows are aggressor orders (`aggregate`): `prints` says how many prints each joined.")
          .field("prints", &TradesOutput::prints, "Prints joined into each row, when `aggregated` (empty otherwise).")
          .field("last", &TradesOutput::last,
                 "The price each row's last print traded at, when aggregated (empty otherwise): where an order's "
                 "sweep ended, on the tick grid, as a tape shows it beside the order's average price.")
          .field("threshold", &TradesOutput::threshold,
                 "The big-trade threshold that `minSize` given as the word `auto` applied; null otherwise.")
          .field("aggressorSource", &TradesOutput::aggressor_source,
                 "Where the aggressor side came from (`exchange`, `inferred`, …), when any print has one.")
          .field("gaps", &TradesOutput::gaps, kGaps)
          .field("filling", &TradesOutput::filling, kFilling)
          .field("truncated", &TradesOutput::truncated,
                 "Older rows were left out: `from` was given and `limit` was reached, or (filtered or aggregated, "
                 "without `from`) the read stopped at its budget of prints.")
          .field("provider", &TradesOutput::provider, "Provider id.");
  return r;
}

const json::Record& json_decl(json::Tag<PrintBarsOutput>) {
  static const json::Record r =
      json::record<PrintBarsOutput>("PrintBarsOutput", "`market.get_print_bars` output.")
          .field("instrument", &PrintBarsOutput::instrument, "Resolved instrument.")
          .field("bars", &PrintBarsOutput::bars, "What closes each bar.")
          .field("priceDecimals", &PrintBarsOutput::price_decimals, "Decimals to render prices with.")
          .field("columns", &PrintBarsOutput::columns, "Column order of `candles`.")
          .field("candles", &PrintBarsOutput::candles, "Bars `[t, o, h, l, c, v, bv]` (t: the bar's first print), oldest first.")
          .field("lastBarOpen", &PrintBarsOutput::last_bar_open, "True when the last bar is still forming.")
          .field("gaps", &PrintBarsOutput::gaps,
                 "Spans of session time the bars were built over with no saved or recorded prints (closed hours and "
                 "weekends are never gaps): nothing there is known, so it is missing history, not a quiet market.")
          .field("filling", &PrintBarsOutput::filling, kFilling);
  return r;
}

const json::Record& json_decl(json::Tag<GetFootprintInput>) {
  static const json::Record r =
      json::record<GetFootprintInput>("GetFootprintInput", "`market.get_footprint` input.")
          .field("instrument", &GetFootprintInput::instrument, kInstrument)
          .field("tf", &GetFootprintInput::tf, kTf)
          .field("from", &GetFootprintInput::from, "Earliest bar open time (inclusive).")
          .defaulted()
          .field("to", &GetFootprintInput::to, "Latest bar open time (inclusive). Defaults to now.")
          .defaulted()
          .field("limit", &GetFootprintInput::limit, "Maximum number of bars, newest kept (default 20, max 200).")
          .defaulted()
          .minimum(1)
          .maximum(200)
          .field("rowTicks", &GetFootprintInput::row_ticks,
                 "Ticks per row (default: the round height that fits the widest bar in 40 rows).")
          .defaulted()
          .minimum(1)
          .maximum(100'000)
          .field("daysToLoad", &GetFootprintInput::days_to_load,
                 "Sessions whose missing prints the call asks the connection for, the current one counting as one\n"
                 "(default 2, range 1–60); older bars are built from saved prints only.")
          .defaulted()
          .minimum(1)
          .maximum(kMaxDaysToLoad)
          .field("imbalanceRatio", &GetFootprintInput::imbalance_ratio,
                 "Diagonal imbalance ratio for `stackedImbalances` (default 3 = 300%, 1.5–20).")
          .defaulted()
          .minimum(1.5)
          .maximum(20)
          .field("imbalanceMinVolume", &GetFootprintInput::imbalance_min_volume,
                 "Volume the imbalanced side must reach for `stackedImbalances` (default 5; the chart's footprint "
                 "setting of the same name).")
          .defaulted()
          .minimum(0)
          .field("imbalanceMinDifference", &GetFootprintInput::imbalance_min_difference,
                 "How far the imbalanced side must exceed the side it is compared with, in contracts, for "
                 "`stackedImbalances` (default 0; the chart's footprint setting \"Min difference\").")
          .defaulted()
          .minimum(0)
          .field("imbalanceIncludeZero", &GetFootprintInput::imbalance_include_zero,
                 "Count a side compared with an empty row as an imbalance, N against 0 (default false; the chart's "
                 "footprint setting \"Include zero\").")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Enum& json_decl(json::Tag<DeltaReset>) {
  static const json::Enum e =
      json::enumeration<DeltaReset>("DeltaReset", "Where cumulative delta starts again.")
          .word(DeltaReset::session, "session", "At the start of each trading session.")
          .word(DeltaReset::none, "none", "Never: one running total from the first bar.");
  return e;
}

const json::Record& json_decl(json::Tag<GetDeltaInput>) {
  static const json::Record r =
      json::record<GetDeltaInput>("GetDeltaInput", "`market.get_delta` input.")
          .field("instrument", &GetDeltaInput::instrument, kInstrument)
          .field("tf", &GetDeltaInput::tf, kTf)
          .field("from", &GetDeltaInput::from, "Earliest bar open time (inclusive).")
          .defaulted()
          .field("to", &GetDeltaInput::to, "Latest bar open time (inclusive). Defaults to now.")
          .defaulted()
          .field("limit", &GetDeltaInput::limit, "Maximum number of bars, newest kept (default 100, max 1000).")
          .defaulted()
          .minimum(1)
          .maximum(1000)
          .field("reset", &GetDeltaInput::reset, "Where cumulative delta starts again: `session` (default) or `none`.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Enum& json_decl(json::Tag<ProfileMode>) {
  static const json::Enum e =
      json::enumeration<ProfileMode>("ProfileMode", "Which span a volume profile covers.")
          .word(ProfileMode::session, "session", "One profile per trading session (the newest `count` sessions).")
          .word(ProfileMode::day, "day",
                "One profile per calendar day in the exchange's time zone, midnight to midnight (the newest `count` "
                "days).")
          .word(ProfileMode::week, "week",
                "One profile per trading week: the sessions whose trade dates fall in one Monday-to-Sunday week (the "
                "newest `count` weeks).")
          .word(ProfileMode::month, "month",
                "One profile per month: the sessions whose trade dates fall in one calendar month (the newest "
                "`count` months).")
          .word(ProfileMode::range, "range", "One profile of `from`–`to` (a chart's visible range, a fixed range).")
          .word(ProfileMode::composite, "composite",
                "One profile of the newest `count` periods (`period`, default sessions) together.");
  return e;
}

const json::Enum& json_decl(json::Tag<ProfilePeriod>) {
  static const json::Enum e =
      json::enumeration<ProfilePeriod>("ProfilePeriod",
                                       "The span each profile of a period mode covers, and the unit a composite merges.")
          .word(ProfilePeriod::session, "session",
                "A trading session (for CME futures it opens the evening before its trade date).")
          .word(ProfilePeriod::day, "day", "A calendar day in the exchange's time zone.")
          .word(ProfilePeriod::week, "week", "A trading week (trade dates Monday to Sunday).")
          .word(ProfilePeriod::month, "month", "A calendar month of trade dates.");
  return e;
}

const json::Record& json_decl(json::Tag<GetVolumeProfileInput>) {
  static const json::Record r =
      json::record<GetVolumeProfileInput>("GetVolumeProfileInput", "`market.get_volume_profile` input.")
          .field("instrument", &GetVolumeProfileInput::instrument, kInstrument)
          .field("mode", &GetVolumeProfileInput::mode,
                 "`session` (default), `day`, `week`, `month`, `range` or `composite`.")
          .defaulted()
          .field("period", &GetVolumeProfileInput::period,
                 "The period a `composite` merges: `session` (default), `day`, `week` or `month`.")
          .defaulted()
          .field("count", &GetVolumeProfileInput::count,
                 "How many periods: one profile each in the `session`, `day`, `week` and `month` modes (default 1), "
                 "merged into one in `composite` mode (default 5, reaching back only as far as prints are held); 1 or "
                 "more.")
          .defaulted()
          .minimum(1)
          .field("sessions", &GetVolumeProfileInput::sessions, "The older name of `count`.")
          .defaulted()
          .minimum(1)
          .field("from", &GetVolumeProfileInput::from, "Start of the range (`range` mode, required).")
          .defaulted()
          .field("to", &GetVolumeProfileInput::to,
                 "End of the range in `range` mode (default now, which makes an anchored profile); in the other "
                 "modes the newest period is the one trading at this time (default now).")
          .defaulted()
          .field("session", &GetVolumeProfileInput::session,
                 "Session part in every mode: `all` (default) or `rth`, each session's regular hours only.")
          .defaulted()
          .field("tpoMinutes", &GetVolumeProfileInput::tpo_minutes,
                 "Also count the span in time, as a Market Profile: each profile gains `tpo`, with one bracket per "
                 "this many minutes (1–240; 30 is the classic) from each session's open. Absent: no `tpo`.")
          .defaulted()
          .minimum(1)
          .maximum(240)
          .field("rowTicks", &GetVolumeProfileInput::row_ticks,
                 "Row height in ticks (default: the smallest round height that fits `maxRows`); a given height holds "
                 "for up to 4,000 rows, past which taller rows are used.")
          .defaulted()
          .minimum(1)
          .maximum(100'000)
          .field("maxRows", &GetVolumeProfileInput::max_rows,
                 "Most rows a profile returns (default 60, max 500); taller profiles use taller rows.")
          .defaulted()
          .minimum(1)
          .maximum(500)
          .field("valueAreaPercent", &GetVolumeProfileInput::value_area_percent,
                 "Share of the volume in the value area, in percent (default 70, 1–99).")
          .defaulted()
          .minimum(1)
          .maximum(99)
          .field("daysToLoad", &GetVolumeProfileInput::days_to_load, kDaysToLoad)
          .defaulted()
          .minimum(1)
          .maximum(kMaxDaysToLoad)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<GetBigTradesInput>) {
  static const json::Record r =
      json::record<GetBigTradesInput>("GetBigTradesInput",
                                      "`market.get_big_trades` input.\nAuto (the default) and Manual are never both: "
                                      "`minSize` or `maxSize` asks for Manual, `tiers` for Auto.")
          .field("instrument", &GetBigTradesInput::instrument, kInstrument)
          .field("from", &GetBigTradesInput::from, "Earliest event (default: 60 minutes before `to`).")
          .defaulted()
          .field("to", &GetBigTradesInput::to, "Events strictly before this time (default: now).")
          .defaulted()
          .field("tiers", &GetBigTradesInput::tiers, "Auto: events in these tiers of Corvane's cuts (default all three).")
          .defaulted()
          .field("minSize", &GetBigTradesInput::min_size,
                 "Manual: events of at least this many lots; 0 is the contract's default (ES 30, NQ 12, any other "
                 "contract 2). Corvane's floors do not apply.")
          .defaulted()
          .minimum(0)
          .field("maxSize", &GetBigTradesInput::max_size, "Manual: events of at most this many lots; 0 is no limit.")
          .defaulted()
          .minimum(0)
          .field("joinOrders", &GetBigTradesInput::join_orders,
                 "Join an aggressor order's fills into one event whatever the gap or price: prints of one order key, "
                 "and prints at one exchange time when no key tells orders apart (default true). Off, prints join "
                 "only by the 5 ms chain.")
          .defaulted()
          .field("reachLimit", &GetBigTradesInput::reach_limit,
                 "Stop an event 2 ticks past its extreme: a continuing print lands at most 2 ticks beyond the event's "
                 "highest price (a buy) or lowest price (a sell) (default true). Off, a sweep walks any number of "
                 "levels. With both this and `joinOrders` off, prints join by the 5 ms chain alone.")
          .defaulted()
          .field("limit", &GetBigTradesInput::limit, "Most trades returned, newest kept (default 50, max 5000).")
          .defaulted()
          .minimum(1)
          .maximum(5000)
          .field("daysToLoad", &GetBigTradesInput::days_to_load, kDaysToLoad)
          .defaulted()
          .minimum(1)
          .maximum(kMaxDaysToLoad)
          .refuse_unknown();
  return r;
}

}  // namespace corvane::market
